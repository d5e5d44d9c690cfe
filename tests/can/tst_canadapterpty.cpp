// The adapter drivers on a real pseudo-terminal, with a simulated adapter on
// the far end: opening sequences, wire formats both ways, errors, and an
// adapter that vanishes and comes back.
#include "can/adapters/handlerbt.h"
#include "can/adapters/handlerdaxo.h"
#include "can/adapters/handlerlawicel.h"
#include "can/adapters/serialportlist.h"
#include "core/crc.h"
#include "support/can/serialsim.h"

#include <QSignalSpy>
#include <QElapsedTimer>

#include <poll.h>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QCanMsg frame123()
{
    return QCanMsg(0, 0x123, 1, 2, 3, 4, 5, 6, 7, 8);
}

} // namespace

Q_DECLARE_METATYPE(SerialAdapterPeer::Mode)

class TestCanAdapterPty : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensAndExchanges_data();
    void opensAndExchanges();
    void lawicelStatusQuery();
    void manufacturerRule_data() { driverRows(); }
    void manufacturerRule();
    void errorPolicy();
    void farEndClosedAndBack_data() { driverRows(); }
    void farEndClosedAndBack();
    void bluetoothWithoutNameNeverOpens();
    void closingWithTrafficBothWays_data() { driverRows(); }
    void closingWithTrafficBothWays();

private:
    // The two USB adapters, each with its maker string and opening text.
    static void driverRows();

    QTemporaryDir *m_dir = nullptr;
    PtyPair *m_pair = nullptr;
};

void TestCanAdapterPty::init()
{
    SerialPortList::setSource([] { return QList<SerialPortEntry>(); });
    m_dir = new QTemporaryDir;
    m_pair = new PtyPair(m_dir->path());
    QVERIFY(m_pair->start());
}

void TestCanAdapterPty::cleanup()
{
    delete m_pair;
    delete m_dir;
    m_pair = nullptr;
    m_dir = nullptr;
    SerialPortList::setSource(nullptr);
}

void TestCanAdapterPty::opensAndExchanges_data()
{
    QTest::addColumn<SerialAdapterPeer::Mode>("mode");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QByteArray>("opening"); // what the driver says on opening
    QTest::addColumn<QCanMsg>("out");
    QTest::addColumn<QByteArray>("outLine");
    QTest::addColumn<QCanMsg>("in");

    QTest::newRow("DAXO") << SerialAdapterPeer::Daxo << "DAXO port open : " << QByteArray("\nV\nV\nV\nRESET\n\r")
                          << frame123() << QByteArray("[230100000102030405060708]\n")
                          << QCanMsg(0, 0x0C401C01, 0xAA, 0, 0, 0, 0, 0, 0, 0x55);
    QTest::newRow("Lawicel") << SerialAdapterPeer::Slcan << "Lawicel port open : "
                             << QByteArray("C\rC\rC\rs0394\rZ0\rV\rN\rO\r") << frame123()
                             << QByteArray("T0000012380102030405060708\r") // 27 characters
                             << QCanMsg(0, 0x142003FE, 0xFE, 1, 1, 0, 0, 0, 0, 0);
    QTest::newRow("Bluetooth") << SerialAdapterPeer::Bluetooth << "Bluetooth port open : " << QByteArray()
                               << QCanMsg(0, 0x14200701, 1, 2, 3, 4, 5, 6, 7, 8)
                               << QByteArray("T14200701010203040506070809\n")
                               << QCanMsg(0, 0x0C401C01, 9, 8, 7, 6, 5, 4, 3, 2);
}

void TestCanAdapterPty::opensAndExchanges()
{
    QFETCH(SerialAdapterPeer::Mode, mode);
    QFETCH(QString, opened);
    QFETCH(QByteArray, opening);
    QFETCH(QCanMsg, out);
    QFETCH(QByteArray, outLine);
    QFETCH(QCanMsg, in);

    SerialAdapterPeer peer(mode);
    QVERIFY(peer.open(m_pair->unitPath()));
    const std::unique_ptr<CanSerialAdapter> d = makeAdapterDriver(mode, m_pair->adapterPath());
    if (auto *lawicel = qobject_cast<HandlerLawicel *>(d.get()))
        lawicel->statusTimer()->stop(); // its "F" lines would mix with the lines looked at here
    QSignalSpy status(d.get(), &CanSerialAdapter::sigPortStatusText);
    QSignalSpy frames(d.get(), &CanSerialAdapter::onMessageReceivedCan);
    QVERIFY(waitForPrefix(status, opened, 3000));
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("Scan after port"));
    QVERIFY(status.last().at(0).toString().endsWith("adapter"));
    QVERIFY(d->isOpen());
    QVERIFY(waitUntil([&] { return peer.received.size() >= opening.size(); }, 2000));
    QTest::qWait(50);
    QCOMPARE(peer.received, opening);

    peer.received.clear();
    d->onMessageTransmitCan(out);
    QVERIFY(waitUntil([&] { return peer.received.size() >= outLine.size(); }, 2000));
    QCOMPARE(peer.received, outLine);
    QCOMPARE(peer.frames.last(), out);

    // The adapter's answers to the opening were discarded; frames from the bus arrive.
    peer.sendToTool(in);
    QVERIFY(frames.wait(2000));
    QCOMPARE(frames.count(), 1);
    QCOMPARE(frames.last().at(0).value<QCanMsg>(), in);
}

