// The three Bluetooth firmware writers on their own: a line sink records what
// they send, the test plays the unit's answers and, where the time matters,
// is the clock itself (timers stretched out of reach, slots called by hand).
// The tunnelled writer talks to the CAN bus stand-in's firmware target.
#include "bluetooth/btbatteryfirmwaredownload.h"
#include "bluetooth/btcanfirmwaredownload.h"
#include "bluetooth/btfirmwarecommon.h"
#include "bluetooth/btzvkfirmwaredownload.h"
#include "can/adapters/canlinecodec.h"
#include "can/canid.h"
#include "support/can/simfirmwaretarget.h"
#include "support/waits.h"

#include <QSignalSpy>
#include <QtTest>

#include <thread>

namespace {
constexpr int Wait = 30000;
constexpr int Never = 24 * 3600 * 1000; // a timer the test fires itself

QByteArray pattern(int n, int seed = 1)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return b;
}

qbbchunks image(quint16 ta, int size, int eraseSize = 0, quint16 slave = 0)
{
    return firmwareChunk(ta, pattern(eraseSize, 2), pattern(size), slave);
}

// A "T" line read back through the codec's own decoder.
QCanMsg frameOf(const QByteArray &line)
{
    QByteArray t = line.trimmed();
    if (t.startsWith('T'))
        t[0] = 't';
    return CanLineCodec().canFrameFromLine(t);
}

bool isNotification(const QByteArray &line) { return line.startsWith('T') && frameOf(line).id == 0x14403CF0u; }

struct Sink {
    QList<QByteArray> lines;
    QStringList texts;
    QList<int> progress;
    template <typename W> void attach(W &w)
    {
        QObject::connect(&w, &W::sigBtCmd, [this](const QByteArray &l) { lines.append(l); });
        QObject::connect(&w, &W::sigDownloadStatus, [this](const QString &s, int p) {
            texts.append(s);
            progress.append(p);
        });
    }
    QList<QByteArray> without(bool (*drop)(const QByteArray &)) const
    {
        QList<QByteArray> out;
        for (const QByteArray &l : lines)
            if (!drop(l))
                out.append(l);
        return out;
    }
};

bool notificationLine(const QByteArray &l) { return isNotification(l); }

// The tunnelled writer on one side, a firmware target on the other; the
// target's answers come back queued, as they do through the link.
struct Tunnel {
    BtCanFirmwaredownload writer;
    SimFirmwareTarget target;
    QList<QCanMsg> sent;
    QStringList texts;
    QList<int> progress;
    int exitDone = 0, exitError = 0;

    Tunnel(quint8 node, const BtCanFirmwareTimings &t) : writer(nullptr, t), target(node)
    {
        QObject::connect(&writer, &BtCanFirmwaredownload::sigCanMsg, &writer, [this](const QCanMsg &m) {
            sent.append(m);
            for (const QCanMsg &answer : target.handle(m))
                QTimer::singleShot(0, &writer, [this, answer] { writer.recCanMsg(answer); });
        });
        QObject::connect(&writer, &BtCanFirmwaredownload::sigDownloadStatus, &writer, [this](const QString &s, int p) {
            texts.append(s);
            progress.append(p);
        });
        QObject::connect(&writer, &BtCanFirmwaredownload::sigExitDone, &writer, [this] { ++exitDone; });
        QObject::connect(&writer, &BtCanFirmwaredownload::sigExitError, &writer, [this] { ++exitError; });
    }
    QList<QCanMsg> onService(quint32 service) const
    {
        QList<QCanMsg> out;
        for (const QCanMsg &m : sent)
            if (CanId::frameClass(m.id) == 2 && CanId::number(m.id) == service)
                out.append(m);
        return out;
    }
    QList<QCanMsg> notifications() const
    {
        QList<QCanMsg> out;
        for (const QCanMsg &m : sent)
            if ((m.id & 0xFFFFFF00u) == 0x14403C00u)
                out.append(m);
        return out;
    }
};

// Every step as fast as the event loop goes; the answer limits stay real so a
// loaded machine never trips them while the target answers.
BtCanFirmwareTimings fastTunnel()
{
    BtCanFirmwareTimings t;
    t.idleStepMs = 5;
    t.announceStepMs = 1;
    t.requestStepMs = 5;
    t.prepareStepMs = 1;
    t.eraseStepMs = 1;
    t.waitStepMs = 5;
    t.writeStepMs = 1;
    t.slowStepMs = 1;
    t.slaveRequestStepMs = 5;
    t.endStepMs = 5;
    t.tickMs = 1;
    return t;
}
} // namespace

