// The CAN settings dialogs through the main window's launchers against a
// simulated bus behind a DAXO adapter on a pseudo-terminal: one edit reaches
// its unit as one register write between level 3 and level 0 with a commit,
// nothing else changes; a unit that never answers the read gets nothing; the
// key calibration and the ADC wizard run on streamed samples, their modal
// boxes answered by the modal driver.
#include "app/mainwindow.h"
#include "can/messages/canmessage.h"
#include "widgets/sharedwidgets.h"
#include "cantools/settingsmath.h"
#include "cantools/ui/dialogkavrifactorysettings.h"
#include "cantools/ui/dialogkavriusersettings.h"
#include "cantools/ui/dialogq44mainsettings.h"
#include "cantools/ui/dialogq44usersettings.h"
#include "cantools/ui/dialogsnibusersettings.h"
#include "cantools/ui/kavriuserformview.h"
#include "support/app/settingsbus.h"
#include "support/can/simbus.h"
#include "support/can/simregisters.h"
#include "support/ui/modaldriver.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::ModalDriver;
using testsupport::onDialog;
using simregisters::bits;
using Regs = QMap<quint8, quint32>;

namespace {

constexpr int LongWait = 20000;

// Runs action once, on the event loop, as soon as cond holds. Modal-driver
// handlers must return at once; this is how they leave work for later.
// A condition that does not come within LongWait fails the test, and the
// action runs all the same so that the dialog it waits in closes: a test
// that waits for what never comes ends with a failure instead of hanging.
void whenTrue(QObject *owner, std::function<bool()> cond, std::function<void()> action)
{
    auto *t = new QTimer(owner);
    t->setInterval(10);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(t, &QTimer::timeout, owner, [t, cond, action, since] {
        const bool met = cond();
        if (!met && since->elapsed() < LongWait)
            return;
        t->stop();
        t->deleteLater();
        if (!met)
            QTest::qFail("the condition waited for did not come", __FILE__, __LINE__);
        action();
    });
    t->start();
}

ModalDriver::Handler answerDouble(double value)
{
    return [value](QWidget *w) {
        auto *in = qobject_cast<QDialog *>(w);
        auto *box = w->findChild<QDoubleSpinBox *>();
        if (!in || !box) {
            qWarning("expected a number dialog, got %s", qPrintable(w->windowTitle()));
            return;
        }
        box->setValue(value);
        in->accept();
    };
}

// The backpack's last register read: its gradient factor high, 0.75 on the
// simulated unit (0.7 until read).
bool gfHighRead(DialogKavriUserSettings *d)
{
    return qFuzzyCompare(d->form()->decimalBox(KavriUserForm::GfHigh)->value(), 0.75);
}

} // namespace

class TestCansettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void kavriSetpointWritesOneRegister();
    void writeOutlivesNextDialogsRead();
    void eachDialogWritesItsEdit_data();
    void eachDialogWritesItsEdit();
    void unansweredReadWritesNothing_data();
    void unansweredReadWritesNothing();
    void keyCalibrationAcceptsItself();
    void adcWizardOnStreamedSamples();
    void adcWizardWaitCancelled();
    void adcWizardWaitTimesOutOrCloses();
};

void TestCansettings::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive")));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/fw")));
}

void TestCansettings::init()
{
    QSettings().clear();
}

void TestCansettings::kavriSetpointWritesOneRegister()
{
    SettingsBus b;
    QVERIFY(b.start());
    SimUnit &u = b.unit(1);
    const Regs before = u.registers;
    ModalDriver driver;
    driver.then(onDialog<DialogKavriUserSettings>(
        [&](DialogKavriUserSettings *d) {
            QVERIFY(d->buhlmann());
            // The cache tells the dialog 200 ms after a burst of answers,
            // and a slow read comes in several bursts: the gradient factor is
            // read last, so once it shows, every box holds the unit's value.
            QVERIFY(waitUntil([&] { return d->notReadLabel()->isHidden() && gfHighRead(d); }, LongWait));
            // 130.7 bar shows as 130, untouched.
            QCOMPARE(d->form()->integerBox(KavriUserForm::O2MaxPressure)->value(), 130);
            d->form()->decimalBox(KavriUserForm::SetpointSurface)->setValue(0.6);
        },
        true));
    b.w->on_userKavriSetup();
    WAIT_COMPARE(u.commits, 1, LongWait);
    QVERIFY(waitUntil([&] { return !b.can().run_busy(); }, LongWait));
    QVERIFY(simregisters::onlyChanged(before, u.registers, {{2, 0x3F19999Au}}));
    QCOMPARE(u.levelHistory, (QList<int>{3, 0, 3, 0}));
    QCOMPARE(u.writeLog.size(), 1);
    QCOMPARE(u.writeLog.at(0).reg, 2);
    QCOMPARE(u.writeLog.at(0).value, 0x3F19999Au);
    QCOMPARE(u.writeLog.at(0).level, 3);
    QVERIFY(driver.unexpected.isEmpty());
}

