// The settings dialogs' rules without a window: Q44 time zones and float
// registers (single bits checked against Python's struct module), factory
// texts, the key maths (smoothing, live value, texts, thresholds), the ADC
// averages and the two-point calibration, and which registers a dialog may
// write back.
#include "cantools/registeredits.h"
#include "cantools/settingsmath.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace settingsmath;

class TestSettingsmath : public QObject
{
    Q_OBJECT

private slots:
    void timezones_data();
    void timezones();
    void fractionBits_data();
    void fractionBits();
    void fractionBitsAgainstPython();
    void factoryTexts();
    void keyTexts_data();
    void keyTexts();
    void keySmoothingAndLiveValue();
    void keyThresholds_data();
    void keyThresholds();
    void adcAverages();
    void adcCalibration_data();
    void adcCalibration();
    void registerEditsGate();
};

void TestSettingsmath::timezones_data()
{
    QTest::addColumn<qint32>("minutes");
    QTest::addColumn<int>("hours");
    QTest::addColumn<quint32>("writtenBack");
    QTest::newRow("60") << 60 << 1 << 60u;
    QTest::newRow("-300") << -300 << -5 << 0xFFFFFED4u;
    QTest::newRow("90 rounds up") << 90 << 2 << 120u;
    QTest::newRow("-90 rounds up") << -90 << -1 << 0xFFFFFFC4u;
    QTest::newRow("330") << 330 << 6 << 360u;
    QTest::newRow("-150") << -150 << -2 << 0xFFFFFF88u;
}

void TestSettingsmath::timezones()
{
    QFETCH(qint32, minutes);
    QFETCH(int, hours);
    QFETCH(quint32, writtenBack);
    QCOMPARE(timezoneHours(quint32(minutes)), hours);
    QCOMPARE(timezoneRaw(hours), writtenBack);
    QCOMPARE(qint32(timezoneRaw(hours)), hours * 60);
}

void TestSettingsmath::fractionBits_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<quint32>("bits");
    QTest::newRow("32") << 32 << 0x3EA3D70Au;
    QTest::newRow("21") << 21 << 0x3E570A3Du;
    QTest::newRow("0") << 0 << 0u;
    QTest::newRow("100") << 100 << 0x3F800000u;
}

void TestSettingsmath::fractionBits()
{
    QFETCH(int, percent);
    QFETCH(quint32, bits);
    QCOMPARE(bitsFromPercent(percent), bits);
    QCOMPARE(percentFromBits(bits), percent);
    QCOMPARE(bitsFromFloat(floatFromBits(bits)), bits);
}

// Every percent and a few alarms, against the single bits Python packs.
void TestSettingsmath::fractionBitsAgainstPython()
{
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import struct\n"
                             "for p in range(101): print('%08X' % struct.unpack('<I', struct.pack('<f', p*0.01))[0])\n")});
    QVERIFY(py.waitForFinished(30000));
    const QStringList lines = QString::fromLatin1(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 101);
    for (int p = 0; p <= 100; ++p) {
        QCOMPARE(QString::asprintf("%08X", bitsFromPercent(p)), lines.at(p));
        QCOMPARE(percentFromBits(lines.at(p).toUInt(nullptr, 16)), p);
    }
}

void TestSettingsmath::factoryTexts()
{
    quint32 v = 7;
    QVERIFY(parseSerial(QStringLiteral("1a2b"), &v));
    QCOMPARE(v, 0x1A2Bu);
    QCOMPARE(serialText(v), QStringLiteral("1A2B"));
    for (const char *bad : {"--", "", "xyz", "1FFFFFFFF"}) {
        v = 7;
        QVERIFY2(!parseSerial(QString::fromLatin1(bad), &v), bad);
        QCOMPARE(v, 7u);
    }
    // Local time is the machine's; the round trip is what matters.
    quint32 s = 0;
    QVERIFY(parseServiceDate(serviceDateText(852076800), &s));
    QCOMPARE(s, 852076800u);
    QVERIFY(parseServiceDate(QStringLiteral(" ") + serviceDateText(0) + QStringLiteral(" "), &s));
    QCOMPARE(s, 0u);
    s = 7;
    QVERIFY(!parseServiceDate(QStringLiteral("--"), &s));
    QVERIFY(!parseServiceDate(QStringLiteral("2027-13-01 00:00:00"), &s));
    QCOMPARE(s, 7u);
}

void TestSettingsmath::keyTexts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("calibration");
    QTest::newRow("not valid") << 1000 << false << "--" << "--";
    QTest::newRow("0") << 0 << true << "0 - missing?" << "0 - missing?";
    QTest::newRow("399") << 399 << true << "399 - missing?" << "399 - missing?";
    QTest::newRow("400 below ON") << 400 << true << "400 - ON" << "400";
    QTest::newRow("at ON is not ON") << 950 << true << "950 - transit" << "950";
    QTest::newRow("at OFF is transit") << 1200 << true << "1200 - transit" << "1200";
    QTest::newRow("above OFF") << 1201 << true << "1201 - OFF" << "1201";
}

void TestSettingsmath::keyTexts()
{
    QFETCH(int, key);
    QFETCH(bool, valid);
    QFETCH(QString, state);
    QFETCH(QString, calibration);
    QCOMPARE(KeyChannel::stateText(key, 950, 1200, valid), state);
    QCOMPARE(KeyChannel::calibrationText(key, valid), calibration);
}

