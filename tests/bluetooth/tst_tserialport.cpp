// The Bluetooth port thread on a real pseudo-terminal, with the simulated
// unit on the far end: status and text sequence, keep-alive, loss and retry,
// a new port name, stop, the cap on a received line, the lines a handler
// answers on the port thread, and batches of queued blocks.
#include "support/bluetooth/kavripty.h"
#include "bluetooth/tserialport.h"
#include "support/can/serialsim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// Records what the port thread emits, in that thread and at that moment, so
// the times are those of the thread and not of the event loop's delivery.
class Recorder
{
public:
    struct Status {
        int status;
        QString text;
        qint64 ms;
    };

    explicit Recorder(TSerialPort &port) : m_port(port)
    {
        m_clock.start();
        // Each status number is followed by its text; a text without a new
        // number (a failed attempt) repeats the last number.
        QObject::connect(&port, &TSerialPort::sigPortStatusChanged, &m_ctx,
                         [this](int s) {
                             QMutexLocker l(&m_mutex);
                             m_lastStatus = s;
                         },
                         Qt::DirectConnection);
        QObject::connect(&port, &TSerialPort::sigPortStatusText, &m_ctx,
                         [this](const QString &t) {
                             QMutexLocker l(&m_mutex);
                             m_statuses.append({m_lastStatus, t, m_clock.elapsed()});
                         },
                         Qt::DirectConnection);
        QObject::connect(&port, &TSerialPort::sigRecEvent, &m_ctx,
                         [this](const QByteArray &line) {
                             QMutexLocker l(&m_mutex);
                             m_lines.append(line);
                         },
                         Qt::DirectConnection);
        QObject::connect(&port, &TSerialPort::sigRecLines, &m_ctx,
                         [this](const QList<QByteArray> &lines) {
                             QMutexLocker l(&m_mutex);
                             m_batched += lines;
                         },
                         Qt::DirectConnection);
    }

    // The port thread calls into this object: it must end first.
    ~Recorder()
    {
        m_port.requestStop();
        m_port.wait();
    }

    QList<Status> statuses() const
    {
        QMutexLocker l(&m_mutex);
        return m_statuses;
    }
    QList<QByteArray> lines() const
    {
        QMutexLocker l(&m_mutex);
        return m_lines;
    }
    // The lines of sigRecLines, one burst after another.
    QList<QByteArray> batchedLines() const
    {
        QMutexLocker l(&m_mutex);
        return m_batched;
    }
    // Position of the first status with this text at or after from; -1 when none.
    int find(const QString &text, int from = 0) const
    {
        const auto all = statuses();
        for (int i = from; i < all.size(); ++i)
            if (all[i].text == text)
                return i;
        return -1;
    }
    bool has(const QString &text, int from = 0) const { return find(text, from) >= 0; }
    qint64 now() const { return m_clock.elapsed(); }

private:
    TSerialPort &m_port;
    mutable QMutex m_mutex;
    QObject m_ctx;
    QElapsedTimer m_clock;
    int m_lastStatus = 0;
    QList<Status> m_statuses;
    QList<QByteArray> m_lines;
    QList<QByteArray> m_batched;
};

TSerialPortTimings fastTimings()
{
    TSerialPortTimings t;
    t.keepAliveMs = 200;
    t.lossMs = 800;
    t.retryMs = 300;
    t.reconnectPauseMs = 120;
    t.attemptPollMs = 20;
    return t;
}

constexpr int Wait = 20000; // generous: CI machines are shared
} // namespace

class TestTSerialPort : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void silentUnitKeepAliveLossAndRetry();
    void silentUnitWithRealIntervals();
    void onlyNonEmptyLinesHoldTheLink_data();
    void onlyNonEmptyLinesHoldTheLink();
    void queuedBlocksWaitForConnection();
    void newPortNameWhileConnected();
    void stopWhileConnectedThenStartAgain();
    void leadingBlankIsOfflineAtOnce();
    void vanishedPortClosesWithoutLoss();
    void overlongLineIsDroppedAndCounted();
    void lineLengthLimit();
    void burstsCarryTheSameLines();
    void linesReachTheOwnThreadBeforeLaterStatus();
    void queuedBlocksArriveWholeAndInOrder();
    void blocksQueuedFromAnotherThread();
    void quietUnitIsAskedWhileToolWrites();
    void lineHandlerAnswersOnThePortThread();
    void answerNowLeavesWhileTheHandlerWorks();
    void batchGathersOneThreadsBlocks();

