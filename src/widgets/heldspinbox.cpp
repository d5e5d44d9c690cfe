#include "widgets/heldspinbox.h"

#include "core/typednumber.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

TypedNumber::Box boxOf(const QAbstractSpinBox *box)
{
    TypedNumber::Box b;
    b.locale = box->locale();
    if (auto *i = qobject_cast<const QSpinBox *>(box)) {
        b.minimum = i->minimum();
        b.maximum = i->maximum();
    } else if (auto *d = qobject_cast<const QDoubleSpinBox *>(box)) {
        b.decimals = d->decimals();
        b.minimum = d->minimum();
        b.maximum = d->maximum();
    }
    return b;
}

void affixesOf(const QAbstractSpinBox *box, QString *prefix, QString *suffix)
{
    if (auto *i = qobject_cast<const QSpinBox *>(box)) {
        *prefix = i->prefix();
        *suffix = i->suffix();
    } else if (auto *d = qobject_cast<const QDoubleSpinBox *>(box)) {
        *prefix = d->prefix();
        *suffix = d->suffix();
    }
}

// The label a person reads beside the box in its form, if any.
QString labelOf(const QWidget *box)
{
    const QWidget *parent = box->parentWidget();
    auto *form = parent ? qobject_cast<QFormLayout *>(parent->layout()) : nullptr;
    auto *label = form ? qobject_cast<QLabel *>(form->labelForField(const_cast<QWidget *>(box))) : nullptr;
    if (!label)
        return QString();
    QString name = label->text().trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

// The group a box sits in, named only when another held box of its window
// has the same label ("Max bar graph" of both tanks): the label alone would
// not say which box the note means.
QString groupOf(const QWidget *box, const QString &label)
{
    if (label.isEmpty())
        return QString();
    bool shared = false;
    for (const QAbstractSpinBox *other : box->window()->findChildren<QAbstractSpinBox *>())
        shared = shared || (other != box && dynamic_cast<const TypedEntry *>(other) && labelOf(other) == label);
    if (!shared)
        return QString();
    for (const QWidget *w = box->parentWidget(); w; w = w->parentWidget())
        if (auto *g = qobject_cast<const QGroupBox *>(w))
            return g->title();
    return QString();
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

QString TypedEntry::changeNote() const
{
    const QString label = labelOf(m_box);
    return TypedNumber::note(groupOf(m_box, label), label, m_typedAtChange, m_box->text(), m_changeBits);
}

QString TypedEntry::longestNote() const
{
    // The most digits a box reads, with a sign and a mark, and the wider of
    // its limits in its own form, every digit as wide as the widest (a limit
    // that moves with another box keeps its digits).
    const TypedNumber::Box b = boxOf(m_box);
    const QString sign = b.minimum < 0 ? QStringLiteral("-") : QString();
    const QString typed = sign + QString(14, QLatin1Char('8')) + QStringLiteral(".8");
    QString limit;
    for (double v : {b.minimum, b.maximum}) {
        QString t = valueText(v);
        for (QChar &c : t)
            if (c.isDigit())
                c = QLatin1Char('8');
        if (t.size() > limit.size())
            limit = t;
    }
    QString prefix, suffix;
    affixesOf(m_box, &prefix, &suffix);
    const int changes = (b.decimals > 0 ? 0 : TypedNumber::Rounded) | TypedNumber::HeldAtMinimum;
    const QString label = labelOf(m_box);
    return TypedNumber::note(groupOf(m_box, label), label, typed, prefix + limit + suffix, changes);
}

QString TypedEntry::cleanTyped(const QString &text) const
{
    QString prefix, suffix;
    affixesOf(m_box, &prefix, &suffix);
    QString t = text;
    if (!prefix.isEmpty() && t.startsWith(prefix))
        t.remove(0, prefix.size());
    if (!suffix.isEmpty() && t.endsWith(suffix))
        t.chop(suffix.size());
    return t.trimmed();
}

QValidator::State TypedEntry::typedState(const QString &text) const
{
    // The box's own reading would take the other mark for a group separator;
    // this one takes either as the decimal mark.
    const TypedNumber::Box b = boxOf(m_box);
    double v = 0;
    bool afterMark = false;
    switch (TypedNumber::read(cleanTyped(text), b, &v, &afterMark)) {
    case TypedNumber::NotANumber:
        return QValidator::Invalid;
    case TypedNumber::Partial:
        return QValidator::Intermediate;
    case TypedNumber::Number:
        break;
    }
    // A number the box can not hold as typed (past a limit, a fraction in a
    // box without decimals, "1.000" too) stays while it is typed; the end of
    // the edit settles it.
    int changes = TypedNumber::Unchanged;
    TypedNumber::settle(v, b, &changes, afterMark);
    return changes == TypedNumber::Unchanged ? QValidator::Acceptable : QValidator::Intermediate;
}

double TypedEntry::typedValue(const QString &text) const
{
    const TypedNumber::Box b = boxOf(m_box);
    double v = 0;
    if (TypedNumber::read(cleanTyped(text), b, &v) != TypedNumber::Number)
        return b.minimum;
    return TypedNumber::settle(v, b);
}

bool TypedEntry::settleTyped(const QString &text, double *settled) const
{
    // The box calls fixup only for text it can not take as typed. The focus
    // has already moved on when a focus change ends the edit: to the button
    // pressed, or to the next box, where the person then looks.
    m_focusAtChange = QApplication::focusWidget();
    m_typedAtChange = cleanTyped(text);
    m_changeBits = TypedNumber::Unchanged;
    m_changed = false;
    double v = 0;
    bool afterMark = false;
    // Text that is no number (emptied, a lone sign) leaves the box on its
    // value: nothing new to show.
    if (TypedNumber::read(m_typedAtChange, boxOf(m_box), &v, &afterMark) != TypedNumber::Number)
        return false;
    *settled = TypedNumber::settle(v, boxOf(m_box), &m_changeBits, afterMark);
    // "57." shows as 57: the same number, nothing to point out.
    m_changed = m_changeBits != TypedNumber::Unchanged;
    return true;
}

HeldSpinBox::HeldSpinBox(QWidget *parent) : QSpinBox(parent), TypedEntry(this)
{
    watch(lineEdit());
}

QValidator::State HeldSpinBox::validate(QString &text, int &) const
{
    return typedState(text);
}

int HeldSpinBox::valueFromText(const QString &text) const
{
    return int(typedValue(text));
}

QString HeldSpinBox::valueText(double value) const
{
    return textFromValue(int(value));
}

void HeldSpinBox::fixup(QString &text) const
{
    double v = 0;
    if (settleTyped(text, &v))
        text = prefix() + textFromValue(int(v)) + suffix();
}

HeldDoubleSpinBox::HeldDoubleSpinBox(QWidget *parent) : QDoubleSpinBox(parent), TypedEntry(this)
{
    watch(lineEdit());
}

QValidator::State HeldDoubleSpinBox::validate(QString &text, int &) const
{
    return typedState(text);
}

double HeldDoubleSpinBox::valueFromText(const QString &text) const
{
    return typedValue(text);
}

QString HeldDoubleSpinBox::valueText(double value) const
{
    return textFromValue(value);
}

void HeldDoubleSpinBox::fixup(QString &text) const
{
    double v = 0;
    if (settleTyped(text, &v))
        text = prefix() + textFromValue(v) + suffix();
}

HeldNote::HeldNote(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("heldNote"));
    setTextFormat(Qt::PlainText);
    // A label measures its height for a width only once it has held a text.
    setText(QStringLiteral(" "));
    setWordWrap(true);
    clear();
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    hide();
    if (parent)
        parent->window()->installEventFilter(this);
}

bool HeldNote::eventFilter(QObject *watched, QEvent *event)
{
    // A window first shown takes at most two thirds of the screen's height
    // from its size hint, squeezing a tall form and the note's room with
    // it: the room would then be taken back from the form when the note
    // appears, and OK would move. The window opens at the height its form
    // and the note need instead, before the dialog places it on the screen.
    auto *window = qobject_cast<QWidget *>(watched);
    if (window && window == this->window() && event->type() == QEvent::Show && !event->spontaneous() &&
        window->layout() && window->layout()->hasHeightForWidth()) {
        window->layout()->activate();
        const int need = window->heightForWidth(window->width());
        if (need > window->height())
            window->resize(window->width(), need);
    }
    return QLabel::eventFilter(watched, event);
}

int HeldNote::roomFor(int width) const
{
    // As the label measures its own text.
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right() - 2 * margin();
    if (inner <= 0)
        return 0;
    const int flags = (alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | Qt::TextWordWrap;
    const QFontMetrics metrics(font());
    int room = 0;
    QWidget *top = window();
    for (const QAbstractSpinBox *box : top->findChildren<QAbstractSpinBox *>()) {
        auto *entry = dynamic_cast<const TypedEntry *>(box);
        if (!entry || box->isReadOnly() || !box->isVisibleTo(top))
            continue;
        room = qMax(room, metrics.boundingRect(0, 0, inner, 2000, flags, entry->longestNote()).height());
    }
    return room > 0 ? room + m.top() + m.bottom() + 2 * margin() : 0;
}

int HeldNote::heightForWidth(int width) const
{
    return qMax(QLabel::heightForWidth(width), roomFor(width));
}

QSize HeldNote::sizeHint() const
{
    // No wider than its longest word: the note takes the width the form
    // gives it, and a note that appears never widens the dialog.
    const int width = QLabel::minimumSizeHint().width();
    return QSize(width, qMax(QLabel::sizeHint().height(), roomFor(fontMetrics().averageCharWidth() * 80)));
}

QLabel *newHeldNote(QWidget *parent)
{
    return new HeldNote(parent);
}

bool typedValuesShown(QWidget *root, QLabel *note)
{
    QAbstractSpinBox *first = nullptr;
    QString why;
    for (QAbstractSpinBox *box : root->findChildren<QAbstractSpinBox *>()) {
        auto *entry = dynamic_cast<TypedEntry *>(box);
        if (!entry)
            continue;
        entry->endEdit();
        if (entry->takeUnseenChange() && !first) {
            first = box;
            why = entry->changeNote();
        }
    }
    if (!first)
        return true;
    if (note) {
        note->setText(why);
        note->show();
        // A held note keeps its room; a plain label, or one the person has
        // made narrower than its note, grows the window rather than
        // squeezing the form.
        QWidget *window = note->window();
        if (QLayout *layout = window->layout())
            layout->activate();
        const int need = window->hasHeightForWidth() ? window->heightForWidth(window->width())
                                                     : window->sizeHint().height();
        if (need > window->height())
            window->resize(window->width(), need);
    }
    first->setFocus(Qt::OtherFocusReason);
    first->selectAll();
    return false;
}

double askHeldNumber(QWidget *parent, const QString &title, const QString &label, double value, double minimum,
                     double maximum, int decimals, bool *ok)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QLabel(label, &dialog);
    auto *box = new HeldDoubleSpinBox(&dialog);
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setValue(value);
    text->setBuddy(box);
    QLabel *note = newHeldNote(&dialog);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (typedValuesShown(&dialog, note))
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(text);
    layout->addWidget(box);
    layout->addWidget(note);
    layout->addWidget(buttons);
    box->selectAll();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    return accepted ? box->value() : value;
}
