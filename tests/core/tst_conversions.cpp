#include "core/conversions.h"

#include <QtTest>
#include <cmath>

class TestConversions : public QObject
{
    Q_OBJECT
private slots:
    void unitConversions();
    void roundTrips();
    void saturation();
    void rounding_data();
    void rounding();
    void setpoints();
};

void TestConversions::unitConversions()
{
    QCOMPARE(barToDepthMetres(1.0), 0.0);
    QVERIFY(qAbs(barToDepthFeet(2.01325) - 33.0) < 1e-12);
    QCOMPARE(depthForPartialPressure(1.4, 0.32), 33.75);
    QCOMPARE(celsiusToFahrenheit(-40), -40.0);
    QCOMPARE(barToPsi(2), 29.0);
    QCOMPARE(metresToFeet(10), 32.808);
    QVERIFY(qAbs(barToAtm(1.01325) - 1.0) < 1e-15);
    QVERIFY(qAbs(mswToFsw(10) - 33.0 / 1.01325 * 1.0) < 1e-12);
    QCOMPARE(nitrogenFactor(0.79, 0), 1.0);
    QCOMPARE(productSubtract(10, 2, 3), 4.0);
    QCOMPARE(differenceDivide(10, 4, 3), 2.0);
    QCOMPARE(quotientAdd(1, 4, 2), 1.5);
    QCOMPARE(quotientAddSwapped(1, 4, 2), 4.5);
    QCOMPARE(reciprocal(4), 0.25);
}

void TestConversions::roundTrips()
{
    for (double x : {0.0, 1.0, 12.5, 100.0, -3.0}) {
        QVERIFY(qAbs(depthMetresToBar(barToDepthMetres(x)) - x) < 1e-12);
        QVERIFY(qAbs(depthFeetToBar(barToDepthFeet(x)) - x) < 1e-12);
        QVERIFY(qAbs(feetToMetres(metresToFeet(x)) - x) < 1e-12);
        QVERIFY(qAbs(cubicFeetToLitres(litresToCubicFeet(x)) - x) < 1e-12);
        QVERIFY(qAbs(psiToBar(barToPsi(x)) - x) < 1e-12);
        QVERIFY(qAbs(atmToBar(barToAtm(x)) - x) < 1e-12);
        QVERIFY(qAbs(fswToMsw(mswToFsw(x)) - x) < 1e-12);
        QVERIFY(qAbs(metresToBarGauge(x) * 10 - x) < 1e-12);
        QVERIFY(qAbs(feetToBarGauge(mswToFsw(x)) * 10 - x) < 1e-12);
    }
}

void TestConversions::saturation()
{
    QCOMPARE(saturateS16ToU8(-1), uint8_t(0));
    QCOMPARE(saturateS16ToU8(300), uint8_t(255));
    QCOMPARE(saturateS16ToU16(-5), uint16_t(0));
    QCOMPARE(saturateU16ToS16(40000), int16_t(32767));
    QCOMPARE(saturateToU8(256), uint8_t(255));
    QCOMPARE(saturateToS8(-129), int8_t(-128));
    QCOMPARE(saturateToS8(128), int8_t(127));
    QCOMPARE(saturateToU16(70000), uint16_t(65535));
    QCOMPARE(saturateToU16(-1), uint16_t(0));
    QCOMPARE(saturateToU32(-1), 0u);
    QCOMPARE(saturateU16ToU8(256), uint8_t(255));
    QCOMPARE(saturateU32ToU8(1000), uint8_t(255));
    QCOMPARE(saturateU32ToU16(70000), uint16_t(65535));
    QCOMPARE(saturateToU8(77), uint8_t(77));
}

void TestConversions::rounding_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<qlonglong>("u32");
    QTest::addColumn<qlonglong>("i8");
    QTest::addColumn<qlonglong>("i32");
    QTest::newRow("2.5") << 2.5 << 3LL << 3LL << 3LL;
    QTest::newRow("-0.4") << -0.4 << 0LL << 0LL << 0LL;
    QTest::newRow("-0.6") << -0.6 << 0LL << 0LL << 0LL;
    QTest::newRow("-1.7") << -1.7 << 0LL << -1LL << -1LL;
    QTest::newRow("-128.4") << -128.4 << 0LL << -127LL << -127LL;
    QTest::newRow("5e9") << 5e9 << 4294967295LL << 127LL << 2147483647LL;
    QTest::newRow("-3e9") << -3e9 << 0LL << -128LL << -2147483647LL;
    QTest::newRow("nan") << std::nan("") << 0LL << 0LL << 0LL;
}

void TestConversions::rounding()
{
    QFETCH(double, x);
    QFETCH(qlonglong, u32);
    QFETCH(qlonglong, i8);
    QFETCH(qlonglong, i32);
    QCOMPARE(qlonglong(roundToUInt32(x)), u32);
    QCOMPARE(qlonglong(roundToInt8(x)), i8);
    QCOMPARE(qlonglong(roundToInt32(x)), i32);
    QCOMPARE(qlonglong(roundFloatToInt8(float(x))), i8);
}

void TestConversions::setpoints()
{
    QVERIFY(qAbs(setpointLogistic(0, 0.7, 1.3) - (0.69 + 0.61 / 65)) < 1e-12);
    QVERIFY(qAbs(setpointLogistic(-5, 0.7, 1.3) - setpointLogistic(0, 0.7, 1.3)) < 1e-15);
    QVERIFY(qAbs(setpointLogistic(20, 0.7, 1.3) - 1.3) < 0.001);
    QCOMPARE(setpointAmbientLimited(10, 0.7, 1.3), 1.3);
    QCOMPARE(setpointAmbientLimited(0, 0.7, 1.3), 0.75);
    QCOMPARE(setpointAmbientLimited(-3, 0.8, 1.3), 0.8);
    QCOMPARE(setpointProportional(2, 1.5), 2.0);
    QCOMPARE(setpointProportional(-2, 0.5), 0.0);
    QCOMPARE(setpointSelectClamped(0, 2, 0.7, 1.3, 1, false, false, false, false, false), 1.4);
    QCOMPARE(setpointSelectClamped(0, 2, 0.7, 1.3, 1, false, false, false, false, true), 1.0);
    QCOMPARE(setpointSelect(10, 2, 0.7, 1.3, 1, true, true, true, false), 1.3);
    QCOMPARE(setpointSelect(10, 2, 0.7, 1.3, 1, true, true, false, false), setpointLogistic(10, 0.7, 1.3));
    QCOMPARE(clampSetpoint(0.1), 0.35);
    QCOMPARE(clampSetpointMax(2.0, 1.2), 1.2);
    QCOMPARE(clampToFloat(1e40), 3.4028235e38f);
    QCOMPARE(clampToFloat(-1e40), -3.4028235e38f);
}

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
