#include "core/valuerecords.h"

#include <QBuffer>
#include <QtTest>

class TestValueRecords : public QObject
{
    Q_OBJECT
private slots:
    void clearedRecordsReadZero();
    void intUpdateMarksChanges();
    void decimalComparison_data();
    void decimalComparison();
    void floatExtremes();
    void doubleExtremesAndArithmetic();
    void equality();
    void streamingBigEndianAndInvalidAsZero();
    void debugText_data();
    void debugText();
};

void TestValueRecords::clearedRecordsReadZero()
{
    m_double d; d.value = 5; d.clear();
    m_int i; i.set(7); i.clear();
    m_opt_byte b; b.set(true); b.clear();
    QCOMPARE(d.get(), 0.0);
    QCOMPARE(i.get(), 0);
    QCOMPARE(b.get(), false);
    QVERIFY(!i.valid && !i.changed && i.value == 0);

    // A float set with its own validity false still holds the number but reads as 0.
    m_float f; f.clear();
    f.set(3.5f, false);
    QCOMPARE(f.value, 3.5f);
    QCOMPARE(f.get(), 0.0f);
    QCOMPARE(f.raw(), 0u);
    f.set(1.0f);
    QCOMPARE(f.raw(), 0x3F800000u);
}

void TestValueRecords::intUpdateMarksChanges()
{
    m_uint u; u.clear();
    u.update(0); // invalid record: always valid and changed, even for the stored value
    QVERIFY(u.valid && u.changed);
    u.update(0); // the held value again: changed stays as it was (true)
    QVERIFY(u.changed);
    u.set(4);
    QVERIFY(u.valid && !u.changed);
    u.update(4);
    QVERIFY(!u.changed);
    u.update(5);
    QVERIFY(u.changed);
    QCOMPARE(u.get(), 5u);

    m_int i; i.clear();
    i.set(-3);
    i.update(-3);
    QVERIFY(!i.changed);
    i.update(-4);
    QVERIFY(i.changed && i.get() == -4);
}

void TestValueRecords::decimalComparison_data()
{
    QTest::addColumn<double>("held");
    QTest::addColumn<double>("candidate");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("same");
    QTest::newRow("1 dec equal") << 20.01 << 20.04 << 1 << true;
    QTest::newRow("1 dec differs") << 20.01 << 20.06 << 1 << false;
    QTest::newRow("0 dec 2.4 vs 2.0") << 2.0 << 2.4 << 0 << true;
    QTest::newRow("0 dec 2.5 vs 2.0") << 2.0 << 2.5 << 0 << false;
    QTest::newRow("negative dec count is whole numbers") << 2.0 << 2.4 << -3 << true;
    // Truncation toward zero after adding one half: -1.24 -> -11, -1.26 -> -12.
    QTest::newRow("negative values") << -1.24 << -1.26 << 1 << false;
    QTest::newRow("negative same") << -1.24 << -1.22 << 1 << true;
    QTest::newRow("huge values do not overflow") << 1e300 << -1e300 << 9 << false;
}

void TestValueRecords::decimalComparison()
{
    QFETCH(double, held);
    QFETCH(double, candidate);
    QFETCH(int, decimals);
    QFETCH(bool, same);

    m_double d; d.clear(); d.set(held);
    d.update(candidate, decimals);
    QCOMPARE(bool(d.changed), !same);
    QCOMPARE(d.value, same ? held : candidate);

    if (qAbs(held) < 1e30) {
        m_float f; f.clear(); f.set(float(held));
        f.update(float(candidate), decimals);
        QCOMPARE(bool(f.changed), !same);
    }
}

void TestValueRecords::floatExtremes()
{
    m_float f; f.clear();
    QVERIFY(f.setMax(-100.0f)); // invalid record takes anything
    QVERIFY(f.valid && !f.changed);
    f.set(3.0f);
    QVERIFY(!f.setMax(3.0f));
    QVERIFY(f.setMax(4.0f));
    QVERIFY(!f.setMax(std::numeric_limits<float>::quiet_NaN()));
    QVERIFY(!f.setMin(std::numeric_limits<float>::quiet_NaN()));
    QVERIFY(f.setMin(-1.0f));
    QCOMPARE(f.get(), -1.0f);
    f.update(5.0f, 1);
    QVERIFY(f.changed);
    QVERIFY(f.setMax(6.0f));
    QVERIFY(!f.changed); // a taken extreme clears changed
}

