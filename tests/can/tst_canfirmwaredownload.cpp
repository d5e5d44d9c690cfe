#include "can/firmware/canfirmwaredownload.h"
#include "support/can/serialsim.h"
#include "support/can/simfirmwaretarget.h"
#include "support/bytes.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Fw = CanFirmwaredownload;


// The engine wired to a simulated unit; the unit's answers come back through
// the event loop, as they would from an adapter.
struct Bench
{
    explicit Bench(quint8 node) : unit(node)
    {
        QObject::connect(&engine, &CanFirmwaredownload::sigCanMsg, &engine, [this](QCanMsg m) {
            sent.append(m);
            const auto replies = unit.handle(m);
            for (const QCanMsg &r : replies)
                QTimer::singleShot(0, &engine, [this, r] { engine.recCanMsg(r); });
        });
        QObject::connect(&engine, &CanFirmwaredownload::sigDownloadStatus, &engine,
                         [this](QString s, int p) { statuses.append(qMakePair(s, p)); });
        // The step intervals (100 ms to 1000 ms: idle, after the announcement,
        // between handshake repeats, after the last block) only pace the unit; firing them early
        // through the step slot keeps the test short without changing the order.
        fastForward.setInterval(10);
        QObject::connect(&fastForward, &QTimer::timeout, &engine, [this] {
            if (engine.stepInterval() >= 100)
                engine.stepHandling();
        });
        fastForward.start();
    }
    bool waitForState(int state, int ms)
    {
        return waitUntil([this, state] { return engine.state() == state; }, ms);
    }

    CanFirmwaredownload engine;
    SimFirmwareTarget unit;
    QTimer fastForward;
    QList<QCanMsg> sent;
    QList<QPair<QString, int>> statuses;
};

QCanMsg unitFrame(int service, quint8 node, std::initializer_list<int> bytes)
{
    QCanMsg m;
    m.id = 0x14200000u | (quint32(service) << 8) | node;
    int i = 0;
    for (int b : bytes)
        m.data[i++] = quint8(b);
    return m;
}

} // namespace

class TestCanFirmwareDownload : public QObject
{
    Q_OBJECT
private slots:
    void download_data();
    void download();
    void statusTextsAndBlocks();
    void failures_data();
    void failures();
    void silentUnitTimesOut();
    void repeatedContinueIsNotAcceptance();
    void emptyImageFailsAtOnce();
    void abortMidImage();
    void stepIntervals_data();
    void stepIntervals();
};

void TestCanFirmwareDownload::download_data()
{
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<int>("eraseSize");
    QTest::addColumn<int>("unitArg");
    QTest::addColumn<int>("imageTa");
    QTest::addColumn<int>("slaveTa");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("progressNode"); // -1: no progress frames while writing
    QTest::addColumn<int>("kind");

    QTest::newRow("own TA, erase descriptor") << 700 << 200 << 0 << 17 << 0 << 17 << 17 << 3;
    QTest::newRow("given TA wins, no erase") << 256 << 0 << 43 << 17 << 0 << 43 << 43 << 3;
    QTest::newRow("display 10 gets no progress") << 130 << 16 << 0 << 10 << 0 << 10 << -1 << 3;
    QTest::newRow("slave path") << 300 << 0 << 0 << 1 << 5 << 1 << 5 << 1;
    QTest::newRow("slave 3 gets no progress") << 129 << 0 << 0 << 1 << 3 << 1 << -1 << 1;
}