private:
    KavriPtyRig m_rig;
};

void TestTSerialPort::init()
{
    QVERIFY(m_rig.start());
    QVERIFY(!m_rig.dir->path().contains(' ')); // the port name is the first word
}

void TestTSerialPort::cleanup()
{
    m_rig.stop();
}

void TestTSerialPort::silentUnitKeepAliveLossAndRetry()
{
    const TSerialPortTimings t = fastTimings();
    m_rig.sim->setSilent(true);
    TSerialPort port(t);
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    QCOMPARE(port.portStatus(), 0);
    port.setPort(name);

    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->countReceived("v") >= 1, Wait); // at once
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Lost connection " + name + " closed"), Wait);
    const int connected = rec.find("Connected to " + name);
    const int lost = rec.find("Lost connection " + name);
    QVERIFY(connected >= 0 && lost > connected);
    const auto s = rec.statuses();
    const QList<QPair<int, QString>> expected = {
        {1, "Create connection " + name}, {2, "Try to connect to " + name + " ..."},
        {3, "Connected to " + name},      {4, "Lost connection " + name},
        {5, "Lost connection " + name + " closed"}};
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(s[i].status, expected[i].first);
        QCOMPARE(s[i].text, expected[i].second);
    }
    QVERIFY(s[3].ms - s[2].ms >= t.lossMs);
    // Keep-alive at once and every 200 ms of the 800 ms without an answer.
    const int keepAlives = m_rig.sim->countReceived("v");
    // (a loop held up by a loaded machine may write fewer, never more)
    QVERIFY2(keepAlives >= 2 && keepAlives <= 5, QByteArray::number(keepAlives));
    QCOMPARE(m_rig.sim->received().size(), keepAlives);

    // The next attempt, 300 ms after the close, connects again.
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name, 5), Wait);
    const int retry = rec.find("Try to connect to " + name + " ...", 5);
    QCOMPARE(retry, 5);
    QCOMPARE(rec.statuses()[retry].status, 2);
    QVERIFY(rec.statuses()[retry].ms - s[4].ms >= t.retryMs);
    QVERIFY(port.isConnected() || rec.has("Lost connection " + name, 6));
}

void TestTSerialPort::silentUnitWithRealIntervals()
{
    const TSerialPortTimings t; // the link's own intervals
    QCOMPARE(t.keepAliveMs, 2000);
    QCOMPARE(t.lossMs, 8000);
    QCOMPARE(t.retryMs, 3000);
    m_rig.sim->setSilent(true);
    TSerialPort port;
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Try to connect to " + name + " ...", 4), 30000);
    const int connected = rec.find("Connected to " + name);
    const int lost = rec.find("Lost connection " + name);
    const int closed = rec.find("Lost connection " + name + " closed");
    const int retry = rec.find("Try to connect to " + name + " ...", closed);
    const auto s = rec.statuses();
    QVERIFY(s[lost].ms - s[connected].ms >= 8000);
    QVERIFY(s[retry].ms - s[closed].ms >= 3000);
    // "v" at once, then at 2, 4 and 6 s (8 s may race the loss).
    const int keepAlives = m_rig.sim->countReceived("v");
    QVERIFY2(keepAlives >= 4 && keepAlives <= 5, QByteArray::number(keepAlives));
}

void TestTSerialPort::onlyNonEmptyLinesHoldTheLink_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("holds");
    QTest::newRow("cr-lf alone") << QByteArray("\r\n") << false;
    QTest::newRow("blanks") << QByteArray(" \t \n") << false;
    QTest::newRow("a line") << QByteArray("ONLINE\r\n") << true;
}

