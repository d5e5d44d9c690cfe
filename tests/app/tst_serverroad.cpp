// The server road of the main window against the fake web service on
// loopback: the document is asked for once, a missing package and Q44 image
// land in the firmware folder and the pages show their versions; a file
// already there is not fetched; names and URLs from the server that would
// reach outside the folder or the server are skipped; a failed download
// still refreshes the folder once; the update offer and what it may open;
// the whole road through the system's proxy, with compressed answers.
#include "app/mainwindow.h"
#include "bluetooth/ui/viewunitkavri.h"
#include "cantools/ui/viewunitq44.h"
#include "support/formats/hvrbfixture.h"
#include "support/ui/modaldriver.h"
#include "support/timergaps.h"
#include "support/waits.h"
#include "support/web/fakeproxy.h"
#include "support/web/fakewebservice.h"
#include "support/web/peakmemory.h"
#include "web/getserverfile.h"
#include "web/xmlserverfile.h"
#include "support/app/windowparts.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::ModalDriver;
using webtest::FakeProxy;
using webtest::FakeWebService;
using webtest::ProxyEnvironment;

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

namespace {

constexpr int LongWait = 20000;
const char *const PackageName = "fw_kavri_v0107.hvrb";
const char *const ImageName = "fw-v1.2.3-q44v1-20260101_120000.hvrm";

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray sha(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

QString fwFolder()
{
    return QDir::homePath() + QStringLiteral("/.halvoryn/rb/fw");
}

QStringList fwEntries()
{
    return QDir(fwFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString document(const QString &fwName, const QString &fwFile, const QString &q44Name, const QString &q44File)
{
    return QStringLiteral("<?xml version=\"1.0\"?><hvr>"
                          "<dorvanik_win><file>https://dl.invalid/p.exe</file><version>1.44</version></dorvanik_win>"
                          "<firmware><name>%1</name><file>%2</file><version>1.7</version></firmware>"
                          "<q44_system><name>%3</name><file>%4</file></q44_system></hvr>")
        .arg(fwName.toHtmlEscaped(), fwFile.toHtmlEscaped(), q44Name.toHtmlEscaped(), q44File.toHtmlEscaped());
}

bool downloadScheduled(MainWindow &w)
{
    return w.findChild<QTimer *>(QStringLiteral("packageDownloadTimer"))
           || w.findChild<QTimer *>(QStringLiteral("q44DownloadTimer"));
}

} // namespace

class TestServerRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void roadFetchesMissingFilesOnce();
    void networkWaitsForTheFirstRequest();
    void throughTheSystemsProxy();
    void hostileDocumentAtStart_data();
    void hostileDocumentAtStart();
    void hostileNamesAndHostsAreSkipped();
    void failedDownloadStillRefreshesOnce();
    void updateOffer_data();
    void updateOffer();
    void downloadOpensOnlyWebPages();

private:
    std::unique_ptr<MainWindow> window();

    FakeWebService m_server;
    FakeWebService m_other;
    QTemporaryDir m_files;
    QByteArray m_package;
    QByteArray m_image;
    UrlRecorder m_urls;
};

void TestServerRoad::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.halvoryn/rb/dive")));
    QVERIFY(QDir().mkpath(fwFolder()));
    QVERIFY(m_server.start());
    QVERIFY(m_other.start(QStringLiteral("127.0.0.2")));

    // A package whose backpack image is version 1.07, from the independent writer.
    const QString pkg = m_files.filePath(QStringLiteral("package.hvrb"));
    QString error;
    const QJsonObject fwg2{{"tag", "FWG2"},
                           {"image", QJsonObject{{"unit_TA", 1}, {"unit_cpu", 1}, {"unit_pcb", 1},
                                                 {"flash_address", double(0x0800C000)}, {"fw_version", 0x0107},
                                                 {"fw_hex", "00112233"}}}};
    QVERIFY2(hvrbfixture::build(QJsonArray{QJsonObject{{"path", pkg}, {"chunks", QJsonArray{fwg2}}}}, &error),
             qPrintable(error));
    m_package = fileBytes(pkg);
    QVERIFY(!m_package.isEmpty());
    m_image = QByteArray(200000, 'q');
    QFile img(m_files.filePath(QStringLiteral("image.hvrm")));
    QVERIFY(img.open(QIODevice::WriteOnly) && img.write(m_image) == m_image.size());
    img.close();
    m_server.route(QStringLiteral("/fw/") + PackageName, QJsonObject{{"body_file", pkg}});
    m_server.route(QStringLiteral("/fw/") + ImageName, QJsonObject{{"body_file", img.fileName()}});

    for (const char *scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
}

void TestServerRoad::init()
{
    QSettings().clear();
    m_urls.urls.clear();
    for (const QString &name : fwEntries())
        QFile::remove(fwFolder() + QLatin1Char('/') + name);
    qputenv(NetworkConfig::ServerUrlVariable, m_server.baseUrl().toString().toUtf8());
}

void TestServerRoad::cleanup()
{
    qunsetenv(NetworkConfig::ServerUrlVariable);
}

std::unique_ptr<MainWindow> TestServerRoad::window()
{
    return std::make_unique<MainWindow>(nullptr, QDir::homePath(), 14);
}

void TestServerRoad::roadFetchesMissingFilesOnce()
{
    const QString base = m_server.baseUrl().toString();
    m_server.serve(QStringLiteral("/hvr/hvr_config.xml"),
                   document(PackageName, base + QStringLiteral("/fw/") + PackageName, ImageName,
                            base + QStringLiteral("/fw/") + ImageName));
    const int before = m_server.requests().size();
    {
        auto w = window();
        const QString pkgPath = fwFolder() + QLatin1Char('/') + PackageName;
        const QString imgPath = fwFolder() + QLatin1Char('/') + ImageName;
        QVERIFY(waitUntil([&] { return sha(fileBytes(pkgPath)) == sha(m_package); }, LongWait));
        QVERIFY(waitUntil([&] { return sha(fileBytes(imgPath)) == sha(m_image); }, LongWait));
        QCOMPARE(w->parts().serverPackage.status(), QStringLiteral("OK"));
        // The pages learn the versions from the scans after the downloads.
        QVERIFY(waitUntil([&] { return apptest::page<viewUnitQ44>(*w)->m_q44VersionAvailable == 0x010203u; }, LongWait));
        QVERIFY(waitUntil([&] { return apptest::page<viewUnitKavri>(*w)->m_fwVersionAvailable == 0x0107u; }, LongWait));
        QCOMPARE(apptest::page<viewUnitQ44>(*w)->m_fwVersionAvailable, uint16_t(0x0107));
        QCOMPARE(fwEntries(), (QStringList{ImageName, PackageName}));
    }
    const QVector<QJsonObject> first = m_server.requests().mid(before);
    QStringList paths;
    for (const QJsonObject &r : first)
        paths << r.value("method").toString() + QLatin1Char(' ') + r.value("path").toString();
    paths.sort();
    QCOMPARE(paths, (QStringList{QStringLiteral("GET /fw/") + ImageName, QStringLiteral("GET /fw/") + PackageName,
                                 QStringLiteral("GET /hvr/hvr_config.xml")}));

    // Next start: both present, so only the document is asked for.
    auto w = window();
    QVERIFY(waitUntil([&] { return w->parts().serverXml.m_done; }, LongWait));
    QCOMPARE(w->parts().serverXml.m_fwName, QString::fromLatin1(PackageName));
    QVERIFY(!downloadScheduled(*w));
    QCOMPARE(m_server.requests().size(), before + 4);
    QCOMPARE(m_server.requests().last().value("path").toString(), QStringLiteral("/hvr/hvr_config.xml"));
}

// The window shows before any connection is opened; each client opens its
// own when it first sends, through no network manager (and none of the
// threads Qt starts with one), and still reaches the configured server.
void TestServerRoad::networkWaitsForTheFirstRequest()
{
    const QString base = m_server.baseUrl().toString();
    m_server.serve(QStringLiteral("/hvr/hvr_config.xml"),
                   document(PackageName, base + QStringLiteral("/fw/") + PackageName, ImageName,
                            base + QStringLiteral("/fw/") + ImageName));
    const int before = m_server.requests().size();
    auto w = window();
    w->show();
    QVERIFY(!w->parts().serverXml.exchange());
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(waitUntil([&] { return w->parts().serverXml.m_done; }, LongWait));
    QStringList paths;
    for (const QJsonObject &r : m_server.requests().mid(before))
        paths << r.value("path").toString();
    QVERIFY2(paths.contains(QStringLiteral("/hvr/hvr_config.xml")), qPrintable(paths.join(' ')));
    QVERIFY(waitUntil([&] { return w->parts().serverQ44Image.isDone() && w->parts().serverPackage.isDone(); }, LongWait));
    QCOMPARE(w->findChildren<QNetworkAccessManager *>().size(), 0);
    QCOMPARE(w->parts().serverPackage.status(), QStringLiteral("OK"));
}

// On a network that needs a proxy the document and both files come through
// the one the system names, which asks for credentials first (its refusal
// gzip-coded, as the document is): the answers taken are the server's. The
// document and the Q44 image come gzip-coded and land as what they code.
// With no_proxy naming the server (a name that resolves nowhere here) the
// document does not come, and the status bar says so.
void TestServerRoad::throughTheSystemsProxy()
{
    const QString base = QStringLiteral("http://server.invalid:%1").arg(m_server.port());
    const QByteArray doc = document(PackageName, base + QStringLiteral("/fw/") + PackageName, ImageName,
                                    base + QStringLiteral("/fw/") + ImageName)
                               .toUtf8();
    m_server.route(QStringLiteral("/hvr/hvr_config.xml"), QJsonObject{{"body_hex", QString::fromLatin1(doc.toHex())}, {"gzip", true}});
    const QString imageRoute = QStringLiteral("/fw/") + ImageName;
    m_server.route(imageRoute, QJsonObject{{"body_file", m_files.filePath(QStringLiteral("image.hvrm"))}, {"gzip", true}});
    qputenv(NetworkConfig::ServerUrlVariable, base.toUtf8());
    FakeProxy proxy;
    QVERIFY(proxy.start({QStringLiteral("--upstream"), QStringLiteral("127.0.0.1:%1").arg(m_server.port()),
                         QStringLiteral("--auth"), QStringLiteral("diver:s3cret"), QStringLiteral("--coded-407")}));
    {
        ProxyEnvironment env(proxy.url("diver:s3cret"), proxy.url("diver:s3cret"), QByteArray());
        auto w = window();
        QVERIFY(waitUntil([&] { return sha(fileBytes(fwFolder() + QLatin1Char('/') + ImageName)) == sha(m_image); }, LongWait));
        QVERIFY(waitUntil([&] { return sha(fileBytes(fwFolder() + QLatin1Char('/') + PackageName)) == sha(m_package); }, LongWait));
    }
    QStringList targets;
    for (const QJsonObject &r : proxy.requests())
        targets << r.value("method").toString() + QLatin1Char(' ') + r.value("target").toString();
    targets.sort();
    // The document was asked for twice, the second time with the
    // credentials the proxy asked for; the files carried them at once.
    QCOMPARE(targets, (QStringList{QStringLiteral("GET ") + base + QStringLiteral("/fw/") + ImageName,
                                   QStringLiteral("GET ") + base + QStringLiteral("/fw/") + PackageName,
                                   QStringLiteral("GET ") + base + QStringLiteral("/hvr/hvr_config.xml"),
                                   QStringLiteral("GET ") + base + QStringLiteral("/hvr/hvr_config.xml")}));
    {
        ProxyEnvironment env(proxy.url(), proxy.url(), "server.invalid");
        auto w = window();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(w->statusBar()->currentMessage().startsWith(QStringLiteral("Server document not received: ")),
                                 LongWait);
        qInfo("%s", qPrintable(w->statusBar()->currentMessage()));
    }
    QCOMPARE(proxy.requests().size(), 4);
    m_server.route(QStringLiteral("/hvr/hvr_config.xml"), QJsonObject());
    m_server.route(imageRoute, QJsonObject{{"body_file", m_files.filePath(QStringLiteral("image.hvrm"))}});
}

void TestServerRoad::hostileDocumentAtStart_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("closeAtRequest");
    for (const char *fault : {"endless", "flood", "hugechunk", "headerline", "headers", "chunkext"}) {
        QTest::addRow("%s", fault) << QString::fromLatin1(fault) << false;
        QTest::addRow("%s, window closed", fault) << QString::fromLatin1(fault) << true;
    }
}

// A server that answers the document at start-up with an endless or
// oversized answer, however framed and however fast: the window stays
// responsive and small, the request ends with an error and nothing is
// fetched after it; closed meanwhile, the window goes at once and the
// connection with it, and nothing is asked for after.
void TestServerRoad::hostileDocumentAtStart()
{
    QFETCH(QString, fault);
    QFETCH(bool, closeAtRequest);
    m_server.route(QStringLiteral("/hvr/hvr_config.xml"), QJsonObject{{"fault", fault}});
    const int mark = m_server.requests().size();
    testsupport::PeakMemory memory;
    auto w = window();
    w->show();
    QVERIFY(memory.start());
    testsupport::TimerGaps gaps;
    gaps.start();
    WAIT_VERIFY(m_server.requests().size() > mark, LongWait);
    qint64 closeMs = -1;
    if (closeAtRequest) {
        QElapsedTimer t;
        t.start();
        w.reset();
        closeMs = t.elapsed();
    } else {
        QVERIFY(waitUntil([&] { return w->parts().serverXml.m_done; }, LongWait));
        QVERIFY(w->parts().serverXml.m_errorText != QStringLiteral("No error"));
        // Shown after "Server document not received: ", the text says why
        // and does not say that again.
        QVERIFY2(!w->parts().serverXml.m_errorText.contains(QLatin1String("did not arrive")),
                 qPrintable(w->parts().serverXml.m_errorText));
        QVERIFY(!downloadScheduled(*w));
    }
    WAIT_COMPARE(m_server.openStreams(), 0, 1500 * testsupport::WorkSlowdown);
    gaps.stop();
    const qint64 longestGap = gaps.longest();
    qInfo("peak +%lld KiB, longest timer gap %lld ms, closed in %lld ms", memory.growth() >> 10, longestGap, closeMs);
    QVERIFY2(memory.within(qint64(24) << 20), qPrintable(QString::number(memory.growth())));
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    QVERIFY2(closeMs < 1500, qPrintable(QString::number(closeMs)));
    QCOMPARE(m_server.requests().size(), mark + 1);
    QCOMPARE(fwEntries(), QStringList());
    m_server.route(QStringLiteral("/hvr/hvr_config.xml"), QJsonObject());
}

void TestServerRoad::hostileNamesAndHostsAreSkipped()
{
    QTemporaryDir outside;
    const QString base = m_server.baseUrl().toString() + QStringLiteral("/fw/");
    const QString other = m_other.baseUrl().toString() + QStringLiteral("/fw/");
    m_other.route(QStringLiteral("/fw/") + PackageName, QJsonObject{{"body_hex", "00"}});
    struct Case
    {
        QString name;
        QString url;
    };
    const QList<Case> cases = {
        {QStringLiteral("../evil.hvrb"), base + PackageName},
        {outside.filePath(QStringLiteral("x.hvrb")), base + PackageName},
        {QStringLiteral("a\\b.hvrb"), base + PackageName},
        {QStringLiteral(".."), base + PackageName},
        {QStringLiteral("x.exe"), base + PackageName},
        {QString::fromLatin1(PackageName), other + PackageName},
        {QString::fromLatin1(PackageName), QStringLiteral("file:///etc/passwd")},
    };
    // Once through a served document...
    m_server.serve(QStringLiteral("/hvr/hvr_config.xml"),
                   document(QStringLiteral("../evil.hvrb"), base + PackageName, ImageName, other + ImageName));
    auto w = window();
    QVERIFY(waitUntil([&] { return w->parts().serverXml.m_done; }, LongWait));
    QCOMPARE(w->parts().serverXml.m_fwName, QStringLiteral("../evil.hvrb"));
    QVERIFY(!downloadScheduled(*w));

    // ...then each case straight into the slots, past the scheduling.
    XmlServerFile &xml = w->parts().serverXml;
    for (const Case &c : cases) {
        xml.m_fwName = xml.m_q44Name = c.name;
        xml.m_fwFile = xml.m_q44File = c.url;
        w->xmlfileresult();
        QVERIFY2(!downloadScheduled(*w), qPrintable(c.name + QLatin1Char(' ') + c.url));
        w->serverGetFirmwareFile();
        w->serverGetQ44FirmwareFile();
        QVERIFY2(w->parts().serverPackage.m_localPath.isNull(), qPrintable(c.name));
        QVERIFY2(w->parts().serverQ44Image.m_localPath.isNull(), qPrintable(c.name));
    }
    QCOMPARE(m_other.requests().size(), 0);
    QCOMPARE(fwEntries(), QStringList());
    QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.halvoryn/rb/evil.hvrb")));
    QVERIFY(QDir(outside.path()).isEmpty());
}

void TestServerRoad::failedDownloadStillRefreshesOnce()
{
    const QString base = m_server.baseUrl().toString();
    m_server.route(QStringLiteral("/fw/missing.hvrb"), QJsonObject{{"status", 404}, {"body_hex", "00"}});
    m_server.serve(QStringLiteral("/hvr/hvr_config.xml"),
                   document(QStringLiteral("missing.hvrb"), base + QStringLiteral("/fw/missing.hvrb"), QString(),
                            QString()));
    auto w = window();
    QSignalSpy scans(&w->parts().firmwareScanTimer, &QTimer::timeout);
    QSignalSpy downloaded(&w->parts().serverPackage, &GetServerFile::fileDownloaded);
    QSignalSpy shown(w->statusBar(), &QStatusBar::messageChanged);
    QVERIFY(waitUntil([&] { return downloaded.count() == 1; }, LongWait));
    QVERIFY(w->parts().serverPackage.status() != QStringLiteral("OK"));
    // The status bar names the file and why, once.
    QStringList texts;
    for (const QList<QVariant> &args : qAsConst(shown))
        texts << args.at(0).toString();
    QVERIFY2(texts.contains(QStringLiteral("missing.hvrb not downloaded: server answered HTTP status 404")),
             qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(w->parts().firmwareScanTimer.isActive());
    QCOMPARE(w->parts().firmwareScanTimer.interval(), 1000);
    QVERIFY(waitUntil([&] { return scans.count() == 2; }, LongWait));
    QCOMPARE(fwEntries(), QStringList());
}

void TestServerRoad::updateOffer_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("offered");
    for (const char *v : {"1.45", "2.0"})
        QTest::newRow(v) << QString::fromLatin1(v) << true;
    for (const char *v : {"1.44", "1.5", "0.99", "1.44.1", "2", "v2.0"})
        QTest::newRow(v) << QString::fromLatin1(v) << false;
}

void TestServerRoad::updateOffer()
{
    QFETCH(QString, version);
    QFETCH(bool, offered);
    qunsetenv(NetworkConfig::ServerUrlVariable);
    auto w = window();
    w->show();
    // The window's own network settings point at the server for the downloads.
    w->parts().network.serverUrl = m_server.baseUrl();
    XmlServerFile &xml = w->parts().serverXml;
    xml.m_done = true;
    xml.m_programFile = QStringLiteral("https://dl.invalid/Dorvanik_2.exe");
    xml.m_programInfo = QStringLiteral("What is new");
    xml.m_programVersion = version;
    xml.m_fwName = QString::fromLatin1(PackageName);
    xml.m_fwFile = m_server.baseUrl().toString() + QStringLiteral("/fw/") + PackageName;
    ModalDriver driver;
    if (offered)
        driver.then(testsupport::inspectThen(
            [](QWidget *box) {
                auto *b = qobject_cast<QMessageBox *>(box);
                QVERIFY(b);
                QCOMPARE(b->windowTitle(), QStringLiteral("Dorvanik update"));
                QCOMPARE(b->informativeText(), QStringLiteral("https://dl.invalid/Dorvanik_2.exe\nWhat is new"));
                QCOMPARE(b->buttons().size(), 2);
            },
            testsupport::clickButtonText(QStringLiteral("Download"))));
    w->xmlfileresult();
    QVERIFY(driver.unexpected.isEmpty());
    QCOMPARE(driver.seen.size(), offered ? 1 : 0);
    if (offered) {
        // Download hands the page to the system, closes the window and fetches nothing.
        QCOMPARE(m_urls.urls, QList<QUrl>{QUrl(QStringLiteral("https://dl.invalid/Dorvanik_2.exe"))});
        QVERIFY(!w->isVisible());
        QVERIFY(!downloadScheduled(*w));
    } else {
        QVERIFY(m_urls.urls.isEmpty());
        QVERIFY(w->isVisible());
        QVERIFY(downloadScheduled(*w));
    }
}

void TestServerRoad::downloadOpensOnlyWebPages()
{
    qunsetenv(NetworkConfig::ServerUrlVariable);
    for (const char *program : {"file:///etc/passwd", "javascript:x"}) {
        auto w = window();
        w->show();
        w->parts().network.serverUrl = m_server.baseUrl();
        XmlServerFile &xml = w->parts().serverXml;
        xml.m_done = true;
        xml.m_programFile = QString::fromLatin1(program);
        xml.m_programVersion = QStringLiteral("9.0");
        xml.m_fwName = QString::fromLatin1(PackageName);
        xml.m_fwFile = m_server.baseUrl().toString() + QStringLiteral("/fw/") + PackageName;
        ModalDriver driver;
        driver.then(testsupport::clickButtonText(QStringLiteral("Download")));
        w->xmlfileresult();
        QCOMPARE(driver.seen.size(), 1);
        // Nothing opens and the run goes on as after Close.
        QVERIFY2(m_urls.urls.isEmpty(), program);
        QVERIFY(w->isVisible());
        QVERIFY(downloadScheduled(*w));
    }
}

QTEST_MAIN(TestServerRoad)
#include "tst_serverroad.moc"
