// The rule of the settings boxes for typed numbers, without a box: what
// stays while it is typed, what an edit ends on ("." and "," both the
// decimal mark under every locale), and the note a dialog shows when it
// stays open to show it.
#include "core/typednumber.h"

#include <QtTest>

namespace {
TypedNumber::Box box(int decimals, double minimum, double maximum, const QLocale &locale = QLocale::c())
{
    TypedNumber::Box b;
    b.decimals = decimals;
    b.minimum = minimum;
    b.maximum = maximum;
    b.locale = locale;
    return b;
}
} // namespace

class TestTypedNumber : public QObject
{
    Q_OBJECT
private slots:
    void typedAndSettled_data();
    void typedAndSettled();
    void notes_data();
    void notes();
};

void TestTypedNumber::typedAndSettled_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reading");
    QTest::addColumn<double>("settled");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QString>("locale");
    const int N = TypedNumber::Number, P = TypedNumber::Partial, X = TypedNumber::NotANumber;
    const int R = TypedNumber::Rounded, Lo = TypedNumber::HeldAtMinimum, Hi = TypedNumber::HeldAtMaximum;
    // The two of the report: a point in the pod's signal box and in an
    // integer box of the power board.
    QTest::newRow("2.5 in 5..200") << 0 << 5.0 << 200.0 << "2.5" << N << 5.0 << (R | Lo) << "C";
    QTest::newRow("1.2 in 0..10000") << 0 << 0.0 << 10000.0 << "1.2" << N << 1.0 << R << "C";
    QTest::newRow("halves away from zero") << 0 << 5.0 << 200.0 << "57.5" << N << 58.0 << R << "C";
    QTest::newRow("negative half") << 0 << -14.0 << 12.0 << "-2.5" << N << -3.0 << R << "C";
    QTest::newRow("below a half") << 0 << 5.0 << 200.0 << "57.49" << N << 57.0 << R << "C";
    QTest::newRow("rounds past the top") << 0 << 5.0 << 200.0 << "200.5" << N << 200.0 << (R | Hi) << "C";
    QTest::newRow("no -0") << 0 << -14.0 << 12.0 << "-0.4" << N << 0.0 << R << "C";
    QTest::newRow("point without digits after") << 0 << 5.0 << 200.0 << "57." << N << 57.0 << 0 << "C";
    // Digits after the mark are dropped even when they are zeros: a person
    // who typed "1.000" may have meant a thousand, and must see the 1.
    QTest::newRow("zero fraction") << 0 << 5.0 << 200.0 << "60.0" << N << 60.0 << R << "C";
    QTest::newRow("1.000 under de_DE") << 0 << 0.0 << 4096.0 << "1.000" << N << 1.0 << R << "de_DE";
    QTest::newRow("12,000 under C") << 0 << 0.0 << 65535.0 << "12,000" << N << 12.0 << R << "C";
    QTest::newRow("zeros kept in a decimal box") << 2 << 0.0 << 10.0 << "1,00" << N << 1.0 << 0 << "de_DE";
    QTest::newRow("whole, in range") << 0 << 5.0 << 200.0 << "55" << N << 55.0 << 0 << "C";
    QTest::newRow("whole, above") << 0 << 10.0 << 210.0 << "250" << N << 210.0 << Hi << "C";
    QTest::newRow("decimals kept") << 2 << 0.01 << 2.0 << "0.75" << N << 0.75 << 0 << "C";
    QTest::newRow("decimal box, below") << 1 << 90.0 << 100.0 << "5" << N << 90.0 << Lo << "C";
    QTest::newRow("a decimal too many") << 2 << 0.01 << 2.0 << "0.755" << X << 0.0 << 0 << "C";
    QTest::newRow("empty") << 0 << 5.0 << 200.0 << "" << P << 0.0 << 0 << "C";
    QTest::newRow("sign") << 0 << -14.0 << 12.0 << "-" << P << 0.0 << 0 << "C";
    QTest::newRow("lone point") << 0 << 5.0 << 200.0 << "." << P << 0.0 << 0 << "C";
    QTest::newRow("two points") << 0 << 5.0 << 200.0 << "1.2.3" << X << 0.0 << 0 << "C";
    // Either mark is the decimal mark under every locale; neither groups
    // digits, so none run together.
    QTest::newRow("a comma under C") << 0 << 0.0 << 100000.0 << "1,200" << N << 1.0 << R << "C";
    QTest::newRow("a point under de_DE") << 0 << 0.0 << 100000.0 << "1.200" << N << 1.0 << R << "de_DE";
    QTest::newRow("a point, decimals, de_DE") << 2 << 0.01 << 2.0 << "1.2" << N << 1.2 << 0 << "de_DE";
    QTest::newRow("a comma, decimals, en_US") << 2 << 0.01 << 2.0 << "0,75" << N << 0.75 << 0 << "en_US";
    QTest::newRow("both marks") << 2 << 0.0 << 10000.0 << "1.2,3" << X << 0.0 << 0 << "de_DE";
    QTest::newRow("mark first") << 1 << 0.0 << 10.0 << ",5" << N << 0.5 << 0 << "C";
    QTest::newRow("lone comma") << 0 << 5.0 << 200.0 << "," << P << 0.0 << 0 << "de_DE";
    QTest::newRow("a decimal too many, comma") << 2 << 0.01 << 2.0 << "0,755" << X << 0.0 << 0 << "C";
    QTest::newRow("the locale's own digits") << 1 << 0.0 << 100.0 << QString::fromUtf8("١٢٫٥") << N << 12.5 << 0
                                             << "ar_EG";
    QTest::newRow("plus sign") << 0 << 0.0 << 100.0 << "+7,5" << N << 8.0 << R << "de_DE";
    QTest::newRow("exponent") << 0 << 0.0 << 100000.0 << "1e3" << X << 0.0 << 0 << "C";
    QTest::newRow("letters") << 0 << 0.0 << 100.0 << "abc" << X << 0.0 << 0 << "C";
    QTest::newRow("15 digits") << 0 << 0.0 << 100.0 << "123456789012345" << N << 100.0 << Hi << "C";
    QTest::newRow("the locale's point") << 0 << 5.0 << 200.0 << "2,5" << N << 5.0 << (R | Lo) << "de_DE";
    QTest::newRow("16 digits") << 0 << 0.0 << 100.0 << "1234567890123456" << X << 0.0 << 0 << "C";
}

