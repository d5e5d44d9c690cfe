// The road of a log from the dive folder to the web service, through the real
// main window: folder scan at start, upload pass after it, through the
// system's proxy (and a clear failure in the status bar when the proxy
// refuses), shutdown while the service stalls.
#include "app/mainwindow.h"
#include "support/store/logfixtures.h"
#include "support/web/fakeproxy.h"
#include "support/web/fakewebservice.h"
#include "web/dbsendtovask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QStatusBar>
#include <QTcpServer>
#include <QtTest>

using logfixtures::ev;
using webtest::FakeProxy;
using webtest::FakeWebService;
using webtest::ProxyEnvironment;

class TestUploadroad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        // A document that names nothing: no failure of its own shares the
        // status bar with the upload pass's texts.
        m_server.serve(QStringLiteral("/hvr/hvr_config.xml"), QStringLiteral("<hvr></hvr>"));
        qputenv(NetworkConfig::ServerUrlVariable, m_server.baseUrl().toString().toUtf8());
        // The test's own HOME, kept between runs: start from an empty store.
        QDir(QDir::homePath() + QStringLiteral("/.halvoryn")).removeRecursively();
        m_folder = QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive");
        QVERIFY(QDir().mkpath(m_folder));
    }
    void cleanup()
    {
        m_server.release();
        // A test that failed halfway leaves the next one the service it expects.
        qputenv(NetworkConfig::ServerUrlVariable, m_server.baseUrl().toString().toUtf8());
    }

    void logsReachTheServiceAfterStart()
    {
        const QStringList names = {QStringLiteral("q44-900_1.hvrb"), QStringLiteral("q44-900_2.hvrb")};
        for (const QString &n : names) {
            writeLog(n);
            m_server.setRule(n, {{"query", 0}, {"upload", 40}});
        }
        const int mark = m_server.requests().size();
        QElapsedTimer t;
        t.start();
        MainWindow w(nullptr, QDir::homePath(), 0);
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads(mark).size(), 2, 30000);
        // The scan waits a second after start, the pass another 100 ms.
        QVERIFY2(t.elapsed() >= MainWindow::DiveScanDelayMs + MainWindow::SendToVaskDelayMs,
                 qPrintable(QString::number(t.elapsed())));
        QCOMPARE(m_server.commands(mark), (QStringList{"3;q44-900_1.hvrb", "3;q44-900_2.hvrb"}));
        QStringList uploads = m_server.uploads(mark);
        uploads.sort();
        QCOMPARE(uploads, names);
        QTRY_COMPARE_WITH_TIMEOUT(w.statusBar()->currentMessage(), QStringLiteral("Processed DB 2 files"), 30000);
    }

    // A service on a network that needs a proxy: the uploads go through the
    // one the system names, in absolute form. A proxy that refuses is a
    // failure the status bar names, never a finished pass.
    void uploadsGoThroughTheSystemsProxy()
    {
        const QString name = QStringLiteral("q44-902_1.hvrb");
        writeLog(name);
        m_server.setRule(name, {{"query", 0}, {"upload", 40}});
        const QByteArray server = "http://server.invalid:" + QByteArray::number(m_server.port());
        qputenv(NetworkConfig::ServerUrlVariable, server);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closed.serverPort();
        const QByteArray refusing = "http://127.0.0.1:" + QByteArray::number(closedPort);
        closed.close();
        {
            ProxyEnvironment env(refusing, refusing, QByteArray());
            const int mark = m_server.requests().size();
            MainWindow w(nullptr, QDir::homePath(), 0);
            w.show();
            const QString failed = QStringLiteral("Processed DB 0 files, 1 not sent: no answer through the proxy 127.0.0.1:%1")
                                       .arg(closedPort);
            QTRY_VERIFY_WITH_TIMEOUT(w.statusBar()->currentMessage().startsWith(failed), 30000);
            QCOMPARE(m_server.requests().size(), mark);
        }
        FakeProxy proxy;
        QVERIFY(proxy.start({QStringLiteral("--upstream"), QStringLiteral("127.0.0.1:%1").arg(m_server.port())}));
        {
            ProxyEnvironment env(proxy.url(), proxy.url(), QByteArray());
            const int mark = m_server.requests().size();
            MainWindow w(nullptr, QDir::homePath(), 0);
            w.show();
            QTRY_COMPARE_WITH_TIMEOUT(m_server.uploads(mark), QStringList{name}, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(w.statusBar()->currentMessage(), QStringLiteral("Processed DB 1 files"), 30000);
        }
        QStringList targets;
        for (const QJsonObject &r : proxy.requests())
            targets << r.value("method").toString() + QLatin1Char(' ') + r.value("target").toString();
        QVERIFY(targets.contains(QStringLiteral("POST ") + server + QStringLiteral("/ServiceWeb/Upload_v2")));
        QVERIFY(targets.contains(QStringLiteral("POST ") + server + QStringLiteral("/ServiceWeb/PerformCommand_v1")));
        qputenv(NetworkConfig::ServerUrlVariable, m_server.baseUrl().toString().toUtf8());
    }

    // Behind a proxy that asks for credentials the answers are the server's:
    // the pass ends as a whole one, and each log crossed once (the first
    // request of the window was asked for them; the later ones carry them).
    void uploadsBehindAProxyThatAsksForCredentials()
    {
        const QStringList names = {QStringLiteral("q44-903_1.hvrb"), QStringLiteral("q44-903_2.hvrb")};
        for (const QString &n : names) {
            writeLog(n);
            m_server.setRule(n, {{"query", 0}, {"upload", 40}});
        }
        const QByteArray server = "http://server.invalid:" + QByteArray::number(m_server.port());
        qputenv(NetworkConfig::ServerUrlVariable, server);
        FakeProxy proxy;
        QVERIFY(proxy.start({QStringLiteral("--upstream"), QStringLiteral("127.0.0.1:%1").arg(m_server.port()),
                             QStringLiteral("--auth"), QStringLiteral("diver:s3cret"), QStringLiteral("--coded-407")}));
        {
            ProxyEnvironment env(proxy.url("diver:s3cret"), proxy.url("diver:s3cret"), QByteArray());
            const int mark = m_server.requests().size();
            MainWindow w(nullptr, QDir::homePath(), 0);
            w.show();
            QTRY_COMPARE_WITH_TIMEOUT(w.statusBar()->currentMessage(), QStringLiteral("Processed DB 2 files"), 30000);
            QStringList uploads = m_server.uploads(mark);
            uploads.sort();
            QCOMPARE(uploads, names);
        }
        int uploadHeads = 0;
        for (const QJsonObject &r : proxy.requests()) {
            if (!r.value("target").toString().endsWith(QLatin1String("/ServiceWeb/Upload_v2")))
                continue;
            ++uploadHeads;
            bool credentials = false;
            for (const QJsonValue &h : r.value("headers").toArray())
                credentials |= h.toArray().at(0).toString() == QLatin1String("Proxy-Authorization");
            QVERIFY(credentials);
        }
        QCOMPARE(uploadHeads, 2);
        qputenv(NetworkConfig::ServerUrlVariable, m_server.baseUrl().toString().toUtf8());
    }

    void closingDuringAStalledUploadReturns()
    {
        const QString name = QStringLiteral("q44-901_1.hvrb");
        writeLog(name);
        m_server.setRule(name, {{"fault", "stall"}});
        const int mark = m_server.requests().size();
        auto *w = new MainWindow(nullptr, QDir::homePath(), 0);
        w->show();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.commands(mark).size(), 1, 30000);
        QPointer<DbSendToVask> sender = &w->parts().upload;
        QVERIFY(sender && sender->isRunning());
        QElapsedTimer t;
        t.start();
        delete w;
        QVERIFY2(t.elapsed() < MainWindow::SendToVaskStopWaitMs, qPrintable(QString::number(t.elapsed())));
        // Stopped, awaited and gone, not left running into the exit.
        QVERIFY(sender.isNull());
    }

private:
    void writeLog(const QString &name)
    {
        QVector<EventRecord> events{ev(0, 0x8000, 1)};
        for (int i = 1; i < 40; ++i)
            events << ev(i * 1000, 0x0129, quint32(i));
        QCOMPARE(logfixtures::writeEvg3Log(QDir(m_folder).filePath(name), events), 0);
    }

    FakeWebService m_server;
    QString m_folder;
};

QTEST_MAIN(TestUploadroad)
#include "tst_uploadroad.moc"
