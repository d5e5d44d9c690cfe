#include "cantools/ui/dialogsnibusersettings.h"

#include "can/canhandler.h"

#include "widgets/heldspinbox.h"
#include "widgets/sharedwidgets.h"
#include "cantools/ui/settingsdialogparts.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace {

QDoubleSpinBox *box(QWidget *parent, double min, double max, double value, double step, int decimals,
                    const QString &tip, bool enhanced)
{
    auto *b = new HeldDoubleSpinBox(parent);
    b->setDecimals(decimals);
    b->setRange(min, max);
    b->setSingleStep(step);
    b->setValue(value);
    b->setToolTip(tip);
    b->setMinimumWidth(90);
    b->setReadOnly(!enhanced);
    return b;
}

} // namespace

DialogSnibUserSettings::DialogSnibUserSettings(int podIndex, CanHandler *can, QWidget *parent, bool enhanced,
                                               bool showWait)
    : QDialog(parent), m_podIndex(podIndex), m_can(can), m_enhanced(enhanced)
{
    setWindowTitle(QStringLiteral("Dorvanik") + tr(" - SNIB %1 settings").arg(podIndex));
    auto *grid = new QGridLayout(this);
    QString heading = tr("<b>SNIB %1 user settings</b>").arg(podIndex) +
                      tr("<br>Calibration values for the analog (galvanic) sensor. The SSO2 sensor is factory "
                         "calibrated and do not need any calibration.");
    if (enhanced)
        heading += enhancedUserText();
    auto *label = new QLabel(heading, this);
    label->setWordWrap(true);
    label->setMinimumWidth(250);
    grid->addWidget(label, 0, 0);
    grid->addWidget(new QLabel(this), 1, 0);

    auto *group = new QGroupBox(tr("Analog calibration"), this);
    auto *form = new mQFormLayout(group);
    m_fraction = box(group, 0.01, 2.0, 0.99, 0.01, 2, tr("Oxygen fraction of calibration gas."), enhanced);
    m_signal = box(group, 5, 200, 57, 1, 0, tr("Voltage when exposed to calibration gas. (mV)"), enhanced);
    form->addRow(tr("Oxygen fraction"), m_fraction);
    form->addRow(tr("Signal (mV)"), m_signal);
    grid->addWidget(group, 2, 0);

    m_notRead = new QLabel(RegisterEdits::notReadText(), this);
    m_notRead->setWordWrap(true);
    connect(&m_readWatch, &RegisterReadWatch::unanswered, this, &DialogSnibUserSettings::readUnanswered);
    grid->addWidget(m_notRead, 3, 0);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->setMinimumWidth(100);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DialogSnibUserSettings::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DialogSnibUserSettings::reject);
    m_heldNote = newHeldNote(this);
    grid->addWidget(m_heldNote, 4, 0);
    grid->addWidget(m_buttons, 5, 0);

    if (showWait)
        QTimer::singleShot(10, this, &DialogSnibUserSettings::show_wait_dialog);
}

void DialogSnibUserSettings::valueUpdateTriggered(const CanSnibRegister *item)
{
    if (!item)
        return;
    // The launcher hands the cache over before it starts the read: from
    // then on a read that ends unanswered is told, not waited for.
    m_readWatch.watch(m_can, UnitTA::snib(m_podIndex));
    m_copy = *item;
    m_copy.clear_changed();
    m_edits.handOver(item->m_parsed);
    if (m_copy.m_cal_o2_fraction.valid) {
        m_fraction->setValue(double(m_copy.m_cal_o2_fraction.value));
        m_edits.loaded(14, m_fraction->cleanText());
    }
    if (m_copy.m_cal_mv.valid) {
        m_signal->setValue(double(m_copy.m_cal_mv.value));
        m_edits.loaded(15, m_signal->cleanText());
    }
    m_notRead->setVisible(!m_edits.answered());
    close_wait_dialog();
}

// The pod's own change test: a fraction stored with a third decimal (0.985)
// is written back as shown (0.99), as the pods have always been calibrated;
// a register the pod never reported in this dialog's read is not written.
void DialogSnibUserSettings::accept()
{
    if (!typedValuesShown(this, m_heldNote))
        return;
    if (m_edits.answered()) {
        if (m_edits.isLoaded(14))
            m_copy.m_cal_o2_fraction.update(float(m_fraction->value()), 3);
        if (m_edits.isLoaded(15))
            m_copy.m_cal_mv.update(float(m_signal->value()), 0);
    }
    QDialog::accept();
}

QMap<quint32, quint32> DialogSnibUserSettings::changedRegisters() const
{
    return m_copy.changed_registers();
}

void DialogSnibUserSettings::show_wait_dialog()
{
    m_waitBox = showWaitBox(this, m_waitBox);
}

void DialogSnibUserSettings::close_wait_dialog()
{
    closeWaitBox(m_waitBox);
}

void DialogSnibUserSettings::readUnanswered()
{
    tellUnanswered(m_waitBox, m_notRead);
}