class TestBtFirmwareWriters : public QObject
{
    Q_OBJECT
private slots:
    void backpackBlocks_data();
    void backpackBlocks();
    void backpackBlockNumberWraps();
    void backpackRepeatsUnansweredBlock();
    void backpackFailures_data();
    void backpackFailures();
    void backpackRepeatEndsWithWriting_data();
    void backpackRepeatEndsWithWriting();
    void backpackEraseTimesOut();
    void backpackAnswersOnAnotherThread();

    void batteryRun();
    void batteryFailures_data();
    void batteryFailures();
    void batteryStartsWithinASecond();

    void tunnelRecords_data();
    void tunnelRecords();
    void tunnelPaths_data();
    void tunnelPaths();
    void tunnelFailures_data();
    void tunnelFailures();
    void tunnelRecordLeavesInOneTick();
};

// ---------------------------------------------------------------- backpack

void TestBtFirmwareWriters::backpackBlocks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("erase");
    QTest::addColumn<QList<int>>("blocks");
    QTest::addColumn<QList<int>>("percents");
    QTest::newRow("1000 bytes") << 1000 << 0 << QList<int>{256, 256, 256, 232} << QList<int>{26, 51, 77, 100};
    QTest::newRow("one whole block, erased first") << 256 << 40 << QList<int>{256} << QList<int>{100};
    QTest::newRow("one byte") << 1 << 0 << QList<int>{1} << QList<int>{100};
    QTest::newRow("erase only") << 0 << 16 << QList<int>{} << QList<int>{};
}

void TestBtFirmwareWriters::backpackBlocks()
{
    QFETCH(int, size);
    QFETCH(int, erase);
    QFETCH(QList<int>, blocks);
    QFETCH(QList<int>, percents);
    bt_zvk_firmwaredownload w(nullptr, {Never, Never});
    Sink sink;
    sink.attach(w);
    const qbbchunks chunk = image(UnitTA::Kavri, size, erase);

    w.writeFirmwareBtCmd(chunk);
    QCOMPARE(w.state(), int(bt_zvk_firmwaredownload::Armed));
    QVERIFY(sink.lines.isEmpty()); // the unit's next line starts it

    w.recBtString("SYS:0300,0000,0");
    if (erase) {
        QCOMPARE(w.state(), int(bt_zvk_firmwaredownload::EraseSent));
        QCOMPARE(sink.lines.size(), 2);
        QVERIFY(isNotification(sink.lines[0]));
        const QCanMsg n = frameOf(sink.lines[0]);
        QCOMPARE(QList<int>({n.data[0], n.data[1], n.data[2], n.data[3]}), QList<int>({0, 1, 0, 0}));
        QCOMPARE(sink.lines[1], "E" + pattern(erase, 2).toHex().toUpper() + "\n");
        QCOMPARE(sink.texts.last(), QStringLiteral("Backpack : erase block"));
        sink.lines.clear();
        w.recBtString("EF:1");
    }
    QByteArray written;
    for (int i = 0; i < blocks.size(); ++i) {
        QCOMPARE(w.state(), int(bt_zvk_firmwaredownload::Writing));
        QCOMPARE(sink.lines.size(), 2);
        const QCanMsg n = frameOf(sink.lines[0]);
        QCOMPARE(n.id, 0x14403CF0u);
        QCOMPARE(QList<int>({n.data[0], n.data[1], n.data[2] | n.data[3] << 8}), QList<int>({i, 1, blocks[i]}));
        const QByteArray w1 = sink.lines[1];
        QVERIFY(w1.startsWith('W') && w1.endsWith('\n'));
        QCOMPARE(w1.size(), 2 + 2 * blocks[i]);
        QCOMPARE(w1, w1.toUpper());
        written += QByteArray::fromHex(w1.mid(1));
        QCOMPARE(sink.texts.last(), QStringLiteral("Backpack : write %1%").arg(percents[i]));
        QCOMPARE(sink.progress.last(), percents[i]);
        sink.lines.clear();
        w.recBtString("WF:1");
    }
    QCOMPARE(written, pattern(size));
    QCOMPARE(w.state(), int(bt_zvk_firmwaredownload::Done));
    QVERIFY(sink.lines.isEmpty());
    QCOMPARE(sink.texts.last(), QStringLiteral("Backpack : done"));
    QCOMPARE(sink.progress.last(), 100);
    QVERIFY(!w.isRepeating());
}

