#include "cantools/ui/dialogq44usersettings.h"

#include "widgets/heldspinbox.h"
#include "widgets/sharedwidgets.h"
#include "can/canhandler.h"
#include "can/messages/canmessage.h"
#include "can/messages/canmessagecodec.h"
#include "cantools/ui/settingsdialogparts.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

using C = CanQ44Registers;

namespace {

QDialogButtonBox *okCancel(QDialog *d)
{
    auto *b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, d);
    b->setMinimumWidth(100);
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return b;
}

void addSpacer(QFormLayout *form)
{
    form->addItem(new QSpacerItem(10, 10));
}

} // namespace

DialogQ44calibrationKey::DialogQ44calibrationKey(QWidget *parent) : QDialog(parent)
{
    auto *grid = new QGridLayout(this);
    auto *label = new QLabel(tr("<b>Key calibration</b><br>Press one key at a time for about 4 seconds to get a "
                                "stable value."),
                             this);
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0);
    auto *group = new QGroupBox(tr("Key"), this);
    auto *form = new mQFormLayout(group);
    m_up = new MLineEditReadonly(group);
    m_down = new MLineEditReadonly(group);
    form->addRow(tr("Signal key UP"), m_up);
    form->addRow(tr("Signal key DOWN"), m_down);
    grid->addWidget(group, 1, 0);
    grid->addWidget(okCancel(this), 2, 0);
}

void DialogQ44calibrationKey::changedUp(int key, bool valid)
{
    m_up->setText(KeyChannel::calibrationText(key, valid));
}

void DialogQ44calibrationKey::changedDown(int key, bool valid)
{
    m_down->setText(KeyChannel::calibrationText(key, valid));
}

DialogQ44UserSettings::DialogQ44UserSettings(CanHandler *can, QWidget *parent, bool enhanced, bool showWait)
    : QDialog(parent), m_can(can), m_copy(nullptr), m_enhanced(enhanced), m_up(nullptr), m_down(nullptr)
{
    setWindowTitle(QStringLiteral("Dorvanik") + tr(" - Q44 settings"));
    auto *grid = new QGridLayout(this);
    QString heading = tr("<b>Q44 user settings</b>");
    if (enhanced)
        heading += enhancedUserText();
    auto *label = new QLabel(heading, this);
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0, 1, 2);

    auto spin = [this, enhanced](QWidget *parent, quint32 reg, m_uint C::*record, int max, int initial) {
        auto *b = new HeldSpinBox(parent);
        b->setRange(0, max);
        b->setValue(initial);
        b->setMinimumWidth(90);
        b->setReadOnly(!enhanced);
        m_rows.append({reg, b, record});
        return b;
    };
    // The unit and its push signal beside the keys: in one column the form
    // with its note ran past an 800 px screen.
    auto *left = new QVBoxLayout;
    auto *unit = new QGroupBox(tr("Unit"), this);
    auto *unitForm = new mQFormLayout(unit);
    QSpinBox *serial = spin(unit, 0, &C::m_serial, 65535, 0);
    serial->setToolTip(tr("Unit serial number."));
    unitForm->addRow(tr("Serial Number"), serial);
    left->addWidget(unit);

    auto *push = new QGroupBox(tr("Push signal"), this);
    auto *pushForm = new mQFormLayout(push);
    QSpinBox *onTime = spin(push, 7, &C::m_push_on_time, 1000, 100);
    QSpinBox *offTime = spin(push, 8, &C::m_push_off_time, 30000, 8000);
    if (enhanced) {
        pushForm->addRow(tr("On time"), onTime);
        pushForm->addRow(tr("Off time"), offTime);
        left->addWidget(push);
    } else {
        push->hide();
    }

    auto *keys = new QGroupBox(tr("Key settings"), this);
    auto *keyForm = new mQFormLayout(keys);
    QSpinBox *missing = spin(keys, 14, &C::m_key_missing, 10000, 200);
    QSpinBox *invalid = spin(keys, 15, &C::m_key_invalid, 10000, 5000);
    QSpinBox *upOn = spin(keys, 16, &C::m_key_up_on, 10000, 950);
    QSpinBox *upOff = spin(keys, 17, &C::m_key_up_off, 10000, 1200);
    QSpinBox *downOn = spin(keys, 18, &C::m_key_down_on, 10000, 950);
    QSpinBox *downOff = spin(keys, 19, &C::m_key_down_off, 10000, 1200);
    m_upField = new MLineEditReadonly(keys);
    m_downField = new MLineEditReadonly(keys);
    if (enhanced) {
        keyForm->addRow(tr("Missing"), missing);
        keyForm->addRow(tr("Invalid"), invalid);
        addSpacer(keyForm);
        keyForm->addRow(tr("Up ON"), upOn);
        keyForm->addRow(tr("Up OFF"), upOff);
        keyForm->addRow(tr("Signal key UP"), m_upField);
        addSpacer(keyForm);
        keyForm->addRow(tr("Down ON"), downOn);
        keyForm->addRow(tr("Down OFF"), downOff);
        keyForm->addRow(tr("Signal key DOWN"), m_downField);
    } else {
        // The thresholds stay editable by the calibration, just not shown.
        for (QSpinBox *b : {missing, invalid, upOn, upOff, downOn, downOff})
            b->hide();
        keyForm->addRow(tr("Signal key UP"), m_upField);
        keyForm->addRow(tr("Signal key DOWN"), m_downField);
    }
    addSpacer(keyForm);
    m_calibrate = new QPushButton(tr("Calibrate"), keys);
    keyForm->addRow(m_calibrate);
    connect(m_calibrate, &QPushButton::pressed, this, &DialogQ44UserSettings::calibrateKeys);
    left->addStretch(1);
    grid->addLayout(left, 1, 0);
    grid->addWidget(keys, 1, 1);

    m_notRead = new QLabel(RegisterEdits::notReadText(), this);
    m_notRead->setWordWrap(true);
    connect(&m_readWatch, &RegisterReadWatch::unanswered, this, &DialogQ44UserSettings::readUnanswered);
    grid->addWidget(m_notRead, 2, 0, 1, 2);
    m_heldNote = newHeldNote(this);
    grid->addWidget(m_heldNote, 3, 0, 1, 2);
    m_buttons = okCancel(this);
    grid->addWidget(m_buttons, 4, 0, 1, 2);

    m_elapsed.start();
    if (showWait)
        QTimer::singleShot(10, this, &DialogQ44UserSettings::show_wait_dialog);
}