// OK on one dialog and the next one opened at once: the next dialog's read
// waits for the write the user confirmed; both writes reach the unit, both
// are reported, and the first edit reads back.
void TestCansettings::writeOutlivesNextDialogsRead()
{
    SettingsBus b;
    QVERIFY(b.start());
    SimUnit &u = b.unit(1);
    QSignalSpy status(b.w->statusBar(), &QStatusBar::messageChanged);
    auto shown = [&](const QString &text) {
        for (const QList<QVariant> &args : status)
            if (args.at(0).toString() == text)
                return true;
        return false;
    };
    bool factoryFilled = false, readBack = false;
    ModalDriver driver;
    driver.then(onDialog<DialogKavriUserSettings>(
        [&](DialogKavriUserSettings *d) {
            QVERIFY(waitUntil([&] { return d->notReadLabel()->isHidden() && gfHighRead(d); }, LongWait));
            d->form()->decimalBox(KavriUserForm::SetpointSurface)->setValue(0.6);
        },
        true));
    driver.then(onDialog<DialogKavriFactorySettings>(
        [&](DialogKavriFactorySettings *d) {
            // The regulator is read last; the unit holds 0, the box starts at 0 too,
            // so the serial number tells that this read was answered.
            factoryFilled = waitUntil(
                [&] { return d->notReadLabel()->isHidden() && d->findChild<QLineEdit *>()->text() != "--"; }, LongWait);
            d->regulatorBox()->setValue(7);
        },
        true));
    driver.then(onDialog<DialogKavriUserSettings>(
        [&](DialogKavriUserSettings *d) {
            readBack = waitUntil(
                [&] {
                    return gfHighRead(d)
                           && qFuzzyCompare(d->form()->decimalBox(KavriUserForm::SetpointSurface)->value(), 0.6);
                },
                LongWait);
        },
        false));
    b.w->on_userKavriSetup();
    b.w->on_userKavriFactorySetup();
    QVERIFY(factoryFilled);
    QTRY_VERIFY_WITH_TIMEOUT(shown("KAVRI factory settings written"), LongWait);
    QVERIFY(shown("KAVRI settings written"));
    QCOMPARE(u.commits, 2);
    QCOMPARE(u.registers.value(2), bits(0.6f));
    QCOMPARE(u.registers.value(151), 7u);
    b.w->on_userKavriSetup();
    QVERIFY(readBack);
    QVERIFY(driver.unexpected.isEmpty());
}

using Launch = std::function<void(MainWindow &)>;
using Edit = std::function<void(QDialog *)>;
Q_DECLARE_METATYPE(Launch)
Q_DECLARE_METATYPE(Edit)

