#include "cantools/ui/dialogkavrifactorysettings.h"

#include "widgets/heldspinbox.h"
#include "widgets/sharedwidgets.h"
#include "can/canhandler.h"
#include "can/messages/canmessage.h"
#include "can/messages/canmessagecodec.h"
#include "core/datetime2000.h"
#include "cantools/ui/settingsdialogparts.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

using namespace settingsmath;

DialogKavriFactorySettings::DialogKavriFactorySettings(CanHandler *can, QWidget *parent, const QString &unitName,
                                                       bool enhanced, bool showWait)
    : QDialog(parent), m_can(can), m_unitName(unitName), m_copy(nullptr, 1), m_enhanced(enhanced)
{
    setWindowTitle(QStringLiteral("Dorvanik") + tr(" - ") + unitName + tr(" settings"));
    auto *grid = new QGridLayout(this);
    QString heading = QStringLiteral("<b>") + unitName + tr(" factory settings</b>");
    if (enhanced)
        heading += enhancedUserText();
    auto *label = new QLabel(heading, this);
    label->setWordWrap(true);
    // Two columns: in one, the form with the note under it ran to the
    // bottom of an 800 px screen.
    grid->addWidget(label, 0, 0, 1, 2);

    auto *unit = new QGroupBox(tr("Unit"), this);
    auto *unitForm = new mQFormLayout(unit);
    m_serial = new QLineEdit(QStringLiteral("--"), unit);
    m_serial->setMinimumWidth(90);
    m_serial->setToolTip(tr("Set unit serial number"));
    m_date = new QLineEdit(QStringLiteral("--"), unit);
    m_date->setReadOnly(true);
    m_date->setMinimumWidth(160);
    m_date->setToolTip(tr("Set service date"));
    auto *now = new QPushButton(tr("Set Service Date"), unit);
    connect(now, &QPushButton::clicked, this, &DialogKavriFactorySettings::on_pushButton_servicedate_now_clicked);
    unitForm->addRow(tr("Serial number"), m_serial);
    unitForm->addRow(tr("Service date"), m_date);
    unitForm->addRow(now);
    grid->addWidget(unit, 1, 0);

    for (int i = 0; i < 2; ++i) {
        auto *g = new QGroupBox(i == 0 ? tr("ADC#1 hardware") : tr("ADC#2 hardware"), this);
        g->setToolTip(tr("ADC harwware port, analog oxygen sensor input."));
        auto *form = new mQFormLayout(g);
        m_adc[i] = new HeldSpinBox(g);
        m_adc[i]->setRange(0, 4096);
        m_adc[i]->setValue(0);
        m_mv[i] = new HeldDoubleSpinBox(g);
        m_mv[i]->setDecimals(2);
        m_mv[i]->setRange(4, 20);
        m_mv[i]->setSingleStep(0.1);
        m_mv[i]->setSuffix(QStringLiteral(" mV"));
        m_mv[i]->setValue(10);
        m_gain[i] = new HeldDoubleSpinBox(g);
        m_gain[i]->setDecimals(6);
        m_gain[i]->setRange(0.0001, 1);
        m_gain[i]->setSingleStep(0.000001);
        m_gain[i]->setValue(0.0125);
        for (QWidget *w : std::initializer_list<QWidget *>{m_adc[i], m_mv[i], m_gain[i]})
            w->setMinimumWidth(90);
        if (i == 0) {
            m_adc[i]->setToolTip(tr("Set hardware #1 - ADC value."));
            m_mv[i]->setToolTip(tr("Set hardware #1 - mv value."));
            m_gain[i]->setToolTip(tr("Set hardware #1 - gain value."));
        }
        m_live[i] = new MLineEditReadonly(g);
        m_live[i]->setMinimumWidth(90);
        m_calibrate[i] = new QPushButton(tr("Calibrate input"), g);
        form->addRow(tr("ADC value"), m_adc[i]);
        form->addRow(tr("Analog value"), m_mv[i]);
        form->addRow(tr("Gain value"), m_gain[i]);
        form->addRow(tr("ADC"), m_live[i]);
        form->addRow(m_calibrate[i]);
        grid->addWidget(g, 2, i);
    }
    connect(m_calibrate[0], &QPushButton::clicked, this, &DialogKavriFactorySettings::on_pushButton_calibrate_adc1);
    connect(m_calibrate[1], &QPushButton::clicked, this, &DialogKavriFactorySettings::on_pushButton_calibrate_adc2);

    auto *runtime = new QGroupBox(tr("Runtime value"), this);
    auto *runtimeForm = new mQFormLayout(runtime);
    m_regulator = new HeldSpinBox(runtime);
    m_regulator->setRange(0, 99);
    m_regulator->setMinimumWidth(90);
    m_regulator->setToolTip(tr("Set regulator flasg. Only valud until next power cycle."));
    runtimeForm->addRow(tr("Regulator"), m_regulator);
    grid->addWidget(runtime, 1, 1);

    m_notRead = new QLabel(RegisterEdits::notReadText(), this);
    m_notRead->setWordWrap(true);
    connect(&m_readWatch, &RegisterReadWatch::unanswered, this, &DialogKavriFactorySettings::readUnanswered);
    grid->addWidget(m_notRead, 3, 0, 1, 2);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->setMinimumWidth(100);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DialogKavriFactorySettings::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DialogKavriFactorySettings::reject);
    m_heldNote = newHeldNote(this);
    grid->addWidget(m_heldNote, 4, 0, 1, 2);
    grid->addWidget(m_buttons, 5, 0, 1, 2);

    if (can) {
        if (CanMessage *samples = can->storedMessage(21))
            connect(samples, &CanMessage::sig_update_msg, this, &DialogKavriFactorySettings::valueUpdateZvk_ad1);
    }
    if (showWait)
        QTimer::singleShot(10, this, &DialogKavriFactorySettings::show_wait_dialog);
}