QSpinBox *DialogQ44UserSettings::box(quint32 reg) const
{
    for (const Row &r : m_rows)
        if (r.reg == reg)
            return r.box;
    return nullptr;
}

void DialogQ44UserSettings::valueUpdateTriggered(const CanQ44Registers *item)
{
    if (!item)
        return;
    // The launcher hands the cache over before it starts the read: from
    // then on a read that ends unanswered is told, not waited for.
    m_readWatch.watch(m_can, UnitTA::Q44Power0);
    m_copy = *item;
    m_copy.clear_changed();
    m_edits.handOver(item->m_parsed);
    for (const Row &r : qAsConst(m_rows)) {
        const m_uint &v = m_copy.*r.record;
        if (!v.valid)
            continue;
        r.box->setValue(v.value > quint32(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                          : int(v.value));
        m_edits.loaded(r.reg, r.box->text());
    }
    m_notRead->setVisible(!m_edits.answered());
    close_wait_dialog();
}

void DialogQ44UserSettings::update_capp_qx_hvr_adc(const CanMessage *msg)
{
    if (!msg)
        return;
    const bool valid = msg->isValid();
    capp_720_t keys{};
    capp_unpack_720(msg->data(), &keys);
    const double t = double(m_elapsed.elapsed()) * 0.001;
    const int up = m_up.addRaw(keys.f0, t);
    updateLabel(*m_upField, up, box(16)->value(), box(17)->value(), valid);
    const int down = m_down.addRaw(keys.f1, t);
    updateLabel(*m_downField, down, box(18)->value(), box(19)->value(), valid);
}

void DialogQ44UserSettings::updateLabel(MLineEditReadonly &label, int key, int keyOn, int keyOff, bool valid)
{
    label.setText(KeyChannel::stateText(key, keyOn, keyOff, valid));
}

void DialogQ44UserSettings::calibrateKeys()
{
    m_up.clearExtremes();
    m_down.clearExtremes();
    DialogQ44calibrationKey dialog(this);
    connect(&m_up.live, &TimeoutInt::changed, &dialog, &DialogQ44calibrationKey::changedUp);
    connect(&m_down.live, &TimeoutInt::changed, &dialog, &DialogQ44calibrationKey::changedDown);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (evaluateNewKeys()) {
        // The new thresholds go to the board at once.
        m_keysCalibrated = true;
        m_buttons->setEnabled(false);
        QTimer::singleShot(10, this, &DialogQ44UserSettings::accept);
    }
}

bool DialogQ44UserSettings::evaluateNewKeys()
{
    bool any = false;
    int on = 0, off = 0;
    if (m_up.newThresholds(&on, &off)) {
        box(16)->setValue(on);
        box(17)->setValue(off);
        any = true;
    }
    if (m_down.newThresholds(&on, &off)) {
        box(18)->setValue(on);
        box(19)->setValue(off);
        any = true;
    }
    return any;
}

void DialogQ44UserSettings::accept()
{
    // After a calibration the person had the form in sight all along; an
    // edit the Calibrate press ended is written as shown.
    if (!typedValuesShown(this, m_heldNote) && !m_keysCalibrated)
        return;
    for (const Row &r : qAsConst(m_rows)) {
        if (!m_edits.writes(r.reg, r.box->text()))
            continue;
        (m_copy.*r.record).update(quint32(r.box->value()));
        (m_copy.*r.record).changed = 1;
    }
    QDialog::accept();
}

QMap<quint32, quint32> DialogQ44UserSettings::changedRegisters() const
{
    return m_copy.changed_registers();
}

void DialogQ44UserSettings::show_wait_dialog()
{
    m_waitBox = showWaitBox(this, m_waitBox);
}

void DialogQ44UserSettings::close_wait_dialog()
{
    closeWaitBox(m_waitBox);
}

void DialogQ44UserSettings::readUnanswered()
{
    tellUnanswered(m_waitBox, m_notRead);
}

void DialogQ44UserSettings::sendSetRTC()
{
    if (m_can)
        m_can->msg_set_rtc();
}