void TestCansettings::eachDialogWritesItsEdit_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<Launch>("launch");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Regs>("expected");
    QTest::newRow("kavri factory: regulator")
        << 1 << Launch([](MainWindow &w) { w.on_userKavriFactorySetup(); })
        << Edit([](QDialog *d) { static_cast<DialogKavriFactorySettings *>(d)->regulatorBox()->setValue(7); })
        << Regs{{151, 7}};
    QTest::newRow("q44 power: up ON")
        << 0x2B << Launch([](MainWindow &w) { w.on_userQ44Setup(); })
        << Edit([](QDialog *d) { static_cast<DialogQ44UserSettings *>(d)->box(16)->setValue(800); })
        << Regs{{16, 800}};
    // The zone of 330 minutes (shown as 6 h) is not rewritten.
    QTest::newRow("q44 main: backlight low")
        << 0x2C << Launch([](MainWindow &w) { w.on_userQ44MainSetup(); })
        << Edit([](QDialog *d) {
               auto *m = static_cast<DialogQ44MainSettings *>(d);
               QCOMPARE(static_cast<QSpinBox *>(m->box(10))->value(), 6);
               static_cast<QSpinBox *>(m->box(17))->setValue(25);
           })
        << Regs{{17, 25}};
    // 55.4 mV shows as 55 and 0.98 is exact at three decimals: only the edit.
    QTest::newRow("snib 2: signal")
        << 0x13 << Launch([](MainWindow &w) { w.on_userSnibSetup2(); })
        << Edit([](QDialog *d) { static_cast<DialogSnibUserSettings *>(d)->signalBox()->setValue(60); })
        << Regs{{15, bits(60.0f)}};
}

void TestCansettings::eachDialogWritesItsEdit()
{
    QFETCH(int, node);
    QFETCH(Launch, launch);
    QFETCH(Edit, edit);
    QFETCH(Regs, expected);
    SettingsBus b;
    QVERIFY(b.start());
    SimUnit &u = b.unit(uint8_t(node));
    const Regs before = u.registers;
    ModalDriver driver;
    driver.then(onDialog<QDialog>(
        [&](QDialog *d) {
            QVERIFY(waitUntil([&] { return !b.can().run_busy(); }, LongWait));
            QVERIFY(waitUntil([&] { return u.levelHistory.size() >= 2; }, LongWait));
            // The burst's update comes after the read's last answer.
            QVERIFY(waitUntil(
                [&] {
                    for (QLabel *l : d->findChildren<QLabel *>())
                        if (l->text() == RegisterEdits::notReadText())
                            return l->isHidden();
                    return false;
                },
                LongWait));
            edit(d);
        },
        true));
    launch(*b.w);
    WAIT_COMPARE(u.commits, 1, LongWait);
    QVERIFY(waitUntil([&] { return !b.can().run_busy(); }, LongWait));
    QVERIFY(simregisters::onlyChanged(before, u.registers, expected));
    QCOMPARE(u.levelHistory, (QList<int>{3, 0, 3, 0}));
    QCOMPARE(u.writeLog.size(), expected.size());
    for (const SimUnit::RegisterWrite &wr : qAsConst(u.writeLog))
        QCOMPARE(wr.level, 3);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestCansettings::unansweredReadWritesNothing_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<Launch>("launch");
    QTest::newRow("kavri user") << 1 << Launch([](MainWindow &w) { w.on_userKavriSetup(); });
    QTest::newRow("kavri factory") << 1 << Launch([](MainWindow &w) { w.on_userKavriFactorySetup(); });
    QTest::newRow("q44 power") << 0x2B << Launch([](MainWindow &w) { w.on_userQ44Setup(); });
    QTest::newRow("q44 main") << 0x2C << Launch([](MainWindow &w) { w.on_userQ44MainSetup(); });
    QTest::newRow("snib 0") << 0x11 << Launch([](MainWindow &w) { w.on_userSnibSetup0(); });
}

// OK at once while the unit has not answered: the dialog says so and
// nothing reaches the unit, not even the boxes' initial values (for the
// power board: no serial number 0).
void TestCansettings::unansweredReadWritesNothing()
{
    QFETCH(int, node);
    QFETCH(Launch, launch);
    SettingsBus b;
    QVERIFY(b.start());
    SimUnit &u = b.unit(uint8_t(node));
    u.dropRegisterReplies = -1;
    bool told = false;
    ModalDriver driver;
    driver.then(onDialog<QDialog>(
        [&](QDialog *d) {
            for (QLabel *l : d->findChildren<QLabel *>())
                if (l->text() == RegisterEdits::notReadText())
                    told = !l->isHidden();
            for (QSpinBox *s : d->findChildren<QSpinBox *>())
                s->setValue(s->maximum());
        },
        true));
    launch(*b.w);
    QVERIFY(told);
    // A write job would still be running: the launcher starts it before it returns.
    QCOMPARE(int(b.can().run_command()), int(CMD_STOP));
    QVERIFY(u.writeLog.isEmpty());
    QCOMPARE(u.commits, 0);
    QVERIFY(driver.unexpected.isEmpty());
}

