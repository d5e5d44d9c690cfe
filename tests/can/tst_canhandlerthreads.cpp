// CanHandler belongs to the GUI thread: a call from any other thread is named
// in a warning (tests that run workers beside it make warnings fatal).
#include "can/canhandler.h"

#include <QMutex>
#include <QThread>
#include <QtTest>

namespace {

QMutex g_lock;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("CanHandler::"))) {
        QMutexLocker lock(&g_lock);
        g_warnings << message;
        return;
    }
    g_previous(type, context, message);
}

QStringList takeWarnings()
{
    QMutexLocker lock(&g_lock);
    return std::exchange(g_warnings, {});
}

} // namespace

class TestCanHandlerThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(capture); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    void offThreadCallsWarn()
    {
        CanHandler can;
        can.pingTimer().stop();
        const auto calls = [&can] {
            can.isOpen();
            can.isQ44PmicPresent(0);
            can.isQ44MainPresent(0);
            can.getQ44PmicVersion(0);
            can.msg_send_dummy();
            can.msg_send_systemmode_boot();
            can.msg_set_rtc();
            can.firmwareDownloadState();
        };

        calls();
        QCOMPARE(takeWarnings(), QStringList());

        std::unique_ptr<QThread> other(QThread::create(calls));
        other->start();
        QVERIFY(other->wait(20000));
        const QStringList names = {"isOpen", "isQ44PmicPresent", "isQ44MainPresent", "getQ44PmicVersion",
                                   "transmit", "transmit", "transmit", "firmwareDownloadState"};
        QStringList expected;
        for (const QString &n : names)
            expected << QStringLiteral("CanHandler::%1 called from another thread than its own").arg(n);
        QCOMPARE(takeWarnings(), expected);
    }
};

QTEST_GUILESS_MAIN(TestCanHandlerThreads)
#include "tst_canhandlerthreads.moc"
