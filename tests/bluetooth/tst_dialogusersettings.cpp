// The Bluetooth KAVRI settings dialog offscreen: its frame, the gradient-
// factor group by the unit's bits, and what OK leaves in the record.
#include "bluetooth/ui/dialogusersettings.h"
#include "cantools/kavriuserform.h"
#include "cantools/ui/kavriuserformview.h"
#include "support/ui/modaldriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using K = KavriUserForm;
using testsupport::ModalDriver;
using testsupport::onDialog;

namespace {
UnitSettingsRecord unitRecord()
{
    UnitSettingsRecord r;
    for (unsigned reg = 0; reg <= UnitSettingsRecord::LastRegister; ++reg)
        r.setRaw(reg, 0);
    r.m_o2_max_pressure.set(130.7f, 1, 0);
    r.m_o2_fraction.set(0.99f, 1, 0);
    r.m_setpoint_surface.set(0.7f, 1, 0);
    r.m_setpoint_depth.set(1.3f, 1, 0);
    r.m_gf_low.set(0.3f, 1, 0);
    r.m_gf_high.set(0.85f, 1, 0);
    r.m_display_bits.set(0x12); // bit 4 is not the form's
    return r;
}

// Runs exec with act on the open dialog; true accepts.
int run(DialogUserSettings &d, std::function<void(DialogUserSettings *)> act, bool accept)
{
    ModalDriver driver;
    driver.then(onDialog<DialogUserSettings>(act, accept));
    return d.exec();
}
} // namespace

class TestDialogusersettings : public QObject
{
    Q_OBJECT
private slots:
    void frameAndGradientFactorGroup_data();
    void frameAndGradientFactorGroup();
    void okKeepsOnlyEdits();
    void defaultsAndPresets();
    void cancelKeepsRecord();
};

void TestDialogusersettings::frameAndGradientFactorGroup_data()
{
    QTest::addColumn<quint32>("gfBits");
    QTest::addColumn<bool>("shown");
    QTest::newRow("5") << 5u << true;
    QTest::newRow("7") << 7u << true;
    QTest::newRow("0xFD") << 0xFDu << true;
    QTest::newRow("1") << 1u << false;
    QTest::newRow("4") << 4u << false;
    QTest::newRow("0") << 0u << false;
}

void TestDialogusersettings::frameAndGradientFactorGroup()
{
    QFETCH(quint32, gfBits);
    QFETCH(bool, shown);
    DialogUserSettings d(nullptr, false, gfBits);
    QCOMPARE(d.windowTitle(), QStringLiteral("Dorvanik - KAVRI settings"));
    QCOMPARE(d.m_gradientFactors, shown);
    QCOMPARE(d.form()->group(K::GroupBuhlmann) != nullptr, shown);
    QCOMPARE(d.findChildren<QGroupBox *>().size(), shown ? 8 : 7);
    QCOMPARE(d.defaultUsButton()->text(), QStringLiteral("Set to default US"));
    QCOMPARE(d.defaultEuButton()->text(), QStringLiteral("Set to default EU"));
    auto *buttons = d.findChild<QDialogButtonBox *>();
    QVERIFY(buttons->button(QDialogButtonBox::Ok) && buttons->button(QDialogButtonBox::Cancel));

    // Without the group, OK leaves the unit's gradient factors alone.
    d.m_record = unitRecord();
    QCOMPARE(run(d, [](DialogUserSettings *dlg) { dlg->form()->integerBox(K::Rmv)->setValue(20); }, true),
             int(QDialog::Accepted));
    QCOMPARE(d.m_record.m_gf_low.valid != 0, false);
    QVERIFY(d.m_record.m_rmv.valid && d.m_record.m_rmv.changed);
    QCOMPARE(d.m_record.m_rmv.value, 20.0f);
}