void DialogKavriFactorySettings::valueUpdateTriggered(const CanZvkFactoryRegister *item)
{
    if (!item)
        return;
    // The launcher hands the cache over before it starts the read: from
    // then on a read that ends unanswered is told, not waited for.
    m_readWatch.watch(m_can, item->m_node);
    m_copy = *item;
    m_copy.clear_changed();
    m_edits.handOver(item->m_parsed);
    if (m_copy.m_id.valid) {
        m_serial->setText(serialText(m_copy.m_id.value));
        m_edits.loaded(100, m_serial->text());
    }
    if (m_copy.m_service_date.valid) {
        m_date->setText(serviceDateText(m_copy.m_service_date.value));
        m_edits.loaded(113, m_date->text());
    }
    const m_uint *adc[2] = {&m_copy.m_adc1_value, &m_copy.m_adc2_value};
    const m_float *mv[2] = {&m_copy.m_adc1_mv, &m_copy.m_adc2_mv};
    const m_float *gain[2] = {&m_copy.m_adc1_gain, &m_copy.m_adc2_gain};
    for (int i = 0; i < 2; ++i) {
        const quint32 base = i == 0 ? 101 : 104;
        if (adc[i]->valid) {
            m_adc[i]->setValue(int(qMin<quint32>(adc[i]->value, 4096)));
            m_edits.loaded(base, m_adc[i]->text());
        }
        if (mv[i]->valid) {
            m_mv[i]->setValue(double(mv[i]->value));
            m_edits.loaded(base + 1, m_mv[i]->text());
        }
        if (gain[i]->valid) {
            m_gain[i]->setValue(double(gain[i]->value));
            m_edits.loaded(base + 2, m_gain[i]->text());
        }
    }
    if (m_copy.m_reg_flag.valid) {
        m_regulator->setValue(int(qMin<quint32>(m_copy.m_reg_flag.value, 99)));
        m_edits.loaded(151, m_regulator->text());
    }
    m_notRead->setVisible(!m_edits.answered());
    close_wait_dialog();
}

void DialogKavriFactorySettings::valueUpdateZvk_ad1(const CanMessage *data)
{
    if (!data)
        return;
    capp_015_t s{};
    capp_unpack_015(data->data(), &s);
    m_averages.add(s.f2, s.f3);
    m_live[0]->setText(QString::asprintf("%d", m_averages.average[0]));
    m_live[1]->setText(QString::asprintf("%d", m_averages.average[1]));
    emit samplesCounted(m_averages.samples);
}

void DialogKavriFactorySettings::accept()
{
    if (!typedValuesShown(this, m_heldNote))
        return;
    auto put = [this](quint32 reg, m_uint &r, quint32 v, const QString &shown) {
        if (m_edits.writes(reg, shown)) {
            r.update(v);
            r.changed = 1;
        }
    };
    auto putF = [this](quint32 reg, m_float &r, double v, const QString &shown) {
        if (m_edits.writes(reg, shown))
            r.set(float(v), true, true);
    };
    // Texts that do not parse leave their register alone.
    quint32 serial = 0;
    if (parseSerial(m_serial->text(), &serial))
        put(100, m_copy.m_id, serial, serialText(serial));
    quint32 date = 0;
    if (parseServiceDate(m_date->text(), &date))
        put(113, m_copy.m_service_date, date, serviceDateText(date));
    m_uint *adc[2] = {&m_copy.m_adc1_value, &m_copy.m_adc2_value};
    m_float *mv[2] = {&m_copy.m_adc1_mv, &m_copy.m_adc2_mv};
    m_float *gain[2] = {&m_copy.m_adc1_gain, &m_copy.m_adc2_gain};
    for (int i = 0; i < 2; ++i) {
        const quint32 base = i == 0 ? 101 : 104;
        put(base, *adc[i], quint32(m_adc[i]->value()), m_adc[i]->text());
        putF(base + 1, *mv[i], m_mv[i]->value(), m_mv[i]->text());
        putF(base + 2, *gain[i], m_gain[i]->value(), m_gain[i]->text());
    }
    put(151, m_copy.m_reg_flag, quint32(m_regulator->value()), m_regulator->text());
    QDialog::accept();
}