void TestTypedNumber::typedAndSettled()
{
    QFETCH(int, decimals);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, text);
    QFETCH(int, reading);
    QFETCH(double, settled);
    QFETCH(int, changes);
    QFETCH(QString, locale);
    const TypedNumber::Box b = box(decimals, minimum, maximum, QLocale(locale));
    double v = -999;
    bool afterMark = false;
    QCOMPARE(int(TypedNumber::read(text, b, &v, &afterMark)), reading);
    if (reading != TypedNumber::Number)
        return;
    int got = -1;
    const double s = TypedNumber::settle(v, b, &got, afterMark);
    QCOMPARE(s, settled);
    QVERIFY(!std::signbit(s) || s != 0);
    QCOMPARE(got, changes);
}

void TestTypedNumber::notes_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QString>("note");
    const int R = TypedNumber::Rounded, Lo = TypedNumber::HeldAtMinimum, Hi = TypedNumber::HeldAtMaximum;
    QTest::newRow("rounded and held") << "" << "Signal (mV)" << "2.5" << "5" << (R | Lo)
                                      << "Signal (mV): 2.5 became 5 (whole numbers only, at least 5). "
                                         "Press OK again to write it.";
    QTest::newRow("rounded") << "" << "Serial Number" << "1.2" << "1" << R
                             << "Serial Number: 1.2 became 1 (whole numbers only). Press OK again to write it.";
    QTest::newRow("held, the locale's form") << "" << "Oxygen fraction" << "2.5" << "2,00" << Hi
                                             << "Oxygen fraction: 2.5 became 2,00 (at most 2,00). "
                                                "Press OK again to write it.";
    QTest::newRow("a shared label, with its group")
        << "O2 tank - onboard" << "Max bar graph" << "250" << "210 bar" << Hi
        << "O2 tank - onboard, Max bar graph: 250 became 210 bar (at most 210 bar). Press OK again to write it.";
    QTest::newRow("no label") << "Unit" << "" << "-2.5" << "-3 h" << R
                              << "-2.5 became -3 h (whole numbers only). Press OK again to write it.";
}

void TestTypedNumber::notes()
{
    QFETCH(QString, group);
    QFETCH(QString, label);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, changes);
    QFETCH(QString, note);
    QCOMPARE(TypedNumber::note(group, label, typed, shown, changes), note);
}

QTEST_GUILESS_MAIN(TestTypedNumber)
#include "tst_typednumber.moc"