void TestDialogusersettings::okKeepsOnlyEdits()
{
    DialogUserSettings d(nullptr, true, 5);
    d.m_record = unitRecord();
    run(d, [](DialogUserSettings *dlg) {
        QCOMPARE(dlg->form()->integerBox(K::O2MaxPressure)->value(), 130);
        QCOMPARE(dlg->form()->decimalBox(K::O2Fraction)->value(), 99.0);
        QCOMPARE(dlg->form()->decimalBox(K::SetpointSurface)->value(), 0.7);
        QVERIFY(dlg->form()->checkBox(K::DisplayMeter)->isChecked());
    }, true);
    // Untouched: nothing to write, 130.7 is not rewritten as 130.
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f)
        QVERIFY2(!d.m_record.isFieldValid(f), qPrintable(QString::number(f)));

    DialogUserSettings e(nullptr, true, 5); // the driver answers each dialog once
    e.m_record = unitRecord();
    run(e, [](DialogUserSettings *dlg) {
        dlg->form()->integerBox(K::O2MaxPressure)->setValue(150);
        dlg->form()->checkBox(K::DisplayCelsius)->setChecked(true);
        dlg->form()->decimalBox(K::DilO2Fraction)->setValue(32);
    }, true);
    QList<unsigned> valid;
    for (unsigned f = 0; f < UnitSettingsRecord::FieldCount; ++f)
        if (e.m_record.isFieldValid(f))
            valid << f;
    QCOMPARE(valid, (QList<unsigned>{0, 6, 16}));
    QCOMPARE(e.m_record.m_o2_max_pressure.value, 150.0f);
    QCOMPARE(e.m_record.m_dil_o2_fraction.value, 0.32f);
    // The display register holds the form's four bits only.
    QCOMPARE(e.m_record.m_display_bits.value, 0x3u);
    QVERIFY(e.m_record.m_display_bits.changed);
}

void TestDialogusersettings::defaultsAndPresets()
{
    DialogUserSettings d(nullptr, false, 7);
    d.m_record = unitRecord();
    run(d, [](DialogUserSettings *dlg) {
        KavriUserFormView *f = dlg->form();
        QTest::mouseClick(dlg->defaultEuButton(), Qt::LeftButton);
        for (int row : {K::DisplayCelsius, K::DisplayMeter, K::DisplayPoint})
            QVERIFY(f->checkBox(row)->isChecked());
        QVERIFY(!f->checkBox(K::DisplayHighRes)->isChecked());
        QCOMPARE(f->integerBox(K::O2MaxPressure)->value(), 130);
        QCOMPARE(f->decimalBox(K::SetpointDepth)->value(), 1.2);
        QTest::mouseClick(dlg->defaultUsButton(), Qt::LeftButton);
        for (int row : {K::DisplayCelsius, K::DisplayMeter, K::DisplayPoint})
            QVERIFY(!f->checkBox(row)->isChecked());
        // The "Low" preset: the high box keeps its range.
        f->presetBox()->setCurrentIndex(4);
        QCOMPARE(f->decimalBox(K::GfLow)->value(), 0.45);
        QCOMPARE(f->decimalBox(K::GfHigh)->value(), 0.90);
        QCOMPARE(f->presetBox()->itemText(1), QStringLiteral("0.40/0.70 Default"));
    }, true);
    QVERIFY(d.m_record.m_gf_low.valid && d.m_record.m_gf_high.valid);
    QCOMPARE(d.m_record.m_gf_low.value, 0.45f);
    QCOMPARE(d.m_record.m_gf_high.value, 0.9f);
}

void TestDialogusersettings::cancelKeepsRecord()
{
    DialogUserSettings d(nullptr, false, 5);
    d.m_record = unitRecord();
    QCOMPARE(run(d, [](DialogUserSettings *dlg) { dlg->form()->integerBox(K::O2MaxPressure)->setValue(150); }, false),
             int(QDialog::Rejected));
    QCOMPARE(d.m_record.m_o2_max_pressure.value, 130.7f);
    QVERIFY(d.m_record.m_o2_max_pressure.valid && !d.m_record.m_o2_max_pressure.changed);
}

QTEST_MAIN(TestDialogusersettings)
#include "tst_dialogusersettings.moc"
