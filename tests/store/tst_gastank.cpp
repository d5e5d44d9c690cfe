// Gas tank values: limits, derived depths, texts, gas selection and streams.
#include "store/gastank.h"

#include <QtTest>

class TestGasTank : public QObject
{
    Q_OBJECT

private slots:
    void limits_data();
    void limits();
    void diluentDefaultsAndMod();
    void texts_data();
    void texts();
    void equalityIgnoresNameAndUse();
    void nextGasIndex_data();
    void nextGasIndex();
    void switchingAndBailoutText();
    void streamRoundTrip();
};

void TestGasTank::limits_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("size 0") << "size" << 0.0 << 0.001;
    QTest::newRow("size 150") << "size" << 150.0 << 100.0;
    QTest::newRow("size nan") << "size" << nan << 0.001;
    QTest::newRow("pressure 600") << "pressure" << 600.0 << 500.0;
    QTest::newRow("pressure -1") << "pressure" << -1.0 << 0.001;
    QTest::newRow("fracO2 2") << "fracO2" << 2.0 << 1.0;
    QTest::newRow("fracO2 0") << "fracO2" << 0.0 << 0.0001;
    QTest::newRow("fracHe 0.9") << "fracHe" << 0.9 << 0.79;
    QTest::newRow("fracHe -0.1") << "fracHe" << -0.1 << 0.0;
    QTest::newRow("fracHe nan") << "fracHe" << nan << 0.79;
    QTest::newRow("fo2Alarm 0.1") << "fo2Alarm" << 0.1 << 0.16;
    QTest::newRow("fo2Alarm 0.19") << "fo2Alarm" << 0.19 << 0.19;
}

void TestGasTank::limits()
{
    QFETCH(QString, field);
    QFETCH(double, in);
    QFETCH(double, expected);
    GasTankDIL t;
    double got = -999;
    if (field == "size") { t.setSize(in); got = t.size; }
    else if (field == "pressure") { t.setPressure(in); got = t.pressure; }
    else if (field == "fracO2") { t.setFracO2(in); got = t.fracO2; }
    else if (field == "fracHe") { t.setFracHe(in); got = t.fracHe; }
    else if (field == "fo2Alarm") { t.setFo2Alarm(in); got = t.fo2Alarm; }
    QVERIFY2(qAbs(got - expected) < 1e-9, qPrintable(QString::number(got)));
}

void TestGasTank::diluentDefaultsAndMod()
{
    GasTankDIL dil;
    QCOMPARE(dil.depth, 0.0);
    QCOMPARE(dil.name, QStringLiteral("DIL"));
    QCOMPARE(dil.pressure, 300.0);
    QCOMPARE(dil.fo2Alarm, 0.2);
    QCOMPARE(qRound(dil.mod() * 100), 5667);
    QCOMPARE(dil.switchDepth(), dil.mod());
    dil.setDepth(30);
    QCOMPARE(dil.switchDepth(), 30.0);
    // Changing the gas moves the switch depth back to the new MOD.
    dil.setFracO2(0.5);
    QCOMPARE(dil.depth, dil.mod());
    QCOMPARE(qRound(dil.depth * 10), 180);
    QVERIFY(!GasTankDIL(false).enabled);

    GasTankO2 o2;
    QCOMPARE(o2.pressure, 210.0);
    QCOMPARE(o2.fracO2, 1.0);
    QCOMPARE(GasTankO2(0.5).name, QString());

    GasTankDIL tmx(0.18, 0.45, 1.4, 0, true, 0, 0.2, QStringLiteral("  Trimix "));
    QCOMPARE(tmx.name, QStringLiteral("Trimix"));
    QCOMPARE(qRound(tmx.fracN2() * 100), 37);
}

void TestGasTank::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    GasTankDIL dil;
    dil.setUsed(120);
    QTest::newRow("dil label") << dil.label(false) << "DIL (21/0) use 120 liters";
    QTest::newRow("dil label cuft") << dil.label(true) << "DIL (21/0) use 4.2 cu-ft";
    QTest::newRow("o2 label") << GasTankO2().label(false) << "O2 (100) use 0 liters";
    GasTankO2 named(3, 200, 0.99, 0, QStringLiteral("Deco"));
    QTest::newRow("o2 custom") << named.label(false) << "O2 [Deco] (99) use 0 liters";
    QTest::newRow("air") << GasTankDIL().gasText() << "AIR";
    QTest::newRow("nitrox") << GasTankDIL(0.32, 0, 1.4, 0, true, 0, 0.2, "DIL").gasText() << "32";
    QTest::newRow("trimix") << GasTankDIL(0.18, 0.45, 1.4, 0, true, 0, 0.2, "DIL").gasText() << "18/45";
    QTest::newRow("trimix named") << GasTankDIL(0.18, 0.45, 1.4, 0, true, 0, 0.2, "Trimix").gasText()
                                  << "Trimix 18/45";
    QTest::newRow("gas size") << GasTankDIL(11.1, 232, 0.21, 0, 1.4, 0, true, 0, 0.2, "DIL").gasSizeText()
                              << "AIR (11.1/232)";
    GasTankDILSwitch sw;
    sw.markSwitched(21, true);
    QTest::newRow("feet") << sw.switchedDepthText(true) << "69 feet";
    QTest::newRow("meter") << sw.switchedDepthText(false) << "21 meter";
}