void TestBtFirmwareWriters::backpackBlockNumberWraps()
{
    bt_zvk_firmwaredownload w(nullptr, {Never, Never});
    Sink sink;
    sink.attach(w);
    w.writeFirmwareBtCmd(image(UnitTA::Zvk2_0, 258 * 256));
    w.recBtString("v");
    QList<int> numbers;
    while (w.state() == bt_zvk_firmwaredownload::Writing) {
        numbers.append(frameOf(sink.lines.at(sink.lines.size() - 2)).data[0]);
        w.recBtString("WF:1");
    }
    QCOMPARE(numbers.size(), 258);
    QCOMPARE(numbers.mid(254), QList<int>({254, 255, 0, 1}));
    QCOMPARE(frameOf(sink.lines.first()).data[1], quint8(51));
}

void TestBtFirmwareWriters::backpackRepeatsUnansweredBlock()
{
    bt_zvk_firmwaredownload w(nullptr, {Never, Never});
    Sink sink;
    sink.attach(w);
    w.writeFirmwareBtCmd(image(UnitTA::Kavri, 600));
    w.recBtString("ONLINE");
    const QByteArray first = sink.lines.last();
    // Three seconds of silence: three more copies, no notification among them.
    for (int s = 0; s < 3; ++s)
        w.handleResendTimeout();
    QCOMPARE(sink.lines.count(first), 4);
    QCOMPARE(sink.lines.size(), 5);
    QCOMPARE(w.state(), int(bt_zvk_firmwaredownload::Writing));
    // The answer moves on to the next block; the old one is not repeated again.
    w.recBtString("WF:1");
    w.handleResendTimeout();
    QCOMPARE(sink.lines.count(first), 4);
    QCOMPARE(sink.lines.last(), sink.lines.at(sink.lines.size() - 2));
    QVERIFY(sink.lines.last() != first && sink.lines.last().startsWith('W'));

    // With the real timers: repeats keep the answer timer from running out.
    bt_zvk_firmwaredownload r(nullptr, {400, 40});
    Sink rs;
    rs.attach(r);
    r.writeFirmwareBtCmd(image(UnitTA::Kavri, 600));
    r.recBtString("ONLINE");
    const QByteArray line = rs.lines.last();
    WAIT_VERIFY(rs.lines.count(line) >= 20, Wait);
    QCOMPARE(r.state(), int(bt_zvk_firmwaredownload::Writing));
}

void TestBtFirmwareWriters::backpackFailures_data()
{
    QTest::addColumn<int>("erase");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("progress");
    QTest::newRow("erase refused") << 16 << QList<QByteArray>{"EF:0"} << 6 << "Backpack : erase error 0" << 0;
    QTest::newRow("erase answered as write") << 16 << QList<QByteArray>{"WF:1"} << 6 << "Backpack : erase error" << 0;
    QTest::newRow("write refused") << 0 << QList<QByteArray>{"WF: 0 "} << 6 << "Backpack : write error 0" << 0;
    QTest::newRow("write answered as erase") << 16 << QList<QByteArray>{"EF:1", "EF:1"} << 6 << "Backpack : write error"
                                             << 0;
    QTest::newRow("unreadable answer") << 0 << QList<QByteArray>{"WF:x"} << 6 << "Backpack : write error 0" << 0;
    QTest::newRow("other lines ignored") << 16 << QList<QByteArray>{"SYS:1", "REG:01=0", "EF:1", "BW:1"} << 3
                                         << "Backpack : write 100%" << 100;
}

void TestBtFirmwareWriters::backpackFailures()
{
    QFETCH(int, erase);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(int, progress);
    bt_zvk_firmwaredownload w(nullptr, {Never, Never});
    Sink sink;
    sink.attach(w);
    w.writeFirmwareBtCmd(image(UnitTA::Kavri, 100, erase));
    w.recBtString("v");
    for (const QByteArray &a : answers)
        w.recBtString(a);
    QCOMPARE(w.state(), state);
    QCOMPARE(sink.texts.last(), text);
    QCOMPARE(sink.progress.last(), progress);
    // An ended writer ignores whatever follows.
    const int sent = sink.lines.size();
    if (state == 6) {
        w.recBtString("WF:1");
        w.recBtString("EF:1");
        QCOMPARE(w.state(), 6);
        QCOMPARE(sink.lines.size(), sent);
    }
}

void TestBtFirmwareWriters::backpackRepeatEndsWithWriting_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::newRow("write refused") << QByteArray("WF:0");
    QTest::newRow("erase answer while writing") << QByteArray("EF:1");
    QTest::newRow("answer timer") << QByteArray("timeout");
    QTest::newRow("new image") << QByteArray("restart");
}