void TestSettingsmath::keySmoothingAndLiveValue()
{
    KeyChannel key(nullptr, 50);
    QSignalSpy changed(&key.live, &TimeoutInt::changed);
    // The first sample is taken as it is; 8192 is a key value of 0.
    QCOMPARE(key.addRaw(8192 + 1000, 0.0), 1000);
    QCOMPARE(key.addRaw(8192 - 2000, 0.1), 1350); // smoothed 1700, averaged with 1000
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(1).toBool(), true);
    // Samples more than 0.8 s old no longer count.
    QCOMPARE(key.addRaw(8192 + 2000, 5.0), 1910); // 1700 + 300 x 0.7
    QCOMPARE(key.minimum.value, 1000);
    QCOMPARE(key.maximum.value, 1910);
    // Without samples the live value lapses.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 4, 10000);
    QCOMPARE(changed.last().at(0).toInt(), 1910);
    QCOMPARE(changed.last().at(1).toBool(), false);
}

void TestSettingsmath::keyThresholds_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("ok");
    QTest::newRow("typical") << 600 << 2000 << true;
    QTest::newRow("minimum 400") << 400 << 2000 << false;
    QTest::newRow("minimum 401") << 401 << 2000 << true;
    QTest::newRow("spread 400") << 600 << 1000 << false;
    QTest::newRow("spread 401") << 600 << 1001 << true;
}

void TestSettingsmath::keyThresholds()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(bool, ok);
    KeyChannel key;
    int on = -1, off = -1;
    QVERIFY(!key.newThresholds(&on, &off));
    key.minimum.set(minimum);
    QVERIFY(!key.newThresholds(&on, &off));
    key.maximum.set(maximum);
    QCOMPARE(key.newThresholds(&on, &off), ok);
    if (ok) {
        QCOMPARE(on, minimum + 200);
        QCOMPARE(off, minimum + 300);
    }
    key.clearExtremes();
    QVERIFY(!key.newThresholds(&on, &off));
}

void TestSettingsmath::adcAverages()
{
    AdcAverages a;
    a.add(1000, 2000);
    QCOMPARE(a.average[0], 1000);
    QCOMPARE(a.average[1], 2000);
    a.add(1010, 1990); // +2.5 rounds to 3, -2.5 rounds to -2
    QCOMPARE(a.average[0], 1003);
    QCOMPARE(a.average[1], 1998);
    QCOMPARE(a.samples, 2);
    a.restart();
    a.add(5, 6);
    QCOMPARE(a.average[0], 5);
    QCOMPARE(a.average[1], 6);
    QCOMPARE(roundHalfUp(-2.5), -2);
    QCOMPARE(roundHalfUp(2.5), 3);
}

void TestSettingsmath::adcCalibration_data()
{
    QTest::addColumn<int>("a1");
    QTest::addColumn<int>("a2");
    QTest::addColumn<double>("u1");
    QTest::addColumn<double>("u2");
    QTest::addColumn<double>("gain");
    QTest::addColumn<QString>("error");
    const QString low = AdcCalibration::tooLowText();
    const QString high = AdcCalibration::gainTooHighText();
    QTest::newRow("accepted") << 800 << 4000 << 10.0 << 60.0 << 0.015625 << QString();
    QTest::newRow("gain too high") << 200 << 400 << 6.0 << 40.0 << 0.0 << high;
    QTest::newRow("spread 199") << 800 << 999 << 10.0 << 60.0 << 0.0 << low;
    QTest::newRow("spread 200") << 800 << 1000 << 10.0 << 30.0 + 10.0 << 0.0 << high;
    QTest::newRow("u1 5.5") << 800 << 4000 << 5.5 << 60.0 << 0.0 << low;
    QTest::newRow("u2 39.99") << 800 << 4000 << 10.0 << 39.99 << 0.0 << low;
    QTest::newRow("a1 199") << 199 << 4000 << 10.0 << 60.0 << 0.0 << low;
    QTest::newRow("falling") << 4000 << 800 << 10.0 << 60.0 << 0.0 << low;
}

void TestSettingsmath::adcCalibration()
{
    QFETCH(int, a1);
    QFETCH(int, a2);
    QFETCH(double, u1);
    QFETCH(double, u2);
    QFETCH(double, gain);
    QFETCH(QString, error);
    const AdcCalibration c = AdcCalibration::compute(a1, a2, u1, u2);
    QCOMPARE(c.ok, error.isEmpty());
    QCOMPARE(c.error, error);
    if (c.ok)
        QCOMPARE(c.gain, gain);
    QCOMPARE(AdcCalibration::tooLowText(), QStringLiteral("ADC value to low, do you have a valid sensor?"));
    QCOMPARE(AdcCalibration::gainTooHighText(), QStringLiteral("Gain value to high, do you have a valid sensor?"));
}

void TestSettingsmath::registerEditsGate()
{
    RegisterEdits e;
    // The cache as it stood before the read: a parsed flag from an old read.
    e.handOver(true);
    e.loaded(2, QStringLiteral("0.5"));
    QVERIFY(!e.answered());
    QVERIFY(!e.writes(2, QStringLiteral("0.6")));
    // The read's burst.
    e.handOver(true);
    e.loaded(2, QStringLiteral("0.5"));
    QVERIFY(e.answered());
    QVERIFY(!e.writes(2, QStringLiteral("0.5")));
    QVERIFY(e.writes(2, QStringLiteral("0.6")));
    QVERIFY(!e.writes(3, QStringLiteral("1.0")));
    // The unit went away: the cache came back cleared.
    e.handOver(false);
    QVERIFY(!e.answered());
    QVERIFY(!e.writes(2, QStringLiteral("0.6")));
}

QTEST_GUILESS_MAIN(TestSettingsmath)
#include "tst_settingsmath.moc"