void TestValueRecords::doubleExtremesAndArithmetic()
{
    m_double d; d.clear();
    d.setMax(2.0, false);
    QVERIFY(!d.valid);
    d.setMax(2.0, true);
    QCOMPARE(d.get(), 2.0);
    m_double other; other.clear(); other.value = 10.0;
    d.setMax(other); // invalid other is ignored
    QCOMPARE(d.get(), 2.0);
    other.set(10.0);
    d.setMax(other);
    QCOMPARE(d.get(), 10.0);
    d.setMin(1.0);
    QCOMPARE(d.get(), 1.0);

    m_double s; s.clear(); s.value = 1.0; // arithmetic starts from whatever is stored
    s += 2.0;
    QVERIFY(s.valid && s.changed);
    QCOMPARE(s.get(), 3.0);
    s -= 0.5;
    QCOMPARE(s.get(), 2.5);
    // The (value, valid) form leaves changed alone; the one-argument form clears it.
    s.set(7.0, false);
    QVERIFY(!s.valid && s.changed && s.value == 7.0);
    s.set(7.0);
    QVERIFY(s.valid && !s.changed);
}

void TestValueRecords::equality()
{
    m_int a; a.clear(); a.value = 1;
    m_int b; b.clear(); b.value = 2;
    QVERIFY(a == b); // two invalid records are equal whatever they hold
    a.set(1);
    QVERIFY(!(a == b));
    b.set(1);
    b.changed = 1;
    QVERIFY(a == b); // changed plays no part

    m_opt_byte x; x.clear();
    m_opt_byte y; y.clear(); y.value = 1;
    QVERIFY(x == y);
    x.set(true);
    QVERIFY(!(x == y));
}

void TestValueRecords::streamingBigEndianAndInvalidAsZero()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        m_int i; i.clear(); i.value = 7; // invalid: written as 0
        m_uint u; u.clear(); u.set(0x01020304);
        m_ulong l; l.clear(); l.set(5);
        m_opt_byte ob; ob.clear(); ob.set(true);
        out << i << u << l << ob;
    }
    const QByteArray expected = QByteArray::fromHex("00"  "00" "00000000"
                                                    "01"  "00" "01020304"
                                                    "01"  "00000005"
                                                    "01"  "01");
    QCOMPARE(bytes.toHex(), expected.toHex());

    QDataStream in(bytes);
    m_int i; m_uint u; m_ulong l; m_opt_byte ob;
    in >> i >> u >> l >> ob;
    QVERIFY(!i.valid && i.value == 0);
    QVERIFY(u.valid && u.value == 0x01020304);
    QVERIFY(l.valid && l.value == 5);
    QVERIFY(ob.get());

    // Floats go through the stream's double precision: 8 bytes each.
    QByteArray fb;
    QDataStream fo(&fb, QIODevice::WriteOnly);
    m_float f; f.clear(); f.set(1.5f);
    m_double d; d.clear(); d.set(-2.25); d.changed = 1;
    fo << f << d;
    QCOMPARE(fb.size(), 2 + 8 + 2 + 8);
    QDataStream fi(fb);
    m_float f2; m_double d2;
    fi >> f2 >> d2;
    QCOMPARE(f2.get(), 1.5f);
    QVERIFY(d2.valid && d2.changed && d2.get() == -2.25);
}

template <typename Record> QString debugOf(const Record &r)
{
    QString text;
    QDebug(&text) << "x" << r << "y";
    return text;
}

void TestValueRecords::debugText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The stream goes back to spacing after the record; the stored value prints even when invalid.
    m_int i; i.clear(); i.set(5);
    QTest::newRow("m_int") << debugOf(i) << "x m_int (valid=true, changed=false, value=5) y ";
    m_uint u; u.clear(); u.value = 4000000000u; u.changed = 1;
    QTest::newRow("m_uint unsigned") << debugOf(u) << "x m_uint (valid=false, changed=true, value=4000000000) y ";
    m_double d; d.clear(); d.set(-2.5); d += 0.25;
    QTest::newRow("m_double") << debugOf(d) << "x m_double (valid=true, changed=true, value=-2.25) y ";
    m_float f; f.clear(); f.set(1.5f, false);
    QTest::newRow("m_float") << debugOf(f) << "x m_float (valid=false, changed=false, value=1.5) y ";
    m_ulong l; l.clear(); l.set(3000000000u);
    QTest::newRow("m_ulong") << debugOf(l) << "x m_ulong (valid=true, value=3000000000) y ";
}

void TestValueRecords::debugText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(TestValueRecords)
#include "tst_valuerecords.moc"