void TestBtFirmwareWriters::backpackRepeatEndsWithWriting()
{
    QFETCH(QByteArray, event);
    bt_zvk_firmwaredownload w(nullptr, {Never, Never});
    Sink sink;
    sink.attach(w);
    w.writeFirmwareBtCmd(image(UnitTA::Kavri, 600));
    w.recBtString("v");
    QVERIFY(w.isRepeating());
    const QByteArray pending = sink.lines.last();
    if (event == "timeout")
        w.writeTimeout();
    else if (event == "restart")
        w.writeFirmwareBtCmd(image(UnitTA::Kavri, 300, 8));
    else
        w.recBtString(event);
    QVERIFY(!w.isRepeating());
    const int sent = sink.lines.size();
    w.handleResendTimeout();
    QCOMPARE(sink.lines.size(), sent);
    if (event == "restart") {
        // The new image's erase follows; the old block never comes back.
        w.recBtString("v");
        w.handleResendTimeout();
        QVERIFY(sink.lines.last().startsWith('E'));
    }
    QCOMPARE(sink.lines.count(pending), 1);
}

void TestBtFirmwareWriters::backpackEraseTimesOut()
{
    bt_zvk_firmwaredownload w(nullptr, {60, 1000});
    Sink sink;
    sink.attach(w);
    w.writeFirmwareBtCmd(image(UnitTA::Kavri, 600, 32));
    w.recBtString("v");
    WAIT_COMPARE(w.state(), int(bt_zvk_firmwaredownload::TimedOut), Wait);
    QCOMPARE(sink.texts.last(), QStringLiteral("Backpack : timeout error"));
    QCOMPARE(sink.progress.last(), -1);
    QCOMPARE(sink.lines.size(), 2);
    // A late answer finds nothing left to write.
    w.recBtString("EF:1");
    QCOMPARE(sink.lines.size(), 2);
}

// ---------------------------------------------------------------- battery

void TestBtFirmwareWriters::backpackAnswersOnAnotherThread()
{
    // The port thread takes a block's answer and sends the next block at
    // once; this thread starts the timers and reports later. A timer running
    // out in between belongs to the block before: it neither repeats a line
    // nor ends the write.
    bt_zvk_firmwaredownload w(nullptr, {Never, Never});
    Sink sink;
    sink.attach(w);
    const QByteArray data = pattern(600);
    w.writeFirmwareBtCmd(image(UnitTA::Kavri, 600));
    QList<QByteArray> sent;
    const auto send = [&](const QByteArray &b) { sent.append(b); };
    QVERIFY(!w.answerOnOtherThread("WF:1", send)); // nothing written yet
    w.recBtString("v");
    QCOMPARE(sink.lines.size(), 2);
    for (const QByteArray &line : {QByteArray("WF:0"), QByteArray("WF:x"), QByteArray("EF:1"), QByteArray("SYS:1")})
        QVERIFY2(!w.answerOnOtherThread(line, send), line.constData());
    QVERIFY(sent.isEmpty());

    const auto block = [&](int n, int at, int size) {
        return btfirmware::notificationLine(bt_zvk_firmwaredownload::NotificationId, quint8(n), 1, size) + "W"
               + data.mid(at, size).toHex().toUpper() + "\n";
    };
    bool taken = false;
    std::thread other([&] { taken = w.answerOnOtherThread("WF:1", send); });
    other.join();
    QVERIFY(taken);
    QCOMPARE(sent, QList<QByteArray>{block(1, 256, 256)});
    w.handleResendTimeout();
    w.writeTimeout();
    QCOMPARE(sink.lines.size(), 2);
    QCOMPARE(w.state(), int(bt_zvk_firmwaredownload::Writing));

    const int percent = btfirmware::percent(512, 600);
    QTRY_COMPARE(sink.texts.last(), QStringLiteral("Backpack : write %1%").arg(percent));
    QCOMPARE(sink.progress.last(), percent);
    QVERIFY(w.isRepeating());

    QVERIFY(w.answerOnOtherThread("WF:1", send));
    QCOMPARE(sent.last(), block(2, 512, 88));
    // The last block's answer, like a failure, is the writer's own to take.
    QVERIFY(!w.answerOnOtherThread("WF:1", send));
    w.recBtString("WF:1");
    QCOMPARE(w.state(), int(bt_zvk_firmwaredownload::Done));
    QCOMPARE(sink.texts.last(), QStringLiteral("Backpack : done"));
    QVERIFY(!w.isRepeating());
    // The note that was still on its way changes nothing once the write ended.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(sink.texts.last(), QStringLiteral("Backpack : done"));
    QVERIFY(!w.isRepeating());
    QCOMPARE(sent.size(), 2);

    // A repeat waits its whole interval from the sending of the block on the
    // other thread, then repeats that block.
    bt_zvk_firmwaredownload r(nullptr, {Never, 200});
    Sink rs;
    rs.attach(r);
    r.writeFirmwareBtCmd(image(UnitTA::Kavri, 600));
    r.recBtString("v");
    QVERIFY(r.answerOnOtherThread("WF:1", send));
    r.handleResendTimeout(); // as if the timer block 0 started ran out now
    QCOMPARE(rs.lines.size(), 2);
    QVERIFY(r.isRepeating());
    WAIT_VERIFY(rs.lines.size() >= 3, Wait);
    const QByteArray second = block(1, 256, 256);
    QCOMPARE(rs.lines.at(2), second.mid(second.indexOf("\nW") + 1));

    // After an abort no block goes out, whoever asks.
    const int before = sent.size();
    w.writeFirmwareBtCmd(image(UnitTA::Kavri, 600));
    w.recBtString("v");
    w.abort();
    QVERIFY(!w.answerOnOtherThread("WF:1", send));
    QCOMPARE(sent.size(), before);
}