void TestTSerialPort::onlyNonEmptyLinesHoldTheLink()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, holds);
    TSerialPortTimings t = fastTimings();
    t.lossMs = 1500; // ample against the 100 ms feed on a loaded machine
    m_rig.sim->setSilent(true);
    TSerialPort port(t);
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);

    QTimer feed;
    connect(&feed, &QTimer::timeout, m_rig.sim, [this, line] { m_rig.sim->sendRaw(line); });
    feed.start(100);
    // Three loss intervals while the unit sends every 100 ms.
    const qint64 until = rec.now() + 3 * t.lossMs;
    QTRY_VERIFY_WITH_TIMEOUT(rec.now() > until || rec.has("Lost connection " + name), Wait);
    feed.stop();
    QCOMPARE(rec.has("Lost connection " + name), !holds);
    const auto lines = rec.lines();
    if (holds) {
        QVERIFY(!lines.isEmpty());
        for (const QByteArray &l : lines)
            QCOMPARE(l, QByteArray("ONLINE"));
        // The unit writes but gets nothing: keep-alive every 200 ms.
        QVERIFY2(m_rig.sim->countReceived("v") >= 8, QByteArray::number(m_rig.sim->countReceived("v")));
    } else {
        QVERIFY(lines.isEmpty()); // never an empty line
    }
}

void TestTSerialPort::queuedBlocksWaitForConnection()
{
    const TSerialPortTimings t = fastTimings();
    m_rig.sim->setSilent(true);
    m_rig.pty->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_rig.pty->adapterPath()), Wait);

    TSerialPort port(t);
    Recorder rec(port);
    port.writeToPortQueue("before-start\n"); // discarded by the start of run
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Try to connect to " + name + " ......"), Wait);
    port.writeToPortQueue("first\n");
    port.writeToPortQueue("second\n");
    QTRY_VERIFY_WITH_TIMEOUT(rec.find("Try to connect to " + name + " ......", rec.find("Try to connect to " + name + " ......") + 1) > 0, Wait);
    QVERIFY(!rec.has("Connected to " + name));

    // The unit comes back: the link connects on a later attempt.
    QVERIFY(m_rig.pty->start());
    QVERIFY(m_rig.sim->open(m_rig.pty->unitPath()));
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->received().size() >= 3, Wait);
    const auto got = m_rig.sim->received();
    QCOMPARE(got.mid(0, 3), (QList<QByteArray>{"v", "first", "second"}));
    QVERIFY(!got.contains("before-start"));
    const auto s = rec.statuses();
    for (int i = 1; i < s.size(); ++i)
        if (s[i].text.startsWith("Try to connect to " + name + " ...") && s[i - 1].text.endsWith("......"))
            QVERIFY(s[i].ms - s[i - 1].ms >= t.retryMs - 5); // retries 300 ms apart
}

void TestTSerialPort::newPortNameWhileConnected()
{
    const TSerialPortTimings t = fastTimings();
    TSerialPort port(t);
    Recorder rec(port);
    const QString first = m_rig.pty->adapterPath();
    const QString second = m_rig.dir->path() + "/other";
    QVERIFY(QFile::link(first, second));
    port.setPort(first + " Bluetooth link (first)"); // only the first word counts
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + first), Wait);
    QCOMPARE(port.portName(), first);
    const int from = rec.statuses().size();

    port.setPort(second);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + second), Wait);
    const auto s = rec.statuses().mid(from);
    const QList<QPair<int, QString>> expected = {
        {4, "Try to close " + first},       {5, "Connection closed " + first},
        {6, "Terminate connection " + first}, {1, "Create connection " + second},
        {2, "Try to connect to " + second + " ..."}, {3, "Connected to " + second}};
    QCOMPARE(s.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(s[i].status, expected[i].first);
        QCOMPARE(s[i].text, expected[i].second);
    }
    // The new port's first attempt waits for the retry delay after the close.
    QVERIFY(s[4].ms - s[1].ms >= t.retryMs);
    QCOMPARE(port.portStatus(), 3);
}