void TestCanAdapterPty::lawicelStatusQuery()
{
    SerialAdapterPeer peer(SerialAdapterPeer::Slcan);
    QVERIFY(peer.open(m_pair->unitPath()));
    HandlerLawicel d(m_pair->adapterPath());
    QSignalSpy status(&d, &CanSerialAdapter::sigPortStatusText);
    QSignalSpy texts(&d, &CanSerialAdapter::onMessageReceivedText);
    QVERIFY(waitForPrefix(status, "Lawicel port open : ", 3000));
    QVERIFY(d.readTimeoutTimer()->isActive());
    QCOMPARE(d.readTimeoutTimer()->interval(), 1000);
    QVERIFY(d.statusTimer()->isActive());
    QCOMPARE(d.statusTimer()->interval(), 1000);

    d.statusTimer()->stop();
    QTest::qWait(50);
    peer.received.clear();
    d.checkError(); // what the status timer does every second
    QVERIFY(waitUntil([&] { return peer.received.endsWith('\r'); }, 2000));
    QCOMPARE(peer.received, QByteArray("F\r"));
    // The flags answer comes back as text.
    QVERIFY(waitUntil([&] { return !texts.isEmpty() && texts.last().at(0).toByteArray() == "F00"; }, 2000));
}

void TestCanAdapterPty::driverRows()
{
    QTest::addColumn<SerialAdapterPeer::Mode>("mode");
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("otherMaker");
    QTest::addColumn<QString>("opened");
    QTest::newRow("DAXO") << SerialAdapterPeer::Daxo << "Halvoryn" << "LAWICEL" << "DAXO port open : ";
    QTest::newRow("Lawicel") << SerialAdapterPeer::Slcan << "LAWICEL" << "Halvoryn" << "Lawicel port open : ";
}

void TestCanAdapterPty::manufacturerRule()
{
    QFETCH(SerialAdapterPeer::Mode, mode);
    QFETCH(QString, maker);
    QFETCH(QString, otherMaker);
    QFETCH(QString, opened);
    const QString adapter = m_pair->adapterPath();
    // The system would list USB adapters only; the pseudo-terminal stands in
    // for the one whose maker string fits, listed before a decoy of the other maker.
    SerialPortList::setSource([adapter, maker, otherMaker] {
        return QList<SerialPortEntry>{{"ttyUSB7", "/nonexistent/ttyUSB7", otherMaker},
                                      {"ttyUSB8", "/nonexistent/ttyUSB8", maker},
                                      {"adapter", adapter, maker}};
    });
    SerialAdapterPeer peer(mode);
    QVERIFY(peer.open(m_pair->unitPath()));
    const std::unique_ptr<CanSerialAdapter> d = makeAdapterDriver(mode, QString());
    QSignalSpy status(d.get(), &CanSerialAdapter::sigPortStatusText);
    QVERIFY(waitForPrefix(status, opened, 4000));
    QVERIFY(d->isOpen());
    QVERIFY(d->serialPort()->portName().endsWith("adapter"));
}

void TestCanAdapterPty::errorPolicy()
{
    SerialAdapterPeer peer(SerialAdapterPeer::Daxo);
    QVERIFY(peer.open(m_pair->unitPath()));
    HandlerDaxo d(m_pair->adapterPath());
    QSignalSpy status(&d, &CanSerialAdapter::sigPortStatusText);
    QVERIFY(waitForPrefix(status, "DAXO port open : ", 3000));
    status.clear();

    // A passing read fault and a time-out leave the port alone.
    d.onError(QSerialPort::ReadError);
    d.onError(QSerialPort::TimeoutError);
    d.onError(QSerialPort::NoError);
    QVERIFY(d.isOpen());
    QCOMPARE(status.count(), 0);

    d.onError(QSerialPort::ResourceError);
    QCOMPARE(status.count(), 1);
    QVERIFY(status.last().at(0).toString().startsWith("Error 9 port:"));
    QVERIFY(!d.isOpen());
    QVERIFY(d.probeTimer() && d.probeTimer()->isActive());
    QCOMPARE(d.probeTimer()->interval(), 2000);
    QVERIFY(d.probeTimer()->isSingleShot());

    // Without a port errors and writes go nowhere.
    d.onError(QSerialPort::ResourceError);
    d.onMessageTransmitCan(frame123());
    QCOMPARE(status.count(), 1);

    // The re-probe finds the adapter again.
    d.probeTimer()->stop();
    d.probeForSerial();
    QVERIFY(d.isOpen());
}