// The test is the step timer: every line goes out on a step, none on an
// answer or at the start, however long the event loop runs in between.
void TestBtFirmwareWriters::batteryRun()
{
    BtBatteryFirmwaredownload w(nullptr, {Never, Never, Never, Never});
    Sink sink;
    sink.attach(w);
    // A timer due at once fires within these rounds of the event loop.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    const auto answer = [&](const QByteArray &line) {
        const int before = sink.lines.size();
        w.recBtString(line);
        settle();
        return sink.lines.size() == before;
    };
    qbbchunks chunk = image(UnitTA::Kavri, 300, 0, UnitTA::Battery);
    w.writeFirmware(chunk);
    settle();
    QVERIFY(sink.lines.isEmpty());

    w.stepHandling();
    QCOMPARE(sink.lines.size(), 3);
    QVERIFY(isNotification(sink.lines[0]));
    QCOMPARE(frameOf(sink.lines[0]).data[1], quint8(UnitTA::Battery));
    QCOMPARE(sink.lines.mid(1), QList<QByteArray>({"r1\n", "i2\n"}));
    QCOMPARE(sink.texts.last(), QStringLiteral("Battery : enter bootloader mode"));
    QCOMPARE(w.state(), 2);

    auto steps = [&](int n) {
        for (int i = 0; i < n; ++i)
            w.stepHandling();
    };
    QVERIFY(answer("i:1")); // not the boot loader answer
    steps(3);
    QCOMPARE(w.state(), 2);
    QVERIFY(answer("i:2"));
    sink.lines.clear();
    steps(5);
    QCOMPARE(w.state(), 3);
    steps(1);
    QCOMPARE(w.state(), 4);
    QVERIFY(sink.lines.isEmpty());
    steps(1);
    QCOMPARE(sink.without(notificationLine), QList<QByteArray>{"BS1\n"});
    QCOMPARE(w.state(), 5);

    QVERIFY(answer("BS:1"));
    sink.lines.clear();
    steps(45);
    QCOMPARE(w.state(), 6);
    steps(1);
    QCOMPARE(w.state(), 7);
    QCOMPARE(sink.lines.count("r0\n"), 1);
    QCOMPARE(sink.lines.last(), QByteArray("r0\n"));
    QCOMPARE(sink.lines.size(), 12 + 1); // a notification every fourth step

    sink.lines.clear();
    const QList<int> sizes{128, 128, 44};
    const QList<int> percents{43, 85, 100};
    QByteArray written;
    for (int i = 0; i < 3; ++i) {
        steps(1);
        QCOMPARE(w.state(), 8);
        const QByteArray line = sink.lines.last();
        QVERIFY(line.startsWith(QStringLiteral("BW%1=").arg(i, 4, 10, QChar('0')).toLatin1()));
        QCOMPARE(line.size(), 7 + 2 * sizes[i] + 1);
        written += QByteArray::fromHex(line.mid(7));
        const QCanMsg n = frameOf(sink.lines.at(sink.lines.size() - 2));
        QCOMPARE(QList<int>({n.data[0], n.data[1], n.data[2]}), QList<int>({i, 4, sizes[i]}));
        QCOMPARE(sink.texts.last(), QStringLiteral("Battery : write %1%").arg(percents[i]));
        steps(2); // waiting steps change nothing
        QCOMPARE(w.state(), 8);
        QVERIFY(answer("BW:1"));
        QCOMPARE(w.state(), 9);
        steps(1);
    }
    QCOMPARE(written, pattern(300));
    steps(1);
    QCOMPARE(w.state(), 10);
    steps(1);
    QCOMPARE(sink.lines.last(), QByteArray("BS0\n"));
    QCOMPARE(sink.texts.last(), QStringLiteral("Battery : restart"));
    QCOMPARE(w.state(), 11);
    QVERIFY(answer("BS:0"));
    sink.lines.clear();
    steps(15);
    QVERIFY(sink.lines.isEmpty());
    steps(1);
    QCOMPARE(sink.lines, QList<QByteArray>({"BP1\n", "i0\n"}));
    QCOMPARE(sink.texts.last(), QStringLiteral("Battery : done"));
    QCOMPARE(sink.progress.last(), 100);
    QCOMPARE(w.state(), 13);
    w.writeTimeout(); // a late expiry changes nothing
    QCOMPARE(w.state(), 13);
}

