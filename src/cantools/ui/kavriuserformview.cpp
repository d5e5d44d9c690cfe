#include "cantools/ui/kavriuserformview.h"

#include "widgets/heldspinbox.h"
#include "widgets/sharedwidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSpinBox>

using K = KavriUserForm;

namespace {

mQFormLayout *formLayout(QGroupBox *box)
{
    auto *l = new mQFormLayout(box);
    l->setFormAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return l;
}

} // namespace

KavriUserFormView::KavriUserFormView(bool buhlmann, QWidget *parent) : QObject(parent), m_model(buhlmann)
{
    for (int g = 0; g < K::GroupCount; ++g) {
        if (g == K::GroupBuhlmann && !buhlmann)
            continue;
        auto *box = new QGroupBox(K::groupTitle(K::Group(g)), parent);
        box->setToolTip(K::groupToolTip(K::Group(g)));
        formLayout(box);
        m_groups[size_t(g)] = box;
    }
    auto rowLayout = [this](int row) { return static_cast<QFormLayout *>(m_groups[K::info(row).group]->layout()); };

    for (int r = 0; r < K::RowCount; ++r) {
        if (!m_model.hasRow(r))
            continue;
        const K::RowInfo &in = K::info(r);
        QGroupBox *box = m_groups[in.group];
        if (r == K::GfLow) {
            m_preset = new QComboBox(box);
            m_preset->addItems(K::presetTexts());
            rowLayout(r)->addRow(tr("Preset"), m_preset);
            connect(m_preset, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
                applyPreset(index);
                emit edited();
            });
        }
        QWidget *w = nullptr;
        switch (in.widget) {
        case K::Widget::Decimal: {
            auto *d = new HeldDoubleSpinBox(box);
            d->setDecimals(in.decimals);
            d->setSingleStep(in.step);
            d->setSuffix(K::suffix(r));
            connect(d, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    [this, r](double v) { onEdited(r, v); });
            connect(d, &QAbstractSpinBox::editingFinished, this, [this, r] { onEditEnded(r); });
            w = d;
            break;
        }
        case K::Widget::Integer: {
            auto *i = new HeldSpinBox(box);
            i->setSingleStep(int(in.step));
            i->setSuffix(K::suffix(r));
            connect(i, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, r](int v) { onEdited(r, v); });
            connect(i, &QAbstractSpinBox::editingFinished, this, [this, r] { onEditEnded(r); });
            w = i;
            break;
        }
        case K::Widget::Check: {
            auto *c = new QCheckBox(box);
            connect(c, &QCheckBox::toggled, this, [this, r](bool on) { onEdited(r, on ? 1.0 : 0.0); });
            w = c;
            break;
        }
        }
        if (in.widget != K::Widget::Check || r == K::DecoEnable)
            w->setMinimumWidth(90);
        w->setToolTip(K::toolTip(r));
        m_widgets[size_t(r)] = w;
        rowLayout(r)->addRow(K::label(r), w);
    }
    sync();
}

QLayout *KavriUserFormView::newColumns() const
{
    const K::Group columns[3][3] = {{K::GroupSetpoint, K::GroupDiluent, K::GroupO2},
                                    {K::GroupVolume, K::GroupDepth, K::GroupDisplay},
                                    {K::GroupDeco, K::GroupBuhlmann, K::GroupCount}};
    auto *row = new QHBoxLayout;
    for (const auto &groups : columns) {
        auto *column = new QVBoxLayout;
        for (K::Group g : groups)
            if (g != K::GroupCount && m_groups[size_t(g)])
                column->addWidget(m_groups[size_t(g)]);
        column->addStretch(1);
        row->addLayout(column);
    }
    return row;
}

QDoubleSpinBox *KavriUserFormView::decimalBox(int row) const
{
    return qobject_cast<QDoubleSpinBox *>(m_widgets[size_t(row)]);
}

QSpinBox *KavriUserFormView::integerBox(int row) const
{
    return qobject_cast<QSpinBox *>(m_widgets[size_t(row)]);
}

QCheckBox *KavriUserFormView::checkBox(int row) const
{
    return qobject_cast<QCheckBox *>(m_widgets[size_t(row)]);
}

void KavriUserFormView::load(const KavriUserRecords &records)
{
    m_model.load(records);
    sync();
}

void KavriUserFormView::setDefaults(bool eu)
{
    m_model.setDefaults(eu);
    sync();
}

void KavriUserFormView::applyPreset(int index)
{
    m_model.applyPreset(index);
    sync();
}

void KavriUserFormView::onEdited(int row, double value)
{
    // Keys typed into a box are the person's: the box keeps its text until
    // the edit ends ("1" on the way to "1.2" shown as "1.0" would turn the
    // next keys into 1.0); the limits move the other boxes meanwhile.
    auto *entry = dynamic_cast<TypedEntry *>(m_widgets[size_t(row)]);
    const bool typing = entry && entry->isTyping();
    if (typing && m_model.editingRow() != row)
        m_model.beginEdit(row);
    m_model.setValue(row, value);
    sync(typing ? row : -1);
    emit edited();
}

void KavriUserFormView::onEditEnded(int row)
{
    // The model may have rounded or held the value: the box now shows what
    // will be written.
    if (m_model.editingRow() == row)
        m_model.endEdit();
    sync();
}

void KavriUserFormView::sync(int typedRow)
{
    for (int r = 0; r < K::RowCount; ++r) {
        QWidget *w = m_widgets[size_t(r)];
        if (!w || r == typedRow)
            continue;
        const QSignalBlocker block(w);
        if (auto *d = qobject_cast<QDoubleSpinBox *>(w)) {
            d->setRange(m_model.minimum(r), m_model.maximum(r));
            d->setValue(m_model.value(r));
        } else if (auto *i = qobject_cast<QSpinBox *>(w)) {
            i->setRange(int(m_model.minimum(r)), int(m_model.maximum(r)));
            i->setValue(int(m_model.value(r)));
        } else if (auto *c = qobject_cast<QCheckBox *>(w)) {
            c->setChecked(m_model.checked(r));
        }
    }
}
