// The Kavri user form's widgets offscreen: every box shows what the model
// says (Qt's own spin boxes print the values), edits typed into the boxes
// reach the model and its limits move the other boxes, and the preset box.
#include "can/registers/canzvkregister.h"
#include "cantools/ui/kavriuserformview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSpinBox>
#include <QtTest>

using K = KavriUserForm;

class TestKavriuserformview : public QObject
{
    Q_OBJECT

private slots:
    void widgetsShowTheModel();
    void typedEditsFollowTheLimits();
    void typingKeepsTheKeys();
    void withoutGradientFactors();
};

void TestKavriuserformview::widgetsShowTheModel()
{
    QWidget host;
    KavriUserFormView view(true, &host);
    CanZvkRegister c(nullptr, 1);
    c.set_defaults(true);
    c.m_o2tank_max_pressure.set(130.7f);
    c.m_o2tank_o2_fraction.set(0.985f);
    c.m_counterlung_volume.set(6.26f);
    c.m_setpoint_surface.set(0.55f);
    c.m_gf_low.set(0.455f);
    c.m_gf_high.set(0.7f);
    c.m_display_flags.set(0x5);
    view.load(KavriUserRecords::of(c));
    for (int r = 0; r < K::RowCount; ++r) {
        QWidget *w = view.widget(r);
        QVERIFY(w);
        if (auto *d = view.decimalBox(r)) {
            QCOMPARE(d->cleanText(), view.model().text(r));
            QCOMPARE(d->value(), view.model().value(r));
            QCOMPARE(d->minimumWidth(), 90);
        } else if (auto *i = view.integerBox(r)) {
            QCOMPARE(i->cleanText(), view.model().text(r));
        } else {
            QCOMPARE(view.checkBox(r)->isChecked(), view.model().checked(r));
        }
    }
    QCOMPARE(view.integerBox(K::O2MaxPressure)->text(), QStringLiteral("130 bar"));
    QCOMPARE(view.decimalBox(K::O2Fraction)->text(), QStringLiteral("98.5 %"));
    QVERIFY(view.checkBox(K::DisplayPoint)->isChecked() && !view.checkBox(K::DisplayMeter)->isChecked());
    QCOMPARE(view.group(K::GroupO2)->title(), QStringLiteral("O2 tank - onboard"));
    QCOMPARE(view.decimalBox(K::SetpointSurface)->toolTip(), QStringLiteral("Set the set-point to be used at surface."));
    QVERIFY(view.model().changedRegisters().isEmpty());
}

void TestKavriuserformview::typedEditsFollowTheLimits()
{
    QWidget host;
    KavriUserFormView view(true, &host);
    host.show();
    QDoubleSpinBox *surface = view.decimalBox(K::SetpointSurface);
    QDoubleSpinBox *depth = view.decimalBox(K::SetpointDepth);
    surface->setValue(0.9);
    QCOMPARE(view.model().value(K::SetpointSurface), 0.9);
    QCOMPARE(depth->minimum(), 0.9);
    depth->setValue(0.6);
    QCOMPARE(depth->value(), 0.9);

    // GF low typed above GF High pushes it.
    QDoubleSpinBox *low = view.decimalBox(K::GfLow);
    QDoubleSpinBox *high = view.decimalBox(K::GfHigh);
    high->setValue(0.4);
    low->selectAll();
    QTest::keyClicks(low, "0.50");
    QCOMPARE(low->value(), 0.5);
    QCOMPARE(high->value(), 0.5);
    // The "Low" preset is held by the box's range, without pushing.
    view.presetBox()->setCurrentIndex(4);
    QCOMPARE(low->value(), 0.45);
    QCOMPARE(high->value(), 0.9);
    QCOMPARE(view.model().value(K::GfHigh), 0.9);

    QSpinBox *tts = view.integerBox(K::MaxTts);
    tts->selectAll();
    QTest::keyClicks(tts, "45");
    QCOMPARE(view.model().value(K::MaxTts), 45.0);
    view.checkBox(K::DecoEnable)->click();
    QVERIFY(view.model().checked(K::DecoEnable));
    view.setDefaults(true);
    QVERIFY(!view.checkBox(K::DecoEnable)->isChecked());
    QVERIFY(view.checkBox(K::DisplayCelsius)->isChecked());
    QCOMPARE(tts->value(), 20);
}

// Keys typed into a box stay as typed while the other boxes follow: the
// depth set-point's "1" is not shown as "1.0" (the "." and "2" would then
// make it 1.0), and GF low is not left pulled down by the "0.4" on the way
// to a GF High of 0.45.
void TestKavriuserformview::typingKeepsTheKeys()
{
    QWidget host;
    KavriUserFormView view(true, &host);
    host.show();
    QDoubleSpinBox *depth = view.decimalBox(K::SetpointDepth);
    QDoubleSpinBox *low = view.decimalBox(K::GfLow);
    QDoubleSpinBox *high = view.decimalBox(K::GfHigh);
    low->setValue(0.42);

    depth->selectAll();
    for (const char *typed : {"1", "1.", "1.2"}) {
        QTest::keyClick(depth, typed[strlen(typed) - 1]);
        QCOMPARE(depth->text(), QString::fromLatin1(typed));
    }
    QCOMPARE(view.model().value(K::SetpointDepth), 1.2);
    QCOMPARE(view.decimalBox(K::SetpointSurface)->maximum(), 0.9);

    high->selectAll();
    QTest::keyClicks(high, "0.4");
    QCOMPARE(low->value(), 0.4);
    QTest::keyClick(high, '5');
    QCOMPARE(high->text(), QStringLiteral("0.45"));
    QCOMPARE(low->value(), 0.42);
    QTest::keyClick(high, Qt::Key_Return);
    QCOMPARE(view.model().value(K::GfHigh), 0.45);
    QCOMPARE(view.model().value(K::GfLow), 0.42);
}

void TestKavriuserformview::withoutGradientFactors()
{
    QWidget host;
    KavriUserFormView view(false, &host);
    QVERIFY(!view.group(K::GroupBuhlmann));
    QVERIFY(!view.widget(K::GfLow) && !view.widget(K::GfHigh) && !view.presetBox());
    QCOMPARE(host.findChildren<QGroupBox *>().size(), 7);
}

QTEST_MAIN(TestKavriuserformview)
#include "tst_kavriuserformview.moc"