void TestBtFirmwareWriters::batteryFailures_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<bool>("timeout");
    QTest::addColumn<int>("state");
    QTest::newRow("no boot loader") << 200 << QList<QByteArray>{"i:2", "BS:0"} << false << 16;
    QTest::newRow("block answer before boot") << 200 << QList<QByteArray>{"i:2", "BW:1"} << false << 16;
    QTest::newRow("block refused") << 200 << QList<QByteArray>{"i:2", "BS:1", "BW:0"} << false << 16;
    QTest::newRow("silent unit") << 200 << QList<QByteArray>{} << true << 14;
    QTest::newRow("silent after the boot loader") << 200 << QList<QByteArray>{"i:2"} << true << 14;
    QTest::newRow("no program data") << 0 << QList<QByteArray>{"i:2", "BS:1"} << false << 15;
}

void TestBtFirmwareWriters::batteryFailures()
{
    QFETCH(int, size);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(bool, timeout);
    QFETCH(int, state);
    BtBatteryFirmwaredownload w(nullptr, {Never, Never, Never, Never});
    Sink sink;
    sink.attach(w);
    w.writeFirmware(image(UnitTA::Battery, size, size ? 0 : 16));
    for (int i = 0; i < 10; ++i)
        w.stepHandling();
    for (const QByteArray &a : answers) {
        w.recBtString(a);
        for (int i = 0; i < 60; ++i)
            w.stepHandling();
    }
    if (timeout)
        w.writeTimeout();
    QCOMPARE(w.state(), state);
    if (timeout) {
        QCOMPARE(sink.texts.last(), QStringLiteral("Battery : timeout error"));
        QCOMPARE(sink.progress.last(), -1);
    } else {
        QVERIFY(!sink.texts.last().contains(QStringLiteral("error")));
    }
    // "r0" only on the way to the first block.
    QCOMPARE(sink.lines.count("r0\n"), state == 15 || answers.contains("BW:0") ? 1 : 0);
    QVERIFY(!sink.lines.contains("BS0\n"));
}

void TestBtFirmwareWriters::batteryStartsWithinASecond()
{
    BtBatteryFirmwaredownload w; // the real pacing
    Sink sink;
    sink.attach(w);
    w.writeFirmware(image(UnitTA::Battery, 100));
    WAIT_COMPARE(sink.lines.size(), 3, Wait);
    QCOMPARE(sink.lines.mid(1), QList<QByteArray>({"r1\n", "i2\n"}));
}

// ---------------------------------------------------------------- tunnel

void TestBtFirmwareWriters::tunnelRecords_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("records");
    QTest::addColumn<QList<int>>("percents");
    QTest::newRow("PLIX 150 bytes") << int(UnitTA::Plix) << 150 << QList<int>{64, 64, 22} << QList<int>{0, 43, 85, 100};
    QTest::newRow("display 10, no notifications") << int(UnitTA::Morve2) << 64 << QList<int>{64} << QList<int>{0, 100};
    QTest::newRow("SNIB#2 by node") << 19 << 129 << QList<int>{64, 64, 1} << QList<int>{0, 50, 99, 100};
}