void TestTSerialPort::stopWhileConnectedThenStartAgain()
{
    TSerialPort port(fastTimings());
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);
    QVERIFY(port.isConnected() && port.isActive());
    const int from = rec.statuses().size();
    port.requestStop();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Offline"), Wait);
    QVERIFY(port.wait(Wait));
    const auto s = rec.statuses().mid(from);
    const QList<QPair<int, QString>> expected = {{4, "Try to close " + name},
                                                 {5, "Connection closed " + name},
                                                 {6, "Terminate connection " + name},
                                                 {0, "Offline"}};
    QCOMPARE(s.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(s[i].status, expected[i].first);
        QCOMPARE(s[i].text, expected[i].second);
    }
    QVERIFY(!port.isActive() && !port.isConnected());
    QCOMPARE(port.portStatus(), 0);

    // A block queued while stopped is dropped by the next start; the link comes up again.
    port.writeToPortQueue("stale\n");
    m_rig.sim->clearReceived();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.find("Connected to " + name, from) >= 0, Wait);
    port.writeToPortQueue("fresh\n");
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->countReceived("fresh") == 1, Wait);
    QCOMPARE(m_rig.sim->countReceived("stale"), 0);

    // A stop right after a start is not lost to the starting run.
    port.requestStop();
    QVERIFY(port.wait(Wait));
    port.setPort(name);
    port.requestStop();
    QVERIFY(port.wait(Wait));
    QCOMPARE(port.portStatus(), 0);
}

void TestTSerialPort::leadingBlankIsOfflineAtOnce()
{
    TSerialPort port(fastTimings());
    Recorder rec(port);
    port.setPort(" " + m_rig.pty->adapterPath());
    QVERIFY(port.wait(Wait));
    const auto s = rec.statuses();
    QCOMPARE(s.size(), 1);
    QCOMPARE(s[0].status, 0);
    QCOMPARE(s[0].text, QString("Offline"));
    QCOMPARE(port.portName(), QString());
    QVERIFY(!port.isActive());
}

void TestTSerialPort::vanishedPortClosesWithoutLoss()
{
    const TSerialPortTimings t = fastTimings();
    TSerialPort port(t);
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);
    const int from = rec.statuses().size();
    m_rig.pty->stop(); // the far end goes away, as a Bluetooth link that drops
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Try to connect to " + name + " ......", from), Wait);
    const auto s = rec.statuses().mid(from);
    QCOMPARE(s[0].status, 4);
    QCOMPARE(s[0].text, "Try to close " + name);
    QCOMPARE(s[1].status, 5);
    QCOMPARE(s[1].text, "Connection closed " + name);
    QCOMPARE(s[2].status, 2);
    QVERIFY(s[0].ms - rec.statuses()[from - 1].ms < t.lossMs); // not by the silence rule
    QVERIFY(s[2].ms - s[1].ms >= t.retryMs);
    QVERIFY(!rec.has("Lost connection " + name));
}

void TestTSerialPort::overlongLineIsDroppedAndCounted()
{
    m_rig.sim->setSilent(true);
    TSerialPort port(fastTimings());
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);

    const int mib = 1024 * 1024;
    m_rig.sim->sendRaw("SYS:0100,0100,0\n");
    m_rig.sim->sendRaw(QByteArray(mib, 'A'));
    m_rig.sim->sendRaw("B\nSYS:0300,3200,0\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rec.lines().size() >= 2, Wait);
    QCOMPARE(rec.lines(), (QList<QByteArray>{"SYS:0100,0100,0", "SYS:0300,3200,0"}));
    QCOMPARE(port.droppedLines(), quint64(1));
    QCOMPARE(port.droppedBytes(), quint64(mib + 2)); // the run, its "B" and its "\n"
    // Never more than one line's worth plus one read held at a time.
    QVERIFY2(port.receiveBufferPeak() <= 2 * 64 * 1024, QByteArray::number(port.receiveBufferPeak()));
    QVERIFY(rec.has("Connected to " + name));
    QVERIFY(!rec.has("Lost connection " + name));
}

void TestTSerialPort::lineLengthLimit()
{
    m_rig.sim->setSilent(true);
    TSerialPort port(fastTimings());
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);

    const int max = TSerialPort::MaxLineLength;
    const QByteArray longest(max, 'L');
    m_rig.sim->sendRaw(longest + "\n" + QByteArray(max + 1, 'X') + "\nend\n");
    QTRY_VERIFY_WITH_TIMEOUT(rec.lines().size() >= 2, Wait);
    QCOMPARE(rec.lines(), (QList<QByteArray>{longest, "end"}));
    QCOMPARE(port.droppedLines(), quint64(1));
}

