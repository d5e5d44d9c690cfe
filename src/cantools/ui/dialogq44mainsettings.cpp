#include "cantools/ui/dialogq44mainsettings.h"

#include "can/canhandler.h"

#include "widgets/heldspinbox.h"
#include "widgets/sharedwidgets.h"
#include "cantools/settingsmath.h"
#include "cantools/ui/settingsdialogparts.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>

#include <limits>

using namespace settingsmath;
using C = CanQ44MainRegisters;

DialogQ44MainSettings::DialogQ44MainSettings(CanHandler *can, QWidget *parent)
    : QDialog(parent), m_can(can), m_copy(nullptr)
{
    m_available[0].clear();
    m_available[1].clear();
    setWindowTitle(QStringLiteral("Dorvanik") + tr(" - Q44 Main settings"));
    auto *grid = new QGridLayout(this);
    auto *heading = new QLabel(tr("<b>Q44 Main settings</b>"), this);
    heading->setWordWrap(true);
    grid->addWidget(heading, 0, 0);

    auto group = [this](const QString &title) {
        auto *g = new QGroupBox(title, this);
        new mQFormLayout(g);
        return g;
    };
    auto form = [](QGroupBox *g) { return static_cast<QFormLayout *>(g->layout()); };
    auto intBox = [this, form](QGroupBox *g, const QString &label, quint32 reg, m_uint C::*record, Kind kind, int min,
                               int max, const QString &suffix) {
        auto *b = new HeldSpinBox(g);
        b->setRange(min, max);
        b->setSingleStep(1);
        b->setValue(0);
        b->setSuffix(suffix);
        b->setMinimumWidth(90);
        form(g)->addRow(label, b);
        m_rows.append({reg, kind, b, record});
    };
    auto alarmBox = [this, form](QGroupBox *g, quint32 reg, m_uint C::*record) {
        auto *b = new HeldDoubleSpinBox(g);
        b->setDecimals(2);
        b->setRange(0, 1);
        b->setSingleStep(0.01);
        b->setValue(0);
        b->setMinimumWidth(90);
        form(g)->addRow(tr("fo2 alarm"), b);
        m_rows.append({reg, Alarm, b, record});
    };

    QGroupBox *unit = group(tr("Unit"));
    m_serial = new MLineEditReadonly(unit);
    m_serial->setMinimumWidth(90);
    form(unit)->addRow(tr("Serial Number"), m_serial);
    intBox(unit, tr("TimeZone"), 10, &C::m_timezone, TimeZone, -14, 12, tr(" h"));
    intBox(unit, tr("RotateScreen"), 11, &C::m_rotate_screen, Plain, 0, 1, QString());
    QGroupBox *light = group(tr("Backlight"));
    intBox(light, tr("High"), 16, &C::m_backlight_high, Plain, 0, 100, tr("%"));
    intBox(light, tr("Low"), 17, &C::m_backlight_low, Plain, 0, 100, tr("%"));
    intBox(light, tr("Dim"), 18, &C::m_backlight_dim, Plain, 0, 100, tr("%"));
    intBox(light, tr("Dim timeout"), 19, &C::m_dim_timeout, Plain, 0, 1000000000, tr(" s"));
    intBox(light, tr("Autoshutdown"), 20, &C::m_autoshutdown, Plain, 0, 10000, tr(" min"));
    QGroupBox *dil[2] = {group(tr("DIL#1")), group(tr("DIL#2"))};
    m_uint C::*records[2][4] = {{&C::m_dil1_enable, &C::m_dil1_o2_frac, &C::m_dil1_he_frac, &C::m_dil1_fo2_alarm},
                                {&C::m_dil2_enable, &C::m_dil2_o2_frac, &C::m_dil2_he_frac, &C::m_dil2_fo2_alarm}};
    for (int i = 0; i < 2; ++i) {
        const quint32 base = i == 0 ? 120 : 130;
        intBox(dil[i], tr("Enable"), base + 1, records[i][0], Plain, 0, 1, QString());
        intBox(dil[i], tr("O2 frac"), base + 4, records[i][1], Percent, 0, 100, QString());
        intBox(dil[i], tr("He frac"), base + 5, records[i][2], Percent, 0, 100, QString());
        alarmBox(dil[i], base + 7, records[i][3]);
    }
    grid->addWidget(unit, 1, 0);
    grid->addWidget(light, 2, 0);
    grid->addWidget(dil[0], 1, 1);
    grid->addWidget(dil[1], 2, 1);

    m_notRead = new QLabel(RegisterEdits::notReadText(), this);
    m_notRead->setWordWrap(true);
    connect(&m_readWatch, &RegisterReadWatch::unanswered, this, &DialogQ44MainSettings::readUnanswered);
    m_heldNote = newHeldNote(this);
    grid->addWidget(m_heldNote, 3, 0, 1, 2);
    grid->addWidget(m_notRead, 4, 0);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->setMinimumWidth(100);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DialogQ44MainSettings::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DialogQ44MainSettings::reject);
    grid->addWidget(m_buttons, 4, 1);
    enableDiluent(0);
    enableDiluent(1);

    QTimer::singleShot(10, this, &DialogQ44MainSettings::show_wait_dialog);
}