void TestBtFirmwareWriters::tunnelRecords()
{
    QFETCH(int, node);
    QFETCH(int, size);
    QFETCH(QList<int>, records);
    QFETCH(QList<int>, percents);
    // SNIB pods share one image; the node comes from the caller.
    const quint16 imageTa = node >= 18 && node <= 24 ? UnitTA::Snib0 : quint16(node);
    Tunnel t(quint8(node), fastTunnel());
    t.writer.writeFirmware(image(imageTa, size), imageTa == node ? 0 : ushort(node));
    WAIT_COMPARE(t.writer.state(), int(BtCanFirmwaredownload::Done), Wait);
    QCOMPARE(t.exitDone, 1);
    QCOMPARE(t.target.image, pattern(size));
    QCOMPARE(t.target.blockPayloadSizes, records);
    QCOMPARE(t.target.blockKinds, QVector<int>(records.size(), 3).toList());
    QCOMPARE(t.target.lastSizeField, quint32(size));
    QCOMPARE(t.target.startRequests, 1);
    QCOMPARE(t.target.announcements, 2);
    QCOMPARE(t.target.finishRequests, 1);

    QStringList expected;
    const QString name = FirmwareImage::unitTypeName(imageTa);
    for (int p : percents)
        expected << name + QStringLiteral(" : write %1%").arg(p);
    expected << name + QStringLiteral(" : done");
    QCOMPARE(t.texts, expected);
    QCOMPARE(t.progress.last(), 100);

    // Every frame leaves as the tool's node.
    for (const QCanMsg &m : t.sent)
        QCOMPARE(int(CanId::node(m.id)), 0xFE);
    // One notification per write step (also the one before the end command),
    // none at all for target 10.
    const QList<QCanMsg> notes = t.notifications();
    if (node == UnitTA::Morve2) {
        QVERIFY(notes.isEmpty());
    } else {
        QCOMPARE(notes.size(), records.size() + 1);
        for (int i = 0; i < notes.size(); ++i) {
            QCOMPARE(notes[i].id, 0x14403CFEu);
            QCOMPARE(QList<int>({notes[i].data[0], notes[i].data[1], notes[i].data[2] | notes[i].data[3] << 8}),
                     QList<int>({i, node, size}));
        }
    }
    // A record of 64 data bytes (71 with its header) is one first frame and 11
    // consecutive frames numbered 1 to 11.
    const QList<QCanMsg> frames = t.onService(6);
    QCOMPARE(frames.first().data[1], quint8(0x10));
    QCOMPARE(frames.first().data[2], quint8(7 + records[0]));
    if (records[0] == 64) {
        QList<int> seq;
        for (int i = 1; i < frames.size() && (frames[i].data[1] >> 4) == 2; ++i)
            seq << (frames[i].data[1] & 0xF);
        QCOMPARE(seq, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }
}

void TestBtFirmwareWriters::tunnelPaths_data()
{
    QTest::addColumn<int>("erase");
    QTest::addColumn<int>("slave");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<int>("startRequests");
    QTest::addColumn<int>("notifiedNode");
    QTest::newRow("erase then write") << 100 << 0 << QList<int>{2, 3, 3} << 1 << 43;
    QTest::newRow("slave path") << 0 << 45 << QList<int>{1, 1} << 0 << 45;
    QTest::newRow("slave path, erase unused") << 8 << 45 << QList<int>{1, 1} << 0 << 45;
}

void TestBtFirmwareWriters::tunnelPaths()
{
    QFETCH(int, erase);
    QFETCH(int, slave);
    QFETCH(QList<int>, kinds);
    QFETCH(int, startRequests);
    QFETCH(int, notifiedNode);
    Tunnel t(UnitTA::Q44Power0, fastTunnel());
    t.writer.writeFirmware(image(UnitTA::Q44Power0, 100, erase, quint16(slave)), 0);
    WAIT_COMPARE(t.writer.state(), int(BtCanFirmwaredownload::Done), Wait);
    QCOMPARE(t.target.blockKinds, kinds);
    QCOMPARE(t.target.startRequests, startRequests);
    // The slave request and the end command both go on service 4.
    QCOMPARE(t.target.finishRequests, slave ? 2 : 1);
    QCOMPARE(t.target.image, pattern(100));
    if (erase && !slave) {
        QCOMPARE(t.target.eraseDescriptor, pattern(erase, 2).left(64));
        QCOMPARE(t.target.blockCounters.first(), 0);
        const QCanMsg n = t.notifications().first();
        QCOMPARE(n.data[2] | n.data[3] << 8, erase);
    }
    QCOMPARE(int(t.notifications().last().data[1]), notifiedNode);
}

void TestBtFirmwareWriters::tunnelFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("state");
    QTest::newRow("boot loader refused") << "refuseStart" << 0 << 17;
    QTest::newRow("slave refused") << "refuseFinish" << 45 << 18;
    QTest::newRow("record refused") << "refuseImageBlocks" << 0 << 16;
    QTest::newRow("silent unit") << "silent" << 0 << 15;
    QTest::newRow("record never accepted") << "dropFinalFc" << 0 << 15;
}