void TestTSerialPort::burstsCarryTheSameLines()
{
    m_rig.sim->setSilent(true);
    TSerialPort port(fastTimings());
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);
    QByteArray burst;
    QList<QByteArray> expected;
    for (int i = 0; i < 2000; ++i) {
        expected.append("SYS:0300,3200," + QByteArray::number(i));
        burst += expected.last() + (i % 3 ? "\n" : "\r\n");
    }
    m_rig.sim->sendRaw(burst);
    QTRY_COMPARE_WITH_TIMEOUT(rec.batchedLines().size(), expected.size(), Wait);
    QCOMPARE(rec.batchedLines(), expected);
    QCOMPARE(rec.lines(), expected);
}

void TestTSerialPort::linesReachTheOwnThreadBeforeLaterStatus()
{
    const TSerialPortTimings t = fastTimings();
    m_rig.sim->setSilent(true);
    TSerialPort port(t);
    Recorder rec(port);
    // In this thread, as the link object receives them: lines and status
    // numbers in the order they arrive, and the thread each line is handed
    // to a directly connected receiver in.
    QObject ctx;
    QStringList events;
    QList<QThread *> lineThreads;
    QObject::connect(&port, &TSerialPort::sigRecEvent, &ctx, [&](const QByteArray &l) {
        events << QString::fromLatin1(l);
    });
    QObject::connect(&port, &TSerialPort::sigRecEvent, &ctx, [&](const QByteArray &) {
        lineThreads << QThread::currentThread();
    }, Qt::DirectConnection);
    QObject::connect(&port, &TSerialPort::sigPortStatusChanged, &ctx, [&](int s) {
        events << QStringLiteral("status %1").arg(s);
    });
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(port.isConnected(), Wait);
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("status 3")), Wait);
    events.clear();

    // The burst is read, then the silence counts as a loss, all while this
    // thread takes no events: both reach it queued, and must come in order.
    QByteArray burst;
    QStringList expected;
    for (int i = 0; i < 1000; ++i) {
        expected << QStringLiteral("SYS:0300,3200,%1").arg(i);
        burst += expected.last().toLatin1() + "\n";
    }
    m_rig.sim->sendRaw(burst);
    QElapsedTimer clock;
    clock.start();
    while (!rec.has("Lost connection " + name + " closed") && clock.elapsed() < Wait)
        QThread::yieldCurrentThread();
    QVERIFY(rec.has("Lost connection " + name + " closed"));
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("status 5")), Wait);
    expected << QStringLiteral("status 4") << QStringLiteral("status 5");
    QCOMPARE(events.mid(0, expected.size()), expected);
    QCOMPARE(lineThreads.size(), 1000);
    QCOMPARE(lineThreads.count(QThread::currentThread()), 1000);
}

void TestTSerialPort::queuedBlocksArriveWholeAndInOrder()
{
    // Whatever the thread joins into one write, the unit gets every line of
    // every block, whole and in the order queued: many small blocks, a block
    // of several lines, an empty one, and one larger than a single write.
    // A silent unit, and the real intervals so the link holds meanwhile.
    m_rig.sim->setSilent(true);
    TSerialPort port;
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);
    QList<QByteArray> expected;
    auto line = [&](int block, int n, int size) {
        QByteArray l = "B" + QByteArray::number(block) + "-" + QByteArray::number(n) + ":";
        for (int i = l.size(); i < size; ++i)
            l += char('a' + (block + n + i) % 26);
        expected << l;
        return l + (n % 2 ? "\r\n" : "\n");
    };
    for (int b = 0; b < 600; ++b) {
        QByteArray block;
        if (b == 100) {
            for (int n = 0; n < 90; ++n)
                block += line(b, n, 1200); // over 100 KiB at once
        } else if (b == 200) {
            block.clear();
        } else {
            for (int n = 0; n < 1 + b % 3; ++n)
                block += line(b, n, 10 + b % 40);
        }
        port.writeToPortQueue(block);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.sim->received().size() >= expected.size(), Wait);
    QList<QByteArray> got = m_rig.sim->received();
    got.removeAll("v"); // keep-alives may come between blocks, never inside one
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(got[i], expected[i]);
}

