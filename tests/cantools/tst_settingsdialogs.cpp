// The five CAN settings dialogs offscreen, fed with register caches the way
// the launcher does (the cache as it stood, then the read's burst): what they
// show, that OK without edits writes nothing even for values the widgets can
// not show exactly, what an edit writes, that nothing is written before the
// unit answered, and the wait box.
#include "can/registers/canq44mainregisters.h"
#include "can/registers/canq44registers.h"
#include "can/registers/cansnibregister.h"
#include "can/registers/canzvkfactoryregister.h"
#include "can/registers/canzvkregister.h"
#include "cantools/settingsmath.h"
#include "cantools/ui/dialogkavrifactorysettings.h"
#include "cantools/ui/dialogkavriusersettings.h"
#include "cantools/ui/dialogq44mainsettings.h"
#include "cantools/ui/dialogq44usersettings.h"
#include "cantools/ui/dialogsnibusersettings.h"
#include "cantools/ui/kavriuserformview.h"
#include "widgets/sharedwidgets.h"
#include "core/datetime2000.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <functional>

using settingsmath::bitsFromFloat;
using Changes = QMap<quint32, quint32>;

namespace {

// Hands the cache over as the launcher does: once before the read (with a
// parsed flag left from an earlier read), then, when answered, as the
// read's burst.
template <class D, class C>
void handOver(D &d, C &cache, bool answered)
{
    cache.m_parsed = 1;
    d.valueUpdateTriggered(&cache);
    if (answered)
        d.valueUpdateTriggered(&cache);
}

// One dialog under test: builds it from a filled cache, edits it, presses OK.
struct Case
{
    std::function<Changes(bool answered, bool edit)> run;
};

Changes kavriUser(bool answered, bool edit)
{
    CanZvkRegister c(nullptr, 1);
    c.m_o2tank_max_pressure.set(130.7f);
    c.m_o2tank_o2_fraction.set(0.985f);
    c.m_setpoint_surface.set(0.55f);
    c.m_gf_low.set(0.455f);
    DialogKavriUserSettings d(nullptr, nullptr, QStringLiteral("KAVRI"), true, true, false);
    handOver(d, c, answered);
    if (edit)
        d.form()->decimalBox(KavriUserForm::SetpointSurface)->setValue(0.7);
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    return d.changedRegisters();
}

Changes kavriFactory(bool answered, bool edit)
{
    CanZvkFactoryRegister c(nullptr, 1);
    c.m_id.set(0x1A2B);
    c.m_service_date.set(0);
    c.m_adc1_mv.set(10.255f);
    c.m_adc2_gain.set(0.0123456f);
    c.m_adc1_value.set(5000);
    DialogKavriFactorySettings d(nullptr, nullptr, QStringLiteral("KAVRI"), true, false);
    handOver(d, c, answered);
    if (edit)
        d.regulatorBox()->setValue(5);
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    return d.changedRegisters();
}

Changes q44Power(bool answered, bool edit)
{
    CanQ44Registers c(nullptr);
    c.m_serial.set(70000); // beyond the box
    c.m_key_up_on.set(20000);
    DialogQ44UserSettings d(nullptr, nullptr, true, false);
    handOver(d, c, answered);
    if (edit)
        d.box(18)->setValue(900);
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    return d.changedRegisters();
}

Changes q44Main(bool answered, bool edit)
{
    CanQ44MainRegisters c(nullptr);
    c.set_defaults();
    c.m_timezone.set(330);
    c.m_dil1_available.set(1);
    c.m_dil1_o2_frac.set(bitsFromFloat(0.205f));
    c.m_dil1_fo2_alarm.set(bitsFromFloat(0.405f));
    c.m_dim_timeout.set(0xFFFFFFF0u);
    DialogQ44MainSettings d(nullptr, nullptr);
    handOver(d, c, answered);
    if (edit)
        static_cast<QSpinBox *>(d.box(10))->setValue(-5);
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    return d.changedRegisters();
}

Changes snib(bool answered, bool edit)
{
    CanSnibRegister c;
    c.m_cal_o2_fraction.set(0.98f);
    c.m_cal_mv.set(55.4f);
    DialogSnibUserSettings d(2, nullptr, nullptr, true, false);
    handOver(d, c, answered);
    if (edit)
        d.signalBox()->setValue(60);
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    return d.changedRegisters();
}

} // namespace

class TestSettingsdialogs : public QObject
{
    Q_OBJECT

private slots:
    void okWritesOnlyEdits_data();
    void okWritesOnlyEdits();
    void kavriUserForm();
    void kavriFactoryTexts();
    void q44MainConversions();
    void q44MainDiluentAvailability();
    void q44PowerPlainMode();
    void snibChangeTest();
    void waitBoxAndLateBurst();
};