void TestBtFirmwareWriters::tunnelFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, slave);
    QFETCH(int, state);
    BtCanFirmwareTimings timings = fastTunnel();
    timings.requestAnswerMs = 300;
    timings.recordAnswerMs = 300;
    Tunnel t(UnitTA::Q44Power0, timings);
    t.target.refuseStart = fault == "refuseStart";
    t.target.refuseFinish = fault == "refuseFinish";
    t.target.refuseImageBlocks = fault == "refuseImageBlocks" ? 1 : 0;
    t.target.silent = fault == "silent";
    t.target.dropFinalFc = fault == "dropFinalFc" ? 1 : 0;
    t.writer.writeFirmware(image(UnitTA::Q44Power0, 200, 0, quint16(slave)), 0);
    WAIT_COMPARE(t.writer.state(), state, Wait);
    if (state == 15) {
        QCOMPARE(t.texts.last(), QStringLiteral("Q44-PMIC : timeout error"));
        QCOMPARE(t.progress.last(), -1);
        QCOMPARE(t.exitError, 1);
    }
    // Nothing more leaves once the writer has given up.
    const int sent = t.sent.size();
    QTest::qWait(50);
    QCOMPARE(t.sent.size(), sent);
    QCOMPARE(t.exitDone, 0);
}

void TestBtFirmwareWriters::tunnelRecordLeavesInOneTick()
{
    // A record's consecutive frames all leave on the one tick that follows
    // the unit's "go on", numbered and filled as one message; the unit has
    // nothing to say between them.
    BtCanFirmwareTimings never;
    for (int *f : {&never.idleStepMs, &never.announceStepMs, &never.requestStepMs, &never.prepareStepMs,
                   &never.eraseStepMs, &never.waitStepMs, &never.writeStepMs, &never.slowStepMs,
                   &never.slaveRequestStepMs, &never.endStepMs, &never.requestAnswerMs, &never.recordAnswerMs,
                   &never.slavePassAnswerMs, &never.transferMs, &never.tickMs})
        *f = Never;
    BtCanFirmwaredownload w(nullptr, never);
    SimFirmwareTarget target(UnitTA::Plix);
    QList<QCanMsg> sent, answers;
    QObject::connect(&w, &BtCanFirmwaredownload::sigCanMsg, [&](const QCanMsg &m) {
        sent.append(m);
        answers += target.handle(m);
    });
    auto deliver = [&] {
        const QList<QCanMsg> a = answers;
        answers.clear();
        for (const QCanMsg &m : a)
            w.recCanMsg(m);
    };
    w.writeFirmware(image(UnitTA::Plix, 100), 0);
    w.stepHandling(); // start broadcasts
    w.stepHandling(); // boot loader request
    deliver();
    for (int i = 0; i < 5 && w.state() != BtCanFirmwaredownload::WriteWait; ++i)
        w.stepHandling();
    QCOMPARE(w.state(), int(BtCanFirmwaredownload::WriteWait));
    w.mfmt_handleTick(); // the first frame
    QCOMPARE(w.senderState(), int(BtCanFirmwaredownload::SendFirstFrame));
    sent.clear();
    deliver(); // go on
    QVERIFY(sent.isEmpty());
    w.mfmt_handleTick();
    QCOMPARE(sent.size(), 11); // 71 bytes: 5 in the first frame, 66 in 11
    QByteArray payload;
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(int(sent[i].data[0]), int(UnitTA::Plix));
        QCOMPARE(int(sent[i].data[1]), 0x20 + i + 1);
        payload.append(reinterpret_cast<const char *>(sent[i].data + 2), 6);
    }
    QCOMPARE(payload.mid(2, 64), pattern(100).left(64));
    QCOMPARE(w.senderState(), int(BtCanFirmwaredownload::SendAllSent));
    deliver(); // taken
    QCOMPARE(target.blockPayloadSizes, QList<int>{64});
    QCOMPARE(w.state(), int(BtCanFirmwaredownload::WriteSend));
}

QTEST_GUILESS_MAIN(TestBtFirmwareWriters)
#include "tst_btfirmwarewriters.moc"