void TestTSerialPort::blocksQueuedFromAnotherThread()
{
    // The polling task queues its lines from a thread of its own and lets go
    // of them when it likes, before or after the port thread wrote them; the
    // port thread joins blocks queued together into one write. Each pair goes
    // out whole and in order, and the queue holds buffers of its own: one
    // shared with the caller would have its last two touches, in two
    // threads, ordered only by Qt's reference count.
    m_rig.sim->setSilent(true);
    TSerialPort port;
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);
    constexpr int Pairs = 40;
    QList<QByteArray> expected;
    for (int i = 0; i < Pairs; ++i)
        expected << "a" + QByteArray::number(i) << "b" + QByteArray::number(i);
    bool allArrived = true;
    // What a caller queued stays the caller's alone.
    QByteArray mine("mine\n");
    port.writeToPortQueue(mine);
    QVERIFY(mine.isDetached());
    expected.prepend("mine");
    std::unique_ptr<QThread> task(QThread::create([&] {
        for (int i = 0; i < Pairs && allArrived; ++i) {
            const QByteArray a = expected.at(2 * i + 1) + "\n";
            const QByteArray b = expected.at(2 * i + 2) + "\n";
            port.writeToPortQueue(a);
            port.writeToPortQueue(b);
            QElapsedTimer t;
            t.start();
            while (m_rig.sim->countReceivedPrefix("b") < i + 1)
                if (t.elapsed() > Wait) {
                    allArrived = false;
                    break;
                } else {
                    QThread::yieldCurrentThread();
                }
        } // a and b go here, in this thread
    }));
    task->start();
    QVERIFY(task->wait(3 * Wait));
    QVERIFY(allArrived);
    QList<QByteArray> got = m_rig.sim->received();
    got.removeAll("v");
    QCOMPARE(got, expected);
}

void TestTSerialPort::quietUnitIsAskedWhileToolWrites()
{
    // A unit that only answers the keep-alive, while the tool writes a line
    // it does not answer more often than the keep-alive interval (a firmware
    // writer's notifications during a long wait of the unit): the keep-alive
    // still goes out, the unit answers it, and the link holds.
    const TSerialPortTimings t = fastTimings();
    TSerialPort port(t);
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);
    QTimer notes;
    QObject::connect(&notes, &QTimer::timeout, [&] { port.writeToPortQueue("T14403cf00004000000000000e1\n"); });
    notes.start(t.keepAliveMs / 4);
    QElapsedTimer clock;
    clock.start();
    // Three times as long as the silence that counts as a loss.
    QVERIFY(waitUntil([&] { return rec.has("Lost connection " + name) || clock.elapsed() > 3 * t.lossMs; }, Wait));
    notes.stop();
    QVERIFY(!rec.has("Lost connection " + name));
    QVERIFY(m_rig.sim->countReceived("v") >= 3);
    QVERIFY(m_rig.sim->countReceivedPrefix("T14403") >= 10);
}

void TestTSerialPort::lineHandlerAnswersOnThePortThread()
{
    // The handler takes the lines it claims on the port thread and answers
    // them from there: the unit gets its answers while this thread takes no
    // events at all, and only the other lines come here, in order.
    m_rig.sim->setSilent(true);
    TSerialPort port(fastTimings());
    QMutex mutex;
    QList<QThread *> handlerThreads;
    port.setLineHandler([&](const QByteArray &line) {
        {
            QMutexLocker lock(&mutex);
            handlerThreads << QThread::currentThread();
        }
        if (!line.startsWith("ASK:"))
            return false;
        port.writeToPortQueue("ANS:" + line.mid(4) + "\n");
        return true;
    });
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);

    m_rig.sim->sendRaw("ASK:1\nSYS:a\r\nASK:2\nSYS:b\nASK:3\n");
    QElapsedTimer clock;
    clock.start();
    while (m_rig.sim->countReceivedPrefix("ANS:") < 3 && clock.elapsed() < Wait)
        QThread::yieldCurrentThread();
    QCOMPARE(m_rig.sim->countReceivedPrefix("ANS:"), 3);
    QList<QByteArray> answers = m_rig.sim->received();
    answers.removeAll("v");
    QCOMPARE(answers, (QList<QByteArray>{"ANS:1", "ANS:2", "ANS:3"}));
    QVERIFY(rec.lines().isEmpty()); // nothing handed over yet: no events were taken

    QTRY_COMPARE_WITH_TIMEOUT(rec.lines().size(), 2, Wait);
    QCOMPARE(rec.lines(), (QList<QByteArray>{"SYS:a", "SYS:b"}));
    QCOMPARE(rec.batchedLines(), rec.lines());
    QMutexLocker lock(&mutex);
    QCOMPARE(handlerThreads.size(), 5);
    QCOMPARE(handlerThreads.count(QThread::currentThread()), 0);
}