void TestCanAdapterPty::farEndClosedAndBack()
{
    QFETCH(SerialAdapterPeer::Mode, mode);
    QFETCH(QString, opened);
    SerialAdapterPeer peer(mode);
    QVERIFY(peer.open(m_pair->unitPath()));
    const std::unique_ptr<CanSerialAdapter> d = makeAdapterDriver(mode, m_pair->adapterPath());
    QSignalSpy status(d.get(), &CanSerialAdapter::sigPortStatusText);
    QSignalSpy frames(d.get(), &CanSerialAdapter::onMessageReceivedCan);
    QVERIFY(waitForPrefix(status, opened, 4000));
    status.clear();

    m_pair->stop(); // the adapter is pulled out
    // Linux may report the loss as a mere read error; the hang-up behind it
    // makes it the loss of the adapter all the same.
    d->onError(QSerialPort::ReadError);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("Error 9 port:The device is no longer available"));
    QVERIFY(!d->isOpen());
    // While the adapter is away every probe finds nothing and re-arms itself.
    QVERIFY(fireProbeTimer(d.get()));
    QVERIFY(!d->isOpen());
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Scan after port"));

    QVERIFY(m_pair->start()); // and plugged in again
    QVERIFY(peer.open(m_pair->unitPath()));
    QVERIFY(fireProbeTimer(d.get()));
    QVERIFY(waitForPrefix(status, opened, 3000));
    QVERIFY(d->isOpen());
    peer.sendToTool(frame123());
    QVERIFY(frames.wait(2000));
    QCOMPARE(frames.last().at(0).value<QCanMsg>(), frame123());
}

void TestCanAdapterPty::bluetoothWithoutNameNeverOpens()
{
    const QString adapter = m_pair->adapterPath();
    SerialPortList::setSource([adapter] {
        return QList<SerialPortEntry>{{"adapter", adapter, "Halvoryn"}};
    });
    HandlerBt d{QString()};
    QSignalSpy status(&d, &CanSerialAdapter::sigPortStatusText);
    QVERIFY(status.wait(2000));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Scan after port"));
    QVERIFY(!d.isOpen());
    QVERIFY(d.probeTimer()->isActive());
    d.probeTimer()->stop();
    d.probeForSerial(); // the next re-probe
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Scan after port"));
    QVERIFY(!d.isOpen());
    d.onMessageTransmitCan(frame123()); // dropped without a trace
}

QTEST_GUILESS_MAIN(TestCanAdapterPty)
#include "tst_canadapterpty.moc"

// Closing lets the last frames reach the adapter; a frame that comes in
// meanwhile must not reach a driver that is half gone (it ended the program
// with "pure virtual method called" when a download closed its port under
// traffic).
void TestCanAdapterPty::closingWithTrafficBothWays()
{
    QFETCH(SerialAdapterPeer::Mode, mode);
    QFETCH(QString, opened);
    SerialAdapterPeer peer(mode);
    QVERIFY(peer.open(m_pair->unitPath()));
    std::unique_ptr<CanSerialAdapter> d = makeAdapterDriver(mode, m_pair->adapterPath());
    QSignalSpy status(d.get(), &CanSerialAdapter::sigPortStatusText);
    QVERIFY(waitForPrefix(status, opened, 4000));

    // A frame waits unread at the driver's end: no events run from here on,
    // so the driver cannot take it before it closes.
    peer.sendToTool(frame123());
    pollfd p{d->serialPort()->handle(), POLLIN, 0};
    QElapsedTimer clock;
    clock.start();
    while (::poll(&p, 1, 100) == 0 && clock.elapsed() < 5000) {
    }
    QVERIFY(p.revents & POLLIN);
    // And a frame of ours is still queued in the port.
    d->onMessageTransmitCan(frame123());
    QVERIFY(d->serialPort()->bytesToWrite() > 0);
    QSignalSpy frames(d.get(), &CanSerialAdapter::onMessageReceivedCan);
    d.reset();
    QCOMPARE(frames.count(), 0);
    QVERIFY(waitUntil([&] { return !peer.frames.isEmpty(); }, 3000));
    QCOMPARE(peer.frames.last(), frame123());
}