QAbstractSpinBox *DialogQ44MainSettings::box(quint32 reg) const
{
    for (const Row &r : m_rows)
        if (r.reg == reg)
            return r.box;
    return nullptr;
}

QString DialogQ44MainSettings::shown(const Row &row) const
{
    return row.box->text();
}

void DialogQ44MainSettings::valueUpdateTriggered(const CanQ44MainRegisters *item)
{
    if (!item)
        return;
    // The launcher hands the cache over before it starts the read: from
    // then on a read that ends unanswered is told, not waited for.
    m_readWatch.watch(m_can, UnitTA::Q44Main0);
    m_copy = *item;
    m_copy.clear_changed();
    m_edits.handOver(item->m_parsed);
    if (m_copy.m_serial.valid)
        m_serial->setText(QString::asprintf("%d", int(m_copy.m_serial.value)));
    for (const Row &r : qAsConst(m_rows)) {
        const m_uint &v = m_copy.*r.record;
        if (!v.valid)
            continue;
        if (r.kind == Alarm) {
            static_cast<QDoubleSpinBox *>(r.box)->setValue(double(floatFromBits(v.value)));
        } else {
            int shownValue = int(v.value);
            if (r.kind == TimeZone)
                shownValue = timezoneHours(v.value);
            else if (r.kind == Percent)
                shownValue = percentFromBits(v.value);
            else if (v.value > quint32(std::numeric_limits<int>::max()))
                shownValue = std::numeric_limits<int>::max();
            static_cast<QSpinBox *>(r.box)->setValue(shownValue);
        }
        m_edits.loaded(r.reg, shown(r));
    }
    if (m_copy.m_dil1_available.valid)
        m_available[0] = m_copy.m_dil1_available;
    if (m_copy.m_dil2_available.valid)
        m_available[1] = m_copy.m_dil2_available;
    enableDiluent(0);
    enableDiluent(1);
    m_notRead->setVisible(!m_edits.answered());
    close_wait_dialog();
}

void DialogQ44MainSettings::enableDiluent(int index)
{
    const bool on = m_available[index].valid && m_available[index].value != 0;
    const quint32 base = index == 0 ? 120 : 130;
    for (quint32 reg : {base + 1, base + 4, base + 5, base + 7})
        box(reg)->setEnabled(on);
}

void DialogQ44MainSettings::accept()
{
    if (!typedValuesShown(this, m_heldNote))
        return;
    for (const Row &r : qAsConst(m_rows)) {
        if (!m_edits.writes(r.reg, shown(r)))
            continue;
        quint32 raw = 0;
        if (r.kind == Alarm) {
            raw = bitsFromFloat(float(static_cast<QDoubleSpinBox *>(r.box)->value()));
        } else {
            const int v = static_cast<QSpinBox *>(r.box)->value();
            raw = r.kind == TimeZone ? timezoneRaw(v) : r.kind == Percent ? bitsFromPercent(v) : quint32(v);
        }
        (m_copy.*r.record).update(raw);
        // The shown value changed, so the unit gets it even when its word
        // happens to equal the one it reported.
        (m_copy.*r.record).changed = 1;
    }
    QDialog::accept();
}

QMap<quint32, quint32> DialogQ44MainSettings::changedRegisters() const
{
    return m_copy.changed_registers();
}

void DialogQ44MainSettings::show_wait_dialog()
{
    m_waitBox = showWaitBox(this, m_waitBox);
}

void DialogQ44MainSettings::close_wait_dialog()
{
    closeWaitBox(m_waitBox);
}

void DialogQ44MainSettings::readUnanswered()
{
    tellUnanswered(m_waitBox, m_notRead);
}

uint DialogQ44MainSettings::f2ui(float f)
{
    return bitsFromFloat(f);
}

float DialogQ44MainSettings::ui2f(uint ui)
{
    return floatFromBits(ui);
}
