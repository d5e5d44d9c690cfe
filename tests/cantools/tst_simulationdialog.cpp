// The depth simulator: driven step by step through its slots (no timing) for
// the pressures, the rate limit and the two set-point widgets, then on its
// own timers through the CAN object onto a simulated bus on a pseudo-terminal.
#include "can/canhandler.h"
#include "cantools/ui/simulationdialog.h"
#include "widgets/sharedwidgets.h"
#include "core/byteorder.h"
#include "support/can/simbus.h"
#include "support/ui/defaultlocale.h"

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Frames
{
    QList<QCanMsg> all;
    quint32 mbar(int i) const { return byteorder::le32(all.at(i).data); }
    quint32 last() const { return mbar(all.size() - 1); }
};

// A dialog whose timers stand still: every frame comes from a slot the test calls.
struct StillDialog
{
    explicit StillDialog(double surface) : d(surface)
    {
        d.resendTimer().stop();
        d.stepTimer().stop();
        QObject::connect(&d, &SimulationDialog::transmitCan, [this](QCanMsg m) { frames.all.append(m); });
    }
    SimulationDialog d;
    Frames frames;
};

bool isSimFrame(const QCanMsg &m, quint32 id)
{
    return m.id == id && m.data[4] == 210 && m.data[5] == 0 && m.data[6] == 1 && m.data[7] == 0;
}

} // namespace

class TestSimulationDialog : public QObject
{
    Q_OBJECT
private slots:
    void pressures_data();
    void pressures();
    void rampToSetPoint();
    void rateZeroRepeatsTheFrame();
    void sliderAndBoxFollowEachOther();
    void typedDepth_data();
    void typedDepth();
    void formAndTimers();
    void framesOnTheBus();
};

void TestSimulationDialog::pressures_data()
{
    QTest::addColumn<double>("surface");
    QTest::addColumn<double>("depth");
    QTest::addColumn<quint32>("mbar");
    QTest::addColumn<QString>("line");
    QTest::newRow("surface") << 1.01325 << 0.0 << 1013u << "0.0 m";
    QTest::newRow("10 m") << 1.01325 << 10.0 << 2027u << "10.0 m";
    QTest::newRow("200 m, the slider's end") << 1.01325 << 200.0 << 21278u << "200.0 m";
    QTest::newRow("mountain lake") << 0.87 << 12.5 << 2137u << "12.5 m";
    QTest::newRow("saturates at 0") << -50.0 << 0.0 << 0u << "0.0 m";
}

void TestSimulationDialog::pressures()
{
    QFETCH(double, surface);
    QFETCH(double, depth);
    QFETCH(quint32, mbar);
    QFETCH(QString, line);
    StillDialog s(surface);
    s.d.sendDepth(depth);
    QCOMPARE(s.frames.all.size(), 1);
    QVERIFY(isSimFrame(s.frames.all.first(), 0x0C480100u));
    QCOMPARE(s.frames.last(), mbar);
    QCOMPARE(s.d.meter2Amb_mb(depth), mbar);
    QCOMPARE(s.d.currentDepthLine()->text(), line);
    // The repeat sends the depth last sent.
    s.d.systemEventTimeout();
    QCOMPARE(s.frames.all.size(), 2);
    QCOMPARE(s.frames.last(), mbar);
}

void TestSimulationDialog::rampToSetPoint()
{
    StillDialog s(1.01325);
    QCOMPARE(s.d.calculateMaxDepthChange(), 10.0 / 60 * 0.1);
    s.d.depthBox()->setValue(10.0);
    // Up at 1/60 m per step: about 600 steps, every one a frame, rising.
    int steps = 0;
    while (steps < 1000) {
        const int before = s.frames.all.size();
        s.d.sendDepthTimeout();
        if (s.frames.all.size() == before)
            break;
        ++steps;
    }
    QVERIFY2(steps >= 595 && steps <= 601, qPrintable(QString::number(steps)));
    QVERIFY(qAbs(s.d.simulation().currentDepth - 10.0) < 0.05);
    for (int i = 1; i < s.frames.all.size(); ++i)
        QVERIFY(s.frames.mbar(i) >= s.frames.mbar(i - 1));
    // It stops once the depth reads as the set-point in tenths of a metre.
    QCOMPARE(s.frames.last(), s.d.meter2Amb_mb(s.d.simulation().currentDepth));
    QVERIFY(s.frames.last() >= 2021u && s.frames.last() <= 2027u);

    // Down again, faster, and never past the set-point.
    s.d.rateBox()->setValue(60);
    s.d.handleDepthChange(9.75);
    s.frames.all.clear();
    for (int i = 0; i < 20; ++i)
        s.d.sendDepthTimeout();
    QVERIFY(s.frames.all.size() >= 2 && s.frames.all.size() <= 4);
    QVERIFY(s.frames.mbar(0) < 2021u);
    QVERIFY(qAbs(s.d.simulation().currentDepth - 9.75) < 0.05);
    QCOMPARE(s.d.currentDepthLine()->text(), QString::asprintf("%0.1f m", s.d.simulation().currentDepth));
}

