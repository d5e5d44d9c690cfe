// SIGINT and SIGTERM end the event loop with success after closing the
// windows, also from inside a modal dialog, instead of killing the process.
#include "app/signalcloser.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest>

#include <csignal>

class TestSignalcloser : public QObject
{
    Q_OBJECT

private slots:
    void closesWindowsAndEndsLoop_data();
    void closesWindowsAndEndsLoop();
};

void TestSignalcloser::closesWindowsAndEndsLoop_data()
{
    QTest::addColumn<int>("signum");
    QTest::addColumn<bool>("inDialog");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM in a modal dialog") << int(SIGTERM) << true;
}

void TestSignalcloser::closesWindowsAndEndsLoop()
{
    QFETCH(int, signum);
    QFETCH(bool, inDialog);

    SignalCloser closer;
    QVERIFY(closer.isInstalled());
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    int dialogResult = -2;
    QTimer::singleShot(0, [&] {
        if (!inDialog) {
            ::raise(signum);
            return;
        }
        QDialog dialog(&window);
        QTimer::singleShot(0, [signum] { ::raise(signum); });
        dialogResult = dialog.exec();
    });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(closer.lastSignal(), signum);
    QVERIFY(!window.isVisible());
    if (inDialog)
        QCOMPARE(dialogResult, int(QDialog::Rejected));
}

QTEST_MAIN(TestSignalcloser)
#include "tst_signalcloser.moc"