void TestCansettings::keyCalibrationAcceptsItself()
{
    SettingsBus b;
    QVERIFY(b.start());
    SimUnit &u = b.unit(0x2B);
    const Regs before = u.registers;
    ScriptedStream keys(b.bus.peer, 0x2B, 0x720, 20);
    const int rest = 2000;
    keys.append(ScriptedStream::keySamples(rest, rest), 20);
    keys.append(ScriptedStream::keySamples(600, rest), 60);  // up pressed
    keys.append(ScriptedStream::keySamples(rest, rest), 20);
    keys.append(ScriptedStream::keySamples(rest, 750), 60);  // down pressed
    keys.append(ScriptedStream::keySamples(rest, rest), 20);
    keys.repeatLast = false;
    ModalDriver driver;
    DialogQ44UserSettings *settings = nullptr;
    driver.then([&](QWidget *w) {
        settings = qobject_cast<DialogQ44UserSettings *>(w);
        QVERIFY(settings);
        whenTrue(&driver, [&] { return settings->notReadLabel()->isHidden() && !b.can().run_busy(); },
                 [&] { emit settings->calibrateButton()->pressed(); });
    });
    QString upText;
    driver.then([&](QWidget *w) {
        auto *cal = qobject_cast<DialogQ44calibrationKey *>(w);
        QVERIFY2(cal, qPrintable(testsupport::modalText(w)));
        keys.start();
        whenTrue(&driver, [&] { return keys.done(); },
                 [&, cal] {
                     upText = cal->upField()->text();
                     cal->accept();
                 });
    });
    b.w->on_userQ44Setup();
    QVERIFY(settings);
    QCOMPARE(upText, QStringLiteral("2000"));
    WAIT_COMPARE(u.commits, 1, LongWait);
    QVERIFY(waitUntil([&] { return !b.can().run_busy(); }, LongWait));
    QVERIFY(simregisters::onlyChanged(before, u.registers, {{16, 800}, {17, 900}, {18, 950}, {19, 1050}}));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestCansettings::adcWizardOnStreamedSamples()
{
    SettingsBus b;
    QVERIFY(b.start());
    SimUnit &u = b.unit(1);
    const Regs before = u.registers;
    ScriptedStream adc(b.bus.peer, 1, 21, 20);
    adc.append(ScriptedStream::adcSamples(800, 1234));
    adc.start();
    ModalDriver driver;
    driver.then([&](QWidget *w) {
        auto *d = qobject_cast<DialogKavriFactorySettings *>(w);
        QVERIFY(d);
        whenTrue(&driver, [&, d] { return d->notReadLabel()->isHidden() && !b.can().run_busy(); },
                 [d] { d->calibrateButton(0)->click(); });
        // The result only changes the form; OK sends it.
        whenTrue(&driver, [d] { return d->gainBox(0)->value() == 0.015625; }, [d] { d->accept(); });
    });
    driver.then(testsupport::clickButton(QMessageBox::Ok)); // about 10 mV
    driver.then(answerDouble(10.0));
    // Frames of the first level still on their way when the source changes
    // would count toward the second point, and its gain would be another:
    // the box is answered once the dialog had a frame of the new level,
    // which comes after all of the old.
    CanMessage *samples = b.can().storedMessage(21);
    QVERIFY(samples);
    bool newLevel = false;
    connect(samples, &CanMessage::sig_update_msg, &driver, [&newLevel](const CanMessage *m) {
        newLevel = newLevel || QByteArray(reinterpret_cast<const char *>(m->data()), 8)
                                   == ScriptedStream::adcSamples(4000, 1234);
    });
    driver.then([&](QWidget *w) { // about 60 mV
        adc.replace(ScriptedStream::adcSamples(4000, 1234));
        whenTrue(&driver, [&newLevel] { return newLevel; }, [w] { testsupport::clickButton(QMessageBox::Ok)(w); });
    });
    driver.then(answerDouble(60.0));
    b.w->on_userKavriFactorySetup();
    WAIT_COMPARE(u.commits, 1, LongWait);
    QVERIFY(waitUntil([&] { return !b.can().run_busy(); }, LongWait));
    QVERIFY(simregisters::onlyChanged(before, u.registers, {{101, 800}, {102, bits(10.0f)}, {103, bits(0.015625f)}}));
    QCOMPARE(driver.seen.size(), 5);
    QVERIFY(driver.seen.at(1).endsWith(QStringLiteral("Adjust voltage to about 10mV")));
    QVERIFY(driver.unexpected.isEmpty());
}

void TestCansettings::adcWizardWaitCancelled()
{
    SettingsBus b;
    QVERIFY(b.start());
    SimUnit &u = b.unit(1);
    ModalDriver driver;
    DialogKavriFactorySettings *factory = nullptr;
    driver.then([&](QWidget *w) {
        factory = qobject_cast<DialogKavriFactorySettings *>(w);
        QVERIFY(factory);
        whenTrue(&driver, [&] { return factory->notReadLabel()->isHidden(); },
                 [&] { factory->calibrateButton(1)->click(); });
    });
    driver.then(testsupport::clickButton(QMessageBox::Ok));
    driver.then([&](QWidget *w) {
        answerDouble(10.0)(w);
        // No frames of message 21 arrive: the user gives up waiting.
        whenTrue(&driver, [&] { return factory->sampleWait() && factory->sampleWait()->isVisible(); },
                 [&] {
                     for (QPushButton *c : factory->sampleWait()->findChildren<QPushButton *>())
                         c->click();
                 });
    });
    driver.then([&](QWidget *w) {
        QCOMPARE(testsupport::modalText(w), QStringLiteral("User canceled"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Sensor 2 calibration"));
        testsupport::clickButton(QMessageBox::Ok)(w);
        QTimer::singleShot(0, factory, [&] {
            QVERIFY(factory->calibrateButton(1)->isEnabled());
            QCOMPARE(factory->adcBox(1)->value(), 790);
            factory->accept();
        });
    });
    b.w->on_userKavriFactorySetup();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(int(b.can().run_command()), int(CMD_STOP));
    QVERIFY(u.writeLog.isEmpty());
    QVERIFY(driver.unexpected.isEmpty());
}

// Without a bus: the wait gives up with its text, and closing the dialog
// while it waits ends the wizard without another box.
void TestCansettings::adcWizardWaitTimesOutOrCloses()
{
    ModalDriver driver;
    {
        DialogKavriFactorySettings d(nullptr, nullptr, QStringLiteral("KAVRI"), true, false);
        d.setSampleWaitMs(300);
        d.show();
        driver.then(testsupport::clickButton(QMessageBox::Ok));
        driver.then(answerDouble(10.0));
        driver.then([&](QWidget *w) {
            QCOMPARE(testsupport::modalText(w), DialogKavriFactorySettings::sampleTimeoutText());
            testsupport::clickButton(QMessageBox::Ok)(w);
        });
        QTimer::singleShot(0, &d, [&] { d.calibrateButton(0)->click(); });
        QVERIFY(waitUntil([&] { return driver.pending() == 0 && d.calibrateButton(0)->isEnabled(); }, LongWait));
        QCOMPARE(d.gainBox(0)->value(), 0.0125);
    }
    {
        DialogKavriFactorySettings d(nullptr, nullptr, QStringLiteral("KAVRI"), true, false);
        d.show();
        driver.then(testsupport::clickButton(QMessageBox::Ok));
        driver.then([&](QWidget *w) {
            answerDouble(10.0)(w);
            whenTrue(&driver, [&] { return d.sampleWait() != nullptr; }, [&] { d.reject(); });
        });
        bool returned = false;
        QTimer::singleShot(0, &d, [&] {
            d.calibrateButton(0)->click();
            returned = true;
        });
        QVERIFY(waitUntil([&] { return returned; }, LongWait));
        QVERIFY(!d.sampleWait());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(d.calibrateButton(0)->isEnabled());
    }
    QVERIFY(driver.unexpected.isEmpty());
}

QTEST_MAIN(TestCansettings)
#include "tst_cansettings.moc"