void TestCanFirmwareDownload::download()
{
    QFETCH(int, imageSize);
    QFETCH(int, eraseSize);
    QFETCH(int, unitArg);
    QFETCH(int, imageTa);
    QFETCH(int, slaveTa);
    QFETCH(int, target);
    QFETCH(int, progressNode);
    QFETCH(int, kind);

    const QByteArray fw = testsupport::noiseBytes(imageSize, imageSize);
    const QByteArray erase = testsupport::noiseBytes(eraseSize, 7);
    Bench b{quint8(target)};
    QSignalSpy done(&b.engine, &CanFirmwaredownload::sigExitDone);
    b.engine.writeFirmware(firmwareChunk(quint16(imageTa), erase, fw, quint16(slaveTa)), ushort(unitArg));
    QCOMPARE(b.engine.target(), quint16(target));
    QCOMPARE(b.engine.state(), int(Fw::Announce));

    QVERIFY(done.wait(15000));
    QCOMPARE(b.engine.state(), int(Fw::Done));
    QCOMPARE(b.unit.image.size(), fw.size());
    QCOMPARE(QCryptographicHash::hash(b.unit.image, QCryptographicHash::Sha256),
             QCryptographicHash::hash(fw, QCryptographicHash::Sha256));
    QCOMPARE(b.unit.image, fw);
    QCOMPARE(b.unit.eraseDescriptor, slaveTa ? QByteArray() : erase.left(128));
    QCOMPARE(b.unit.lastSizeField, quint32(imageSize));
    QCOMPARE(b.unit.announcements, 1);

    // Image blocks: 128 bytes each but the last, counters from 0, one kind.
    QList<int> sizes, counters;
    for (int i = 0, n = 0; i < imageSize; i += 128, ++n) {
        sizes << qMin(128, imageSize - i);
        counters << n;
    }
    const int first = b.unit.blockKinds.size() - sizes.size();
    QCOMPARE(b.unit.blockPayloadSizes.mid(first), sizes);
    QCOMPARE(b.unit.blockCounters.mid(first), counters);
    for (int k : b.unit.blockKinds.mid(first))
        QCOMPARE(k, kind);

    // Every frame leaves from the tool's own node with priority 5.
    for (const QCanMsg &m : qAsConst(b.sent)) {
        QCOMPARE(m.id & 0xFF, 0xFEu);
        QCOMPARE((m.id >> 26) & 7, 5u);
    }
    int writeProgress = 0;
    for (const QCanMsg &p : qAsConst(b.unit.progressFrames)) {
        if (p.data[1] == target && eraseSize && !slaveTa && p.data[2] == (eraseSize & 0xFF))
            continue; // the erase step's own progress frame
        ++writeProgress;
        QCOMPARE(int(p.data[1]), progressNode);
        QCOMPARE(int(p.data[2] | p.data[3] << 8), imageSize);
    }
    if (progressNode < 0)
        QCOMPARE(writeProgress, 0);
    else
        QCOMPARE(writeProgress, sizes.size() + 1);
}

void TestCanFirmwareDownload::statusTextsAndBlocks()
{
    Bench b(1);
    QSignalSpy done(&b.engine, &CanFirmwaredownload::sigExitDone);
    b.engine.writeFirmware(firmwareChunk(1, testsupport::noiseBytes(40, 1), testsupport::noiseBytes(300, 2)), 0);
    QVERIFY(done.wait(15000));
    const QString name = FirmwareImage::unitTypeName(1);
    const QList<QPair<QString, int>> expected{
        {name + " : erase flash", 0}, {name + " : write 0%", 0},  {name + " : write 43%", 43},
        {name + " : write 85%", 85},  {name + " : write 100%", 100}, {name + " : done", 100}};
    QCOMPARE(b.statuses, expected);
    QCOMPARE(b.unit.blockPayloadSizes, (QList<int>{40, 128, 128, 44}));
    QCOMPARE(b.unit.blockCounters, (QList<int>{0, 0, 1, 2}));
    QCOMPARE(b.unit.blockKinds, (QList<int>{2, 3, 3, 3}));
    // Progress frames carry the counter of the block about to go out.
    QList<int> progressCounters;
    for (const QCanMsg &p : qAsConst(b.unit.progressFrames))
        progressCounters << p.data[0];
    QCOMPARE(progressCounters, (QList<int>{0, 0, 1, 2, 3}));
}

void TestCanFirmwareDownload::failures_data()
{
    QTest::addColumn<int>("slaveTa");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("finalState");
    QTest::addColumn<bool>("imageComplete");

    QTest::newRow("start refused") << 0 << "start" << 1 << int(Fw::StartRefused) << false;
    QTest::newRow("finish refused on the slave path") << 5 << "finish" << 1 << int(Fw::FinishRefused) << false;
    QTest::newRow("erase refused four times is retried") << 0 << "erase" << 4 << int(Fw::Done) << true;
    QTest::newRow("erase refused a fifth time") << 0 << "erase" << 5 << int(Fw::Failed) << false;
    QTest::newRow("image refused twice restarts it") << 0 << "image" << 2 << int(Fw::Done) << true;
    QTest::newRow("image refused without end gives up") << 0 << "image" << 1000 << int(Fw::Failed) << false;
}