void TestSimulationDialog::rateZeroRepeatsTheFrame()
{
    StillDialog s(1.01325);
    s.d.rateBox()->setValue(0);
    s.d.depthBox()->setValue(5.0);
    for (int i = 0; i < 5; ++i)
        s.d.sendDepthTimeout();
    QCOMPARE(s.frames.all.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(s.frames.mbar(i), 1013u);
    QCOMPARE(s.d.simulation().currentDepth, 0.0);
    // At the set-point nothing is sent on a step.
    s.d.depthBox()->setValue(0.0);
    s.d.sendDepthTimeout();
    QCOMPARE(s.frames.all.size(), 5);
}

void TestSimulationDialog::sliderAndBoxFollowEachOther()
{
    StillDialog s(1.01325);
    QSignalSpy boxChanged(s.d.depthBox(), qOverload<double>(&QDoubleSpinBox::valueChanged));
    QSignalSpy sliderChanged(s.d.depthSlider(), &QSlider::valueChanged);

    s.d.depthSlider()->setValue(1234);
    QCOMPARE(s.d.depthBox()->value(), 123.4);
    QCOMPARE(boxChanged.count(), 0); // set with its signals blocked: no re-entry
    QCOMPARE(s.d.simulation().targetDepth, 123.4);

    s.d.depthBox()->setValue(12.5);
    QCOMPARE(s.d.depthSlider()->value(), 125);
    QCOMPARE(sliderChanged.count(), 1); // only the slider's own move above
    QCOMPARE(s.d.simulation().targetDepth, 12.5);

    // Both stop at 200 m.
    s.d.depthSlider()->setValue(5000);
    QCOMPARE(s.d.depthSlider()->value(), 2000);
    QCOMPARE(s.d.depthBox()->value(), 200.0);
    s.d.handleDepthChange(3.0);
    QCOMPARE(s.d.simulation().targetDepth, 3.0);
    QVERIFY(s.frames.all.isEmpty()); // moving the set-point sends nothing by itself
}

void TestSimulationDialog::typedDepth_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("target");
    // "12.5" under de_DE lost its point and sent 125 m; "12,5" under C too.
    QTest::newRow("point, de_DE") << "de_DE" << "12.5" << "12,5 m" << 12.5;
    QTest::newRow("comma, C") << "C" << "12,5" << "12.5 m" << 12.5;
    QTest::newRow("point, C") << "C" << "12.5" << "12.5 m" << 12.5;
}

// The set-point typed into its box with either mark, under the locale the
// program starts with.
void TestSimulationDialog::typedDepth()
{
    QFETCH(QString, locale);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(double, target);
    const testsupport::DefaultLocale scope(locale);

    StillDialog s(1.01325);
    s.d.show();
    QVERIFY(QTest::qWaitForWindowActive(&s.d));
    QDoubleSpinBox *box = s.d.depthBox();
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
    QTest::keyClicks(box, keys);
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(box->text(), shown);
    QCOMPARE(s.d.simulation().targetDepth, target);
    QCOMPARE(s.d.depthSlider()->value(), int(target * 10));
}

void TestSimulationDialog::formAndTimers()
{
    SimulationDialog d(0.87);
    QCOMPARE(d.windowTitle(), QStringLiteral("Simulation"));
    QCOMPARE(d.ambientLine()->text(), QStringLiteral("0.870"));
    QCOMPARE(d.currentDepthLine()->text(), QStringLiteral("0"));
    QVERIFY(d.ambientLine()->isReadOnly());
    QCOMPARE(d.rateBox()->value(), 10.0);
    QCOMPARE(d.rateBox()->suffix(), QStringLiteral(" m/min"));
    QCOMPARE(d.rateBox()->maximum(), 100.0);
    QCOMPARE(d.depthBox()->suffix(), QStringLiteral(" m"));
    QCOMPARE(d.depthSlider()->maximum(), 2000);
    QCOMPARE(d.depthSlider()->toolTip(), QStringLiteral("Current simulated depth sent to Q44 and/or KAVRI"));
    QVERIFY(d.resendTimer().isActive() && d.stepTimer().isActive());
    QCOMPARE(d.resendTimer().interval(), 500);
    QCOMPARE(d.stepTimer().interval(), 100);
    // The ambient line keeps the surface pressure, whatever is sent.
    d.sendDepth(20);
    QCOMPARE(d.ambientLine()->text(), QStringLiteral("0.870"));
}

// The dialog on its own timers, its frames through the CAN object and a
// DAXO adapter line to the simulated bus: message 0x801 from the tool's node,
// rising to the set-point and then repeated.
void TestSimulationDialog::framesOnTheBus()
{
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());
    SimBus bus;
    bus.addPreset(SimBus::Kavri);
    QVERIFY(bus.open(pair.unitPath()));
    CanHandler can;
    can.pingTimer().stop();
    can.setPort(pair.adapterPath(), CanPortSettings::Daxo);
    can.openPort();
    QVERIFY(waitUntil([&] { return can.isOpen(); }, 20000));

    SimulationDialog d(1.01325);
    connect(&d, &SimulationDialog::transmitCan, &can, qOverload<QCanMsg>(&CanHandler::onMessageTransmitCan));
    d.rateBox()->setValue(100);
    d.depthSlider()->setValue(10); // 1.0 m: 1114.575 mbar
    auto simFrames = [&bus] {
        QList<quint32> out;
        for (const QCanMsg &m : bus.trace())
            if (m.id == 0x0C4801FEu)
                out << byteorder::le32(m.data);
        return out;
    };
    // Reached, then repeated by the 500 ms resend.
    QVERIFY(waitUntil([&] { return simFrames().count(1115u) >= 2; }, 30000));
    const QList<quint32> mbar = simFrames();
    QVERIFY(mbar.size() >= 7);
    for (int i = 1; i < mbar.size(); ++i)
        QVERIFY(mbar.at(i) >= mbar.at(i - 1));
    QVERIFY(mbar.first() < 1115u);
    for (const QCanMsg &m : bus.trace())
        QVERIFY2(isSimFrame(m, 0x0C4801FEu), qPrintable(canMsgText(m)));
    can.closePort();
}

QTEST_MAIN(TestSimulationDialog)
#include "tst_simulationdialog.moc"