void TestTSerialPort::answerNowLeavesWhileTheHandlerWorks()
{
    // What the handler sends with answerNow is on the line before the handler
    // returns, so the unit's turn overlaps the rest of its work; and it counts
    // as written: a unit that only asks, answered every time, gets no
    // keep-alive beyond the one of the connection.
    m_rig.sim->setSilent(true);
    TSerialPortTimings t = fastTimings();
    t.keepAliveMs = 1000;
    t.lossMs = 8000;
    TSerialPort port(t);
    std::atomic<int> answered{0};
    std::atomic<int> seenInHandler{0};
    port.setLineHandler([&](const QByteArray &line) {
        if (!line.startsWith("ASK:"))
            return false;
        const QByteArray answer = "ANS:" + line.mid(4);
        port.answerNow(answer + "\n");
        ++answered;
        // Once an answer is missed the rest need not be awaited.
        if (seenInHandler < answered - 1)
            return true;
        // The answer crosses the relay of the pseudo-terminal pair and the
        // unit's loop: on a machine loaded many times over that took more
        // than 3 s. An answer that waits behind the handler never comes, so
        // a long bound costs only a failing run.
        QElapsedTimer clock;
        clock.start();
        while (m_rig.sim->countReceived(answer) == 0 && clock.elapsed() < 15000)
            QThread::yieldCurrentThread();
        if (m_rig.sim->countReceived(answer) > 0)
            ++seenInHandler;
        return true;
    });
    Recorder rec(port);
    const QString name = m_rig.pty->adapterPath();
    port.setPort(name);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("Connected to " + name), Wait);

    // Three keep-alive intervals of asking, ten times an interval. Like a
    // unit sending log blocks, the next question waits for the answer to the
    // last: a question already waiting behind the handler would rightly hold
    // its answer back in the queue, so the unit never hurries the port.
    constexpr int Asks = 30;
    int asked = 0;
    QTimer asker;
    QObject::connect(&asker, &QTimer::timeout, [&] {
        if (asked < Asks && m_rig.sim->countReceivedPrefix("ANS:") == asked)
            m_rig.sim->sendRaw("ASK:" + QByteArray::number(asked++) + "\n");
    });
    asker.start(t.keepAliveMs / 10);
    QTRY_COMPARE_WITH_TIMEOUT(answered.load(), Asks, Wait);
    // The last handler may still be waiting for its answer to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(seenInHandler.load(), Asks, Wait);
    QCOMPARE(m_rig.sim->countReceivedPrefix("ANS:"), Asks);
    // The connection's own keep-alive, and at most one more should a loaded
    // machine hold the asking back for a whole interval; were the answers
    // not counted, one would go out every interval.
    QVERIFY2(m_rig.sim->countReceived("v") <= 2, qPrintable(QString::number(m_rig.sim->countReceived("v"))));
    QVERIFY(rec.lines().isEmpty());
}

void TestTSerialPort::batchGathersOneThreadsBlocks()
{
    // A batch holds back only the blocks of the thread that opened it, and
    // only until its outermost end. The port is never opened, so every block
    // waits in the queue.
    TSerialPort port;
    port.beginBatch();
    port.writeToPortQueue("a\n");
    std::unique_ptr<QThread> other(QThread::create([&] { port.writeToPortQueue("x\n"); }));
    other->start();
    QVERIFY(other->wait(Wait));
    port.beginBatch();
    port.writeToPortQueue("b\n");
    port.answerNow("c\n"); // off the port thread, an answer is a queued block
    port.endBatch();
    QCOMPARE(port.waitingBlocks(), QList<QByteArray>{"x\n"});
    port.endBatch();
    QCOMPARE(port.waitingBlocks(), (QList<QByteArray>{"x\n", "a\nb\nc\n"}));
    port.writeToPortQueue("d\n");
    port.endBatch(); // an unmatched end changes nothing
    QCOMPARE(port.waitingBlocks(), (QList<QByteArray>{"x\n", "a\nb\nc\n", "d\n"}));
}

QTEST_GUILESS_MAIN(TestTSerialPort)
#include "tst_tserialport.moc"