void TestCanFirmwareDownload::failures()
{
    QFETCH(int, slaveTa);
    QFETCH(QString, fault);
    QFETCH(int, count);
    QFETCH(int, finalState);
    QFETCH(bool, imageComplete);

    Bench b(1);
    if (fault == "start")
        b.unit.refuseStart = true;
    else if (fault == "finish")
        b.unit.refuseFinish = true;
    else if (fault == "erase")
        b.unit.refuseErase = count;
    else
        b.unit.refuseImageBlocks = count;
    const QByteArray fw = testsupport::noiseBytes(200, 3);
    QSignalSpy error(&b.engine, &CanFirmwaredownload::sigExitError);
    b.engine.writeFirmware(firmwareChunk(1, testsupport::noiseBytes(8, 4), fw, quint16(slaveTa)), 0);
    QVERIFY(b.waitForState(finalState, 20000));
    QCOMPARE(b.unit.image == fw, imageComplete);
    if (finalState != Fw::Done) {
        // A refusal ends without the time-out text, and the state stays put.
        QCOMPARE(error.count(), 0);
        QTest::qWait(50);
        QCOMPARE(b.engine.state(), finalState);
        b.engine.writeTimeout();
        QCOMPARE(b.engine.state(), finalState);
    }
}

void TestCanFirmwareDownload::silentUnitTimesOut()
{
    Bench b(1);
    b.fastForward.stop();
    b.unit.silent = true;
    QSignalSpy error(&b.engine, &CanFirmwaredownload::sigExitError);
    b.engine.writeFirmware(firmwareChunk(1, QByteArray(), testsupport::noiseBytes(50, 5)), 0);
    b.engine.stepHandling(); // the tick that starts it
    QCOMPARE(b.engine.state(), int(Fw::StartHandshake));
    QVERIFY(b.engine.writeTimerActive());
    QCOMPARE(b.engine.writeTimerInterval(), 3000);
    QVERIFY(b.unit.startRequests >= 1);

    b.engine.writeTimeout(); // the unit never answered within the write timer
    QCOMPARE(b.engine.state(), int(Fw::Failed));
    QCOMPARE(error.count(), 1);
    QCOMPARE(b.statuses.last(), qMakePair(FirmwareImage::unitTypeName(1) + " : timeout error", -1));
    QVERIFY(!b.engine.image().hasData());

    // A block whose final flow control never comes: the write timer bounds it.
    Bench c(1);
    c.unit.dropFinalFc = 1;
    c.engine.writeFirmware(firmwareChunk(1, QByteArray(), testsupport::noiseBytes(50, 5)), 0);
    QVERIFY(waitUntil([&c] { return c.engine.senderStatus() == CanFirmwaredownload::SendWaitFinalFc; }, 5000));
    QCOMPARE(c.engine.state(), int(Fw::WriteWait));
    QCOMPARE(c.engine.writeTimerInterval(), 7000);
    c.engine.writeTimeout();
    QCOMPARE(c.engine.state(), int(Fw::Failed));
}

void TestCanFirmwareDownload::abortMidImage()
{
    Bench b(1);
    int beats = 0;
    QObject::connect(&b.fastForward, &QTimer::timeout, [&beats] { ++beats; });
    QSignalSpy error(&b.engine, &CanFirmwaredownload::sigExitError);
    b.engine.writeFirmware(firmwareChunk(1, QByteArray(), testsupport::noiseBytes(64 * 128, 9)), 0);
    QVERIFY(waitUntil([&b] { return b.unit.blockCounters.size() >= 3; }, 15000));
    b.engine.abort();
    QCOMPARE(b.engine.state(), int(Fw::Aborted));
    QVERIFY(!b.engine.writeTimerActive());
    QCOMPARE(b.engine.senderStatus(), int(Fw::SendIdle));
    QCOMPARE(b.engine.stepInterval(), Fw::IdleStepMs);
    QCOMPARE(error.count(), 1);
    QCOMPARE(b.statuses.last(), qMakePair(FirmwareImage::unitTypeName(1) + " : aborted", -1));

    // Nothing more leaves, whatever arrives or ticks: a late answer of the unit
    // is not taken, and the step and sender timers find nothing to do.
    const int sent = b.sent.size();
    const int blocks = b.unit.blockCounters.size();
    QVERIFY(!b.engine.recCanMsg(unitFrame(6, 1, {0xFE, 0x32})));
    const int from = beats;
    QVERIFY(waitUntil([&] { return beats >= from + 30; }, 15000));
    b.engine.mfmt_handleTick();
    b.engine.stepHandling();
    QCOMPARE(b.sent.size(), sent);
    QCOMPARE(b.unit.blockCounters.size(), blocks);
    QCOMPARE(b.engine.state(), int(Fw::Aborted));
    QVERIFY(b.unit.image.size() < 64 * 128);

    // An engine that is not writing has nothing to give up.
    b.engine.abort();
    QCOMPARE(error.count(), 1);
    QSignalSpy done(&b.engine, &CanFirmwaredownload::sigExitDone);
    const QByteArray fw = testsupport::noiseBytes(300, 10);
    b.engine.writeFirmware(firmwareChunk(1, QByteArray(), fw), 0);
    QVERIFY(done.wait(15000));
    QCOMPARE(b.unit.image, fw);
    b.engine.abort();
    QCOMPARE(b.engine.state(), int(Fw::Done));
}

