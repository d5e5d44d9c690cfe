// HandlerLawicel against an SLCAN implementation written elsewhere
// (python-can's slcan interface) on a real pseudo-terminal pair.
#include "can/adapters/handlerlawicel.h"
#include "can/adapters/serialportlist.h"
#include "support/can/serialsim.h"
#include "support/testpaths.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestLawicelPeer : public QObject
{
    Q_OBJECT
private slots:
    void framesBothWays();
};

void TestLawicelPeer::framesBothWays()
{
    // The test set-up installs python-can; without it this peer check would prove nothing.
    const QString python = testsupport::python();
    QVERIFY2(testsupport::runProcess(python, {"-c", "import can.interfaces.slcan"}) == 0,
             "python-can (Debian's python3-can) is missing");

    SerialPortList::setSource([] { return QList<SerialPortEntry>(); });
    QTemporaryDir dir;
    PtyPair pair(dir.path());
    QVERIFY(pair.start());
    HandlerLawicel d(pair.adapterPath());
    QSignalSpy status(&d, &CanSerialAdapter::sigPortStatusText);
    QSignalSpy frames(&d, &CanSerialAdapter::onMessageReceivedCan);
    QTRY_VERIFY_WITH_TIMEOUT(d.isOpen(), 5000);

    QProcess peer;
    peer.start(python, {testsupport::supportDir() + "/slcan_peer.py", pair.unitPath(),
                        "--send", "142003FE:FE01010000000000", "--send", "0C401C01:0102030405060708",
                        "--expect", "2", "--timeout", "20"});
    QVERIFY(peer.waitForStarted());

    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 2, 10000);
    QCOMPARE(frames[0].at(0).value<QCanMsg>(), QCanMsg(0, 0x142003FE, 0xFE, 1, 1, 0, 0, 0, 0, 0));
    QCOMPARE(frames[1].at(0).value<QCanMsg>(), QCanMsg(0, 0x0C401C01, 1, 2, 3, 4, 5, 6, 7, 8));

    d.onMessageTransmitCan(QCanMsg(0, 0x142006FE, 0x01, 0x10, 0x87, 0x02, 0x03, 0x00, 0xAB, 0xCD));
    d.onMessageTransmitCan(QCanMsg(0, 0x1FFFFFFF, 0xFF, 0, 0x80, 0x7F, 1, 2, 3, 0xFE));
    QTRY_VERIFY_WITH_TIMEOUT(peer.state() == QProcess::NotRunning, 20000);
    const QByteArray out = peer.readAllStandardOutput();
    QCOMPARE(peer.exitCode(), 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    QCOMPARE(lines.mid(1), (QList<QByteArray>{"RX 142006FE 011087020300ABCD", "RX 1FFFFFFF FF00807F010203FE"}));
}

QTEST_GUILESS_MAIN(TestLawicelPeer)
#include "tst_lawicelpeer.moc"
