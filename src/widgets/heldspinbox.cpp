#include "widgets/heldspinbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>

namespace {

// Digits with an optional sign and decimal point, as a person types them; no
// group separators, no exponent, and never more digits than a double holds.
bool parseTyped(QString t, const QString &prefix, const QString &suffix, const QLocale &locale, int decimals,
                double *value)
{
    if (!prefix.isEmpty() && t.startsWith(prefix))
        t.remove(0, prefix.size());
    if (!suffix.isEmpty() && t.endsWith(suffix))
        t.chop(suffix.size());
    t = t.trimmed();
    int digits = 0;
    int fraction = -1;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
            if (fraction >= 0)
                ++fraction;
        } else if (i == 0 && (c == locale.negativeSign() || c == locale.positiveSign())) {
        } else if (c == locale.decimalPoint() && fraction < 0 && decimals > 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || digits > 15 || fraction > decimals)
        return false;
    bool ok = false;
    *value = locale.toDouble(t, &ok);
    return ok;
}

} // namespace

void TypedEntry::watch(QLineEdit *edit)
{
    // textEdited comes from the person's keys only, never from setValue.
    QObject::connect(edit, &QLineEdit::textEdited, m_box, [this] { m_typing = true; });
    QObject::connect(m_box, &QAbstractSpinBox::editingFinished, m_box, [this] { m_typing = false; });
}

void TypedEntry::endEdit()
{
    if (!m_typing)
        return;
    m_box->interpretText();
    emit m_box->editingFinished();
}

bool TypedEntry::takeUnseenChange()
{
    const bool unseen = m_changed && QApplication::focusWidget() == m_focusAtChange.data();
    m_changed = false;
    return unseen;
}

void TypedEntry::noteChange() const
{
    // The box calls fixup only for text it can not take as typed. The focus
    // has already moved on when a focus change ends the edit: to the button
    // pressed, or to the next box, where the person then looks.
    m_changed = true;
    m_focusAtChange = QApplication::focusWidget();
}

bool TypedEntry::typedNumber(const QString &text, int decimals, double *value) const
{
    QString prefix, suffix;
    if (auto *i = qobject_cast<const QSpinBox *>(m_box)) {
        prefix = i->prefix();
        suffix = i->suffix();
    } else if (auto *d = qobject_cast<const QDoubleSpinBox *>(m_box)) {
        prefix = d->prefix();
        suffix = d->suffix();
    }
    return parseTyped(text, prefix, suffix, m_box->locale(), decimals, value);
}

HeldSpinBox::HeldSpinBox(QWidget *parent) : QSpinBox(parent), TypedEntry(this)
{
    watch(lineEdit());
}

QValidator::State HeldSpinBox::validate(QString &text, int &pos) const
{
    const QValidator::State state = QSpinBox::validate(text, pos);
    double v = 0;
    if (state == QValidator::Invalid && typedNumber(text, 0, &v) && (v < minimum() || v > maximum()))
        return QValidator::Intermediate;
    return state;
}

void HeldSpinBox::fixup(QString &text) const
{
    QSpinBox::fixup(text);
    double v = 0;
    if (typedNumber(text, 0, &v) && (v < minimum() || v > maximum()))
        text = prefix() + textFromValue(v < minimum() ? minimum() : maximum()) + suffix();
    noteChange();
}

HeldDoubleSpinBox::HeldDoubleSpinBox(QWidget *parent) : QDoubleSpinBox(parent), TypedEntry(this)
{
    watch(lineEdit());
}

QValidator::State HeldDoubleSpinBox::validate(QString &text, int &pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(text, pos);
    double v = 0;
    if (state == QValidator::Invalid && typedNumber(text, decimals(), &v) && (v < minimum() || v > maximum()))
        return QValidator::Intermediate;
    return state;
}

void HeldDoubleSpinBox::fixup(QString &text) const
{
    QDoubleSpinBox::fixup(text);
    double v = 0;
    if (typedNumber(text, decimals(), &v) && (v < minimum() || v > maximum()))
        text = prefix() + textFromValue(v < minimum() ? minimum() : maximum()) + suffix();
    noteChange();
}

bool typedValuesShown(QWidget *root)
{
    QAbstractSpinBox *first = nullptr;
    for (QAbstractSpinBox *box : root->findChildren<QAbstractSpinBox *>()) {
        auto *entry = dynamic_cast<TypedEntry *>(box);
        if (!entry)
            continue;
        entry->endEdit();
        if (entry->takeUnseenChange() && !first)
            first = box;
    }
    if (!first)
        return true;
    first->setFocus(Qt::OtherFocusReason);
    first->selectAll();
    return false;
}