void TestCanFirmwareDownload::emptyImageFailsAtOnce()
{
    CanFirmwaredownload e;
    QList<QCanMsg> out;
    QObject::connect(&e, &CanFirmwaredownload::sigCanMsg, [&out](QCanMsg m) { out.append(m); });
    QSignalSpy failed(&e, &CanFirmwaredownload::sigExitError);
    qbbchunks garbage;
    garbage.tag = makeTag("FWG2");
    garbage.data = QByteArray("not an image");
    for (const qbbchunks &chunk : {garbage, firmwareChunk(1, QByteArray(), QByteArray())}) {
        failed.clear();
        e.writeFirmware(chunk, 0);
        QCOMPARE(e.state(), int(Fw::Failed));
        QCOMPARE(failed.count(), 1);
        e.stepHandling();
        QCOMPARE(e.state(), int(Fw::Failed));
    }
    QVERIFY(out.isEmpty());
}

void TestCanFirmwareDownload::repeatedContinueIsNotAcceptance()
{
    // Driven slot by slot, so the order of frames is exact.
    CanFirmwaredownload e;
    QList<QCanMsg> out;
    QObject::connect(&e, &CanFirmwaredownload::sigCanMsg, [&out](QCanMsg m) { out.append(m); });
    e.writeFirmware(firmwareChunk(1, QByteArray(), testsupport::noiseBytes(20, 6)), 0);
    e.stepHandling();                                   // 1: announcement, start
    e.stepHandling();                                   // 2: start again, listening
    QVERIFY(e.recCanMsg(unitFrame(3, 1, {0xFE, 1, 1})));
    QCOMPARE(e.state(), int(Fw::EraseBegin));
    e.stepHandling();                                   // 3 -> 6
    e.stepHandling();                                   // 6 -> 7
    e.stepHandling();                                   // 7: block handed to the sender
    QCOMPARE(e.state(), int(Fw::WriteWait));
    out.clear();
    e.mfmt_handleTick();                                // first frame
    QCOMPARE(out.size(), 1);
    QCOMPARE(out[0].id, 0x142006FEu);
    QCOMPARE(int(out[0].data[1]), 0x10);
    QCOMPARE(int(out[0].data[2]), 7 + 20);
    e.recCanMsg(unitFrame(6, 1, {0xFE, 0x30}));
    QCOMPARE(e.senderStatus(), int(CanFirmwaredownload::SendConsecutive));
    e.mfmt_handleTick();                                // consecutive frame 1
    e.recCanMsg(unitFrame(6, 1, {0xFE, 0x30}));         // a stray "continue"
    QCOMPARE(e.senderStatus(), int(CanFirmwaredownload::SendConsecutive));
    QCOMPARE(e.state(), int(Fw::WriteWait));
    e.mfmt_handleTick();
    e.mfmt_handleTick();
    e.mfmt_handleTick();
    QCOMPARE(e.senderStatus(), int(CanFirmwaredownload::SendWaitFinalFc));
    QCOMPARE(out.size(), 5); // 27 bytes: 5 in the first frame, 6+6+6+4 after it
    QCOMPARE(int(out[4].data[1]), 0x24);
    // A flow control from another node or for another node changes nothing.
    e.recCanMsg(unitFrame(6, 2, {0xFE, 0x32}));
    e.recCanMsg(unitFrame(6, 1, {0x01, 0x32}));
    QCOMPARE(e.senderStatus(), int(CanFirmwaredownload::SendWaitFinalFc));
    e.recCanMsg(unitFrame(6, 1, {0xFE, 0x32}));
    QCOMPARE(e.state(), int(Fw::WriteSend));

    e.stepHandling(); // last step: all sent
    QCOMPARE(e.state(), int(Fw::Finish));
}