void TestSettingsdialogs::okWritesOnlyEdits_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<Changes>("expected");
    const char *names[] = {"kavri user", "kavri factory", "q44 power", "q44 main", "snib"};
    const Changes edits[] = {{{2, 0x3F333333u}}, {{151, 5u}}, {{18, 900u}}, {{10, 0xFFFFFED4u}}, {{15, bitsFromFloat(60.0f)}}};
    for (int i = 0; i < 5; ++i) {
        QTest::newRow(qPrintable(QString::fromLatin1(names[i]) + ": untouched")) << i << true << false << Changes();
        QTest::newRow(qPrintable(QString::fromLatin1(names[i]) + ": one edit")) << i << true << true << edits[i];
        QTest::newRow(qPrintable(QString::fromLatin1(names[i]) + ": not read, edited")) << i << false << true << Changes();
        QTest::newRow(qPrintable(QString::fromLatin1(names[i]) + ": not read")) << i << false << false << Changes();
    }
}

void TestSettingsdialogs::okWritesOnlyEdits()
{
    QFETCH(int, dialog);
    QFETCH(bool, answered);
    QFETCH(bool, edit);
    QFETCH(Changes, expected);
    const std::function<Changes(bool, bool)> runs[] = {kavriUser, kavriFactory, q44Power, q44Main, snib};
    QCOMPARE(runs[dialog](answered, edit), expected);
}

void TestSettingsdialogs::kavriUserForm()
{
    CanZvkRegister c(nullptr, 0x33);
    c.m_o2tank_max_pressure.set(130.7f);
    DialogKavriUserSettings d(nullptr, nullptr, QStringLiteral("ZVK2"), false, false, false);
    QCOMPARE(d.windowTitle(), QStringLiteral("Dorvanik - ZVK2 settings"));
    QVERIFY(!d.form()->group(KavriUserForm::GroupBuhlmann));
    QLabel *heading = d.findChildren<QLabel *>().first();
    QCOMPARE(heading->text(), QStringLiteral("<b>ZVK2 user settings</b>"));
    handOver(d, c, true);
    QCOMPARE(d.form()->integerBox(KavriUserForm::O2MaxPressure)->value(), 130);
    QVERIFY(d.notReadLabel()->isHidden());
    // The defaults only change the form; EU checks the first three display boxes.
    for (QAbstractButton *b : d.buttonBox()->buttons())
        if (b->text() == QStringLiteral("Set to default US"))
            b->click();
    QVERIFY(!d.form()->checkBox(KavriUserForm::DisplayCelsius)->isChecked());
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // US units clear register 14; the pressure was already shown as 130.
    QCOMPARE(d.changedRegisters(), (Changes{{14, 0u}}));

    DialogKavriUserSettings enhanced(nullptr, nullptr, QStringLiteral("KAVRI"), true, true, false);
    QVERIFY(enhanced.form()->group(KavriUserForm::GroupBuhlmann));
    QVERIFY(enhanced.findChildren<QLabel *>().first()->text().endsWith(
        QStringLiteral("unless you know what you are doing.")));
}

