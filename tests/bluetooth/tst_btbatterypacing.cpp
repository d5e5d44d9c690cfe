// The battery writer's pauses as the unit sees them: the real link object
// (port thread, writers, real pacing) on a pseudo-terminal, the simulated
// unit with its battery on the far end. The unit logs when each line
// arrives; every line that waits on an answer must come no sooner than the
// writer's steps after the line that answer was for. The bounds are lower
// bounds only, so a loaded machine can make the update slower, never the
// check fail.
#include "bluetooth/bthandler.h"
#include "can/canid.h"
#include "support/bluetooth/kavrisim.h"
#include "support/bluetooth/kavrisimfirmware.h"
#include "support/can/simfirmwaretarget.h"
#include "support/serial/ptypair.h"
#include "support/waits.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int Wait = 120000; // the whole write takes some 16 s on a quiet machine

QByteArray pattern(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 11 + 5) & 0xFF);
    return b;
}

// The battery's own lines: the notifications ("T" frames) and whatever the
// polling task asks for are left out; a block line is named by its number.
QByteArray batteryName(const QByteArray &line)
{
    static const QList<QByteArray> commands{"r1", "i2", "BS1", "r0", "BS0", "BP1", "i0"};
    if (line.startsWith("BW") && line.size() > 7 && line.at(6) == '=')
        return line.left(6);
    return commands.contains(line) ? line : QByteArray();
}
} // namespace

class TestBtBatteryPacing : public QObject
{
    Q_OBJECT
private slots:
    void linesComeOnlyAfterTheirSteps();
};

void TestBtBatteryPacing::linesComeOnlyAfterTheirSteps()
{
    QTemporaryDir dir;
    PtyPair pty(dir.path());
    KavriSimFirmware firmware;
    KavriSim sim;
    sim.addService(&firmware);
    QVERIFY(pty.start());
    QVERIFY(sim.open(pty.unitPath()));
    BtHandler link; // the real pacing throughout
    link.m_portName = pty.adapterPath();
    link.openPort();
    WAIT_VERIFY(link.isConnected(), Wait);

    const QByteArray image = pattern(300); // three blocks: 128, 128, 44 bytes
    link.writeFirmwareBattery(firmwareChunk(UnitTA::Kavri, {}, image, UnitTA::Battery));
    WAIT_COMPARE(link.batteryFirmwareState(), int(BtBatteryFirmwaredownload::Done), Wait);
    WAIT_COMPARE(sim.countReceived("i0"), 1, Wait);
    QCOMPARE(firmware.batteryImage(), image);
    // The polling task goes on asking; a unit that stops listening keeps
    // its log of lines and times still while both are read.
    sim.close();

    const QList<QByteArray> received = sim.received();
    const QList<qint64> ms = sim.receivedMs();
    QCOMPARE(ms.size(), received.size());
    QList<QByteArray> order;
    QMap<QByteArray, qint64> at;
    for (int i = 0; i < received.size(); ++i) {
        const QByteArray name = batteryName(received.at(i));
        if (name.isEmpty())
            continue;
        order << name;
        at.insert(name, ms.at(i));
    }
    QCOMPARE(order, (QList<QByteArray>{"r1", "i2", "BS1", "r0", "BW0000", "BW0001", "BW0002", "BS0", "BP1", "i0"}));

    // The unit answers each line as it arrives, so its answer leaves no
    // earlier than that line. The step that takes an answer may come at
    // once; every step after it is a whole 200 ms, and only the wait for a
    // block's answer is looked at every 50 ms. ms: the least time from the
    // line answered to the line that answer allows.
    struct Bound {
        const char *line;
        const char *after;
        qint64 ms;
    };
    const Bound bounds[] = {
        {"BS1", "i2", 6 * 200},      // "i:2": five more steps count down, the next sends "BS1"
        {"r0", "BS1", 45 * 200},     // "BS:1": 45 more steps, the last sends "r0"
        {"BW0000", "BS1", 46 * 200}, // and the step after it the first block
        {"BW0001", "BW0000", 200},   // "BW:1": its step, then the next block's
        {"BW0002", "BW0001", 200},
        {"BS0", "BW0002", 2 * 200},  // the last "BW:1": its step, one that finds no data left, then "BS0"
        {"BP1", "BS0", 15 * 200},    // "BS:0": 15 more steps, the last sends "BP1"
    };
    QStringList early;
    for (const Bound &b : bounds) {
        const qint64 gap = at.value(b.line) - at.value(b.after);
        if (gap < b.ms)
            early << QStringLiteral("%1 came %2 ms after %3, %4 ms are due")
                         .arg(QLatin1String(b.line))
                         .arg(gap)
                         .arg(QLatin1String(b.after))
                         .arg(b.ms);
    }
    QVERIFY2(early.isEmpty(), qPrintable(early.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestBtBatteryPacing)
#include "tst_btbatterypacing.moc"