namespace {
// One step of a download driven by hand, and what the step timer (and the
// write timer, unless writeMs is 0) must show after it.
struct Step
{
    enum Act { Tick, StartAnswer, FinishAnswer, AcceptBlock } act;
    int state, interval, writeMs;
};
} // namespace
Q_DECLARE_METATYPE(QVector<Step>)

void TestCanFirmwareDownload::stepIntervals_data()
{
    QTest::addColumn<int>("slaveTa");
    QTest::addColumn<QVector<Step>>("steps");
    // Erase descriptor and one image block.
    QTest::newRow("erase and image") << 0
        << QVector<Step>{{Step::Tick, Fw::StartHandshake, 700, 3000},        {Step::Tick, Fw::StartHandshake, 100, 3000},
                         {Step::StartAnswer, Fw::EraseBegin, 100, 3000}, {Step::Tick, Fw::EraseSend, 200, 3000},
                         {Step::Tick, Fw::EraseWait, 1000, 7000},       {Step::Tick, Fw::EraseWait, 200, 7000},
                         {Step::AcceptBlock, Fw::WriteBegin, 2, 0},      {Step::Tick, Fw::WriteSend, 200, 7000},
                         {Step::Tick, Fw::WriteWait, 1000, 7000},       {Step::Tick, Fw::WriteWait, 200, 7000},
                         {Step::AcceptBlock, Fw::WriteSend, 2, 0},      {Step::Tick, Fw::Finish, 1000, 0},
                         {Step::Tick, Fw::Done, 200, 0},          {Step::Tick, Fw::Done, 1000, 0}};
    // The slave path: finish handshake, then its own slower pacing.
    QTest::newRow("slave") << 5
        << QVector<Step>{{Step::Tick, Fw::SlaveHandshake, 700, 3000},         {Step::Tick, Fw::SlaveHandshake, 200, 3000},
                         {Step::FinishAnswer, Fw::SlaveBegin, 200, 3000}, {Step::Tick, Fw::SlaveSend, 1000, 30000},
                         {Step::Tick, Fw::SlaveWait, 1000, 60000},      {Step::Tick, Fw::SlaveWait, 1000, 60000},
                         {Step::AcceptBlock, Fw::SlaveSend, 2, 0},      {Step::Tick, Fw::Finish, 1000, 0},
                         {Step::Tick, Fw::Done, 200, 0}};
}

void TestCanFirmwareDownload::stepIntervals()
{
    QFETCH(int, slaveTa);
    QFETCH(QVector<Step>, steps);

    CanFirmwaredownload e;
    QCOMPARE(e.stepInterval(), 1000); // idle
    const QByteArray erase = slaveTa ? QByteArray() : testsupport::noiseBytes(8, 8);
    e.writeFirmware(firmwareChunk(1, erase, testsupport::noiseBytes(20, 9), quint16(slaveTa)), 0);
    for (int i = 0; i < steps.size(); ++i) {
        const Step &x = steps[i];
        switch (x.act) {
        case Step::Tick:
            e.stepHandling();
            break;
        case Step::StartAnswer:
            QVERIFY(e.recCanMsg(unitFrame(3, 1, {0xFE, 1, 1})));
            break;
        case Step::FinishAnswer:
            QVERIFY(e.recCanMsg(unitFrame(5, 1, {0xFE, 1, 1})));
            break;
        case Step::AcceptBlock: // the block the sender holds goes out and is taken
            e.mfmt_handleTick();
            e.recCanMsg(unitFrame(6, 1, {0xFE, 0x30}));
            while (e.senderStatus() == CanFirmwaredownload::SendConsecutive)
                e.mfmt_handleTick();
            e.recCanMsg(unitFrame(6, 1, {0xFE, 0x32}));
            break;
        }
        const QByteArray at = "step " + QByteArray::number(i);
        QVERIFY2(e.state() == x.state, at);
        QVERIFY2(e.stepTimerActive() && e.stepInterval() == x.interval, at);
        if (x.writeMs)
            QVERIFY2(e.writeTimerActive() && e.writeTimerInterval() == x.writeMs, at);
    }
}

QTEST_GUILESS_MAIN(TestCanFirmwareDownload)
#include "tst_canfirmwaredownload.moc"