QMap<quint32, quint32> DialogKavriFactorySettings::changedRegisters() const
{
    return m_copy.changed_registers();
}

void DialogKavriFactorySettings::show_wait_dialog()
{
    m_waitBox = showWaitBox(this, m_waitBox);
}

void DialogKavriFactorySettings::close_wait_dialog()
{
    closeWaitBox(m_waitBox);
}

void DialogKavriFactorySettings::readUnanswered()
{
    tellUnanswered(m_waitBox, m_notRead);
}

void DialogKavriFactorySettings::on_pushButton_servicedate_now_clicked()
{
    m_date->setText(DateTime2000().toLocalText());
}

void DialogKavriFactorySettings::setDefault()
{
    m_serial->setText(QStringLiteral("--"));
    m_date->setText(QStringLiteral("--"));
    for (int i = 0; i < 2; ++i) {
        m_adc[i]->setValue(775);
        m_mv[i]->setValue(10.5);
        m_gain[i]->setValue(0.0125);
    }
    m_regulator->setValue(0);
}

QString DialogKavriFactorySettings::sampleTimeoutText()
{
    return tr("No ADC samples from the unit.\nCheck that the unit is on the bus and sends its sensor values.");
}

// Collects SamplesPerPoint frames of message 21 into fresh averages. The
// user can cancel, the wait gives up after its time limit, and closing the
// dialog (OK, Cancel, Escape) ends it too.
DialogKavriFactorySettings::Wait DialogKavriFactorySettings::waitForSamples(const QString &title)
{
    Wait result = Wait::TimedOut;
    QEventLoop loop;
    QProgressDialog progress(tr("Reading ADC samples, please wait ..."), tr("Cancel"), 0, SamplesPerPoint, this);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::NonModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&] {
        result = Wait::TimedOut;
        loop.quit();
    });
    connect(&progress, &QProgressDialog::canceled, &loop, [&] {
        result = Wait::Cancelled;
        loop.quit();
    });
    connect(this, &QDialog::finished, &loop, [&] {
        result = Wait::Closed;
        loop.quit();
    });
    connect(this, &DialogKavriFactorySettings::samplesCounted, &loop, [&](int n) {
        progress.setValue(qMin(n, SamplesPerPoint));
        if (n >= SamplesPerPoint) {
            result = Wait::Done;
            loop.quit();
        }
    });
    m_averages.restart();
    progress.setValue(0);
    progress.show();
    m_sampleWait = &progress;
    limit.start(m_sampleWaitMs);
    loop.exec();
    m_sampleWait = nullptr;
    return result;
}

void DialogKavriFactorySettings::calibrate(int input)
{
    if (m_wizardRunning)
        return;
    m_wizardRunning = true;
    for (QPushButton *b : m_calibrate)
        b->setEnabled(false);
    const QString title = input == 0 ? tr("Sensor 1 calibration") : tr("Sensor 2 calibration");
    QString failure;
    bool closed = false;
    int a[2] = {0, 0};
    double u[2] = {0, 0};
    const QString adjust[2] = {tr("Setup calibration system.\nAdjust voltage to about 10mV"),
                               tr("Adjust voltage to about 60mV")};
    const QString ask[2] = {tr("Read voltage to sensor:"), tr("Adjust voltage to about 60mV, enter value you got:")};
    const double lo[2] = {5, 40};
    const double hi[2] = {20, 100};
    for (int point = 0; point < 2 && failure.isEmpty() && !closed; ++point) {
        if (QMessageBox::information(this, title, adjust[point], QMessageBox::Ok) != QMessageBox::Ok) {
            failure = tr("User canceled");
            break;
        }
        bool ok = false;
        u[point] = askHeldNumber(this, title, ask[point], m_firstGuess[point], lo[point], hi[point], 2, &ok);
        if (!ok) {
            failure = tr("User canceled");
            break;
        }
        switch (waitForSamples(title)) {
        case Wait::Done:
            a[point] = m_averages.average[input];
            break;
        case Wait::Cancelled:
            failure = tr("User canceled");
            break;
        case Wait::TimedOut:
            failure = sampleTimeoutText();
            break;
        case Wait::Closed:
            closed = true;
            break;
        }
    }
    if (!closed && failure.isEmpty()) {
        const AdcCalibration c = AdcCalibration::compute(a[0], a[1], u[0], u[1]);
        if (c.ok) {
            m_adc[input]->setValue(a[0]);
            m_mv[input]->setValue(u[0]);
            m_gain[input]->setValue(c.gain);
        } else {
            failure = c.error;
        }
    }
    // The dialog was closed meanwhile: its result stands, nothing more is shown.
    if (!closed && !failure.isEmpty())
        QMessageBox::critical(this, title, failure, QMessageBox::Ok);
    for (QPushButton *b : m_calibrate)
        b->setEnabled(true);
    m_wizardRunning = false;
}