void TestSettingsdialogs::kavriFactoryTexts()
{
    CanZvkFactoryRegister c(nullptr, 1);
    c.m_id.set(0x1A2B);
    c.m_service_date.set(0);
    DialogKavriFactorySettings d(nullptr, nullptr, QStringLiteral("KAVRI"), false, false);
    QCOMPARE(d.serialField()->text(), QStringLiteral("--"));
    handOver(d, c, true);
    QCOMPARE(d.serialField()->text(), QStringLiteral("1A2B"));
    QCOMPARE(d.dateField()->text(), settingsmath::serviceDateText(0));
    // The same number in lower case is no change; a serial that does not
    // parse is left out, never written as 0.
    d.serialField()->setText(QStringLiteral("1a2b"));
    d.accept();
    QCOMPARE(d.changedRegisters(), Changes());

    DialogKavriFactorySettings e(nullptr, nullptr, QStringLiteral("KAVRI"), false, false);
    handOver(e, c, true);
    e.serialField()->setText(QStringLiteral("not hex"));
    const quint32 before = DateTime2000::nowSeconds();
    for (QPushButton *b : e.findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Set Service Date"))
            b->click();
    e.accept();
    const Changes changed = e.changedRegisters();
    QCOMPARE(changed.keys(), QList<quint32>{113});
    QVERIFY(changed.value(113) >= before && changed.value(113) <= DateTime2000::nowSeconds() + 1);

    // Before the values arrive the fields hold "--": nothing becomes 0 or a far date.
    CanZvkFactoryRegister empty(nullptr, 1);
    empty.clear_all();
    empty.m_adc1_value.set(800);
    DialogKavriFactorySettings f(nullptr, nullptr, QStringLiteral("KAVRI"), false, false);
    handOver(f, empty, true);
    f.adcBox(0)->setValue(900);
    f.accept();
    QCOMPARE(f.changedRegisters(), (Changes{{101, 900u}}));
}

void TestSettingsdialogs::q44MainConversions()
{
    struct Row
    {
        qint32 minutes;
        int shownHours;
        int setHours;
        quint32 stored;
    };
    for (const Row &r : {Row{60, 1, 1, 0}, Row{-300, -5, -5, 0}, Row{90, 2, 2, 0}, Row{-90, -1, -1, 0},
                         Row{330, 6, -5, 0xFFFFFED4u}, Row{60, 1, -14, 0xFFFFFCB8u}}) {
        CanQ44MainRegisters c(nullptr);
        c.set_defaults();
        c.m_timezone.set(quint32(r.minutes));
        c.m_dil1_available.set(1);
        c.m_dil1_o2_frac.set(bitsFromFloat(0.21f));
        c.m_dil1_fo2_alarm.set(bitsFromFloat(0.4f));
        c.m_serial.set(123456);
        DialogQ44MainSettings d(nullptr, nullptr);
        handOver(d, c, true);
        auto *tz = static_cast<QSpinBox *>(d.box(10));
        QCOMPARE(tz->value(), r.shownHours);
        QCOMPARE(d.serialField()->text(), QStringLiteral("123456"));
        QCOMPARE(static_cast<QSpinBox *>(d.box(124))->value(), 21);
        QCOMPARE(static_cast<QDoubleSpinBox *>(d.box(127))->text(), QStringLiteral("0.40"));
        tz->setValue(r.setHours);
        static_cast<QSpinBox *>(d.box(124))->setValue(32);
        d.accept();
        Changes expected{{124, 0x3EA3D70Au}};
        if (r.stored)
            expected.insert(10, r.stored);
        QCOMPARE(d.changedRegisters(), expected);
    }
}

void TestSettingsdialogs::q44MainDiluentAvailability()
{
    for (quint32 available : {0u, 1u, 2u}) {
        CanQ44MainRegisters c(nullptr);
        c.set_defaults();
        if (available != 2)
            c.m_dil1_available.set(available);
        c.m_dil2_available.set(1);
        DialogQ44MainSettings d(nullptr, nullptr);
        handOver(d, c, true);
        for (quint32 reg : {121u, 124u, 125u, 127u}) {
            QCOMPARE(d.box(reg)->isEnabled(), available == 1);
            QVERIFY(d.box(reg + 10)->isEnabled());
        }
    }
}

void TestSettingsdialogs::q44PowerPlainMode()
{
    CanQ44Registers c(nullptr);
    DialogQ44UserSettings d(nullptr, nullptr, false, false);
    QCOMPARE(d.windowTitle(), QStringLiteral("Dorvanik - Q44 settings"));
    QVERIFY(d.box(0)->isReadOnly());
    QVERIFY(d.box(16)->isHidden());
    QCOMPARE(d.box(8)->value(), 8000);
    handOver(d, c, true);
    // The calibration still sets the hidden thresholds, which OK writes.
    d.upKey().minimum.set(700);
    d.upKey().maximum.set(3000);
    QVERIFY(d.evaluateNewKeys());
    d.accept();
    QCOMPARE(d.changedRegisters(), (Changes{{16, 900u}, {17, 1000u}}));
}

void TestSettingsdialogs::snibChangeTest()
{
    CanSnibRegister c;
    c.m_cal_o2_fraction.set(0.985f);
    c.m_cal_mv.set(55.4f);
    DialogSnibUserSettings d(3, nullptr, nullptr, false, false);
    QCOMPARE(d.windowTitle(), QStringLiteral("Dorvanik - SNIB 3 settings"));
    QVERIFY(d.fractionBox()->isReadOnly());
    QCOMPARE(d.fractionBox()->value(), 0.99);
    handOver(d, c, true);
    QCOMPARE(d.fractionBox()->text(), QStringLiteral("0.99"));
    QCOMPARE(d.signalBox()->text(), QStringLiteral("55"));
    d.accept();
    // 0.985 compared at three decimals differs from the shown 0.99; 55.4 at
    // none equals 55.
    QCOMPARE(d.changedRegisters(), (Changes{{14, bitsFromFloat(0.99f)}}));
}

void TestSettingsdialogs::waitBoxAndLateBurst()
{
    CanSnibRegister c;
    c.m_cal_o2_fraction.set(0.5f);
    c.m_cal_mv.set(40.0f);
    DialogSnibUserSettings d(0, nullptr, nullptr, true, true);
    d.show();
    QTRY_VERIFY_WITH_TIMEOUT(d.waitBox() && d.waitBox()->isVisible(), 10000);
    QCOMPARE(d.waitBox()->text(), QStringLiteral("Reading settings, please wait ..."));
    QCOMPARE(d.waitBox()->windowTitle(), QStringLiteral("Loading ..."));
    QVERIFY(d.notReadLabel()->isVisible());
    handOver(d, c, true);
    QVERIFY(!d.waitBox());
    QVERIFY(!d.notReadLabel()->isVisible());
    // A late burst overwrites the unsaved edit.
    d.signalBox()->setValue(80);
    d.valueUpdateTriggered(&c);
    QCOMPARE(d.signalBox()->value(), 40.0);
    d.accept();
    QCOMPARE(d.changedRegisters(), Changes());
}

QTEST_MAIN(TestSettingsdialogs)
#include "tst_settingsdialogs.moc"