void TestGasTank::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestGasTank::equalityIgnoresNameAndUse()
{
    GasTank a(3, 200, 0, true, true, QStringLiteral("a"));
    GasTank b(3.001, 200, 50, true, true, QStringLiteral("b"));
    QVERIFY(a == b);
    b.setPressure(201);
    QVERIFY(a != b);
    GasTankDIL d1, d2;
    d2.setDepth(40);
    QVERIFY(d1 == d2);
    d2.setFracHe(0.1);
    QVERIFY(d1 != d2);
    GasTankDILSwitch s1, s2;
    s2.markSwitched(0, true);
    QVERIFY(s1 == s2);
    s2.markSwitched(6, true);
    QVERIFY(s1 != s2);
}

void TestGasTank::nextGasIndex_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<double>("depth");
    QTest::addColumn<int>("expected");
    QTest::newRow("25m") << -1 << 25.0 << 0;
    QTest::newRow("10m") << -1 << 10.0 << 1;
    QTest::newRow("6m") << -1 << 6.0 << 2;
    QTest::newRow("50m") << -1 << 50.0 << -1;
    QTest::newRow("after current") << 1 << 25.0 << -1;
    QTest::newRow("after current shallow") << 1 << 5.0 << 2;
}

void TestGasTank::nextGasIndex()
{
    QFETCH(int, current);
    QFETCH(double, depth);
    QFETCH(int, expected);
    GasTankDILSwitchList list;
    QCOMPARE(list.nextGasIndex(10), -1);
    for (double d : {6.0, 40.0, 21.0}) {
        GasTankDIL t;
        t.setDepth(d);
        list.append(t);
    }
    list.sortByDepth();
    list.currentIndex = current;
    QCOMPARE(list.nextGasIndex(depth), expected);
}

void TestGasTank::switchingAndBailoutText()
{
    GasTankDILSwitchList list;
    QCOMPARE(list.current(), GasTankDILSwitch());
    QVERIFY(!list.switchForDepth(10));
    GasTankDIL deep(0.18, 0.45, 1.4, 40, true, 0, 0.2, QStringLiteral("Tx"));
    GasTankDIL off(0.5, 0, 1.6, 21, false, 0, 0.2, QStringLiteral("DIL"));
    GasTankDIL shallow(1.0, 0, 1.6, 6, true, 0, 0.2, QStringLiteral("DIL"));
    list.append(shallow);
    list.append(off);
    list.append(deep);
    QCOMPARE(list.bailoutText(false, false), QString());
    // bailoutText sorted the list deepest first.
    QCOMPARE(list.tanks.at(0).name, QStringLiteral("Tx"));
    QVERIFY(list.switchForDepth(30));
    QCOMPARE(list.currentIndex, 0);
    list.addUsedToCurrent(200);
    QVERIFY(list.switchForDepth(6));
    QCOMPARE(list.currentIndex, 2);
    list.addUsedToCurrent(10.4);
    QCOMPARE(list.bailoutText(false, false),
             QStringLiteral("Bailout:\n DIL [Tx] (18/45) use 200 liters, 30 meter\n DIL (100/0) use 10 liters, 6 meter\n"));
    QVERIFY(!list.switchTo(3, 0));
    list.removeDisabled();
    QCOMPARE(list.tanks.size(), 2);
    list.resetUse();
    QCOMPARE(list.currentIndex, -1);
    QCOMPARE(list.tanks.at(0).used, 0.0);
    QVERIFY(!list.tanks.at(0).inUse);
}

void TestGasTank::streamRoundTrip()
{
    GasTankDILSwitch in(11, 232, 0.18, 0.45, 1.3, 33, false, 12.5, 0.17, QStringLiteral("Tx"));
    in.markSwitched(30, true);
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s << in;
    }
    // bools as 1 byte each, nine doubles, the name (4-byte length + UTF-16).
    QCOMPARE(bytes.size(), 2 + 3 * 8 + 4 + 4 + 4 * 8 + 8 + 1 + 8);
    GasTankDILSwitch out;
    QDataStream s(bytes);
    s >> out;
    QCOMPARE(out, in);
    QCOMPARE(out.name, in.name);
    QCOMPARE(out.used, in.used);
    QCOMPARE(out.inUse, true);
    QCOMPARE(out.depth, 33.0);
    QCOMPARE(out.enabled, false);
}

QTEST_GUILESS_MAIN(TestGasTank)
#include "tst_gastank.moc"
