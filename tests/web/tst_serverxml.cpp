// The server document: its parser on a table of documents, the version
// compare, the rules for names and URLs that come from the server, the
// service code against blocks enciphered by the fake service in Python, and
// the one request against that service on loopback.
#include "support/waits.h"
#include "support/web/fakewebservice.h"
#include "support/web/peakmemory.h"
#include "web/xmlserverfile.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using webtest::FakeWebService;

namespace {

// Every field as "name=value", a null field as "name" alone, so a test can
// tell null from empty.
QStringList fieldsOf(const ServerXmlFields &f)
{
    const QList<QPair<const char *, const QString *>> all = {
        {"vaskLink", &f.m_vaskLink},     {"programFile", &f.m_programFile}, {"programDate", &f.m_programDate},
        {"programVersion", &f.m_programVersion}, {"programInfo", &f.m_programInfo}, {"fwName", &f.m_fwName},
        {"fwFile", &f.m_fwFile},         {"fwDate", &f.m_fwDate},           {"fwVersion", &f.m_fwVersion},
        {"fwInfo", &f.m_fwInfo},         {"cdata", &f.m_cdata},             {"q44Name", &f.m_q44Name},
        {"q44File", &f.m_q44File},       {"q44Date", &f.m_q44Date},         {"q44Version", &f.m_q44Version},
        {"q44Info", &f.m_q44Info}};
    QStringList out;
    for (const auto &p : all) {
        if (!p.second->isNull())
            out << QString::fromLatin1(p.first) + QLatin1Char('=') + *p.second;
    }
    return out;
}

const char *const FullDocument =
    "<?xml version=\"1.0\"?>\n"
    "<hvr version=\"3\">\n"
    " <vask><link>https://vask.example/x</link></vask>\n"
    " <dorvanik_win><file>https://dl/p.exe</file><date>2026-01-02</date><version>1.45</version>"
    "<info>fixes</info></dorvanik_win>\n"
    " <firmware><name>fw_kavri_v0103.hvrb</name><file>http://h/fw.hvrb</file><date>d1</date>"
    "<version>1.3</version><info>i1</info></firmware>\n"
    " <cdata>00ff</cdata>\n"
    " <q44_system><name>q.hvrm</name><file>http://h/q.hvrm</file><date>d2</date><version>v1.2.3</version>"
    "<info>i2</info></q44_system>\n"
    "</hvr>\n";

} // namespace

class TestServerxml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parserTable_data();
    void parserTable();
    void versionCompare_data();
    void versionCompare();
    void namesAndUrlsFromServer();
    void serviceCodeAgainstPython();
    void oneRequestOnLoopback();
    void failedRequests();
    void drippingDocumentEndsWithinTheRateSpan();
    void noServerNoRequest();

private:
    FakeWebService m_server;
};

void TestServerxml::initTestCase()
{
    QVERIFY(m_server.start());
}

void TestServerxml::parserTable_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("all sixteen") << QByteArray(FullDocument)
                                 << QStringList{"vaskLink=https://vask.example/x", "programFile=https://dl/p.exe",
                                                "programDate=2026-01-02", "programVersion=1.45",
                                                "programInfo=fixes", "fwName=fw_kavri_v0103.hvrb",
                                                "fwFile=http://h/fw.hvrb", "fwDate=d1", "fwVersion=1.3",
                                                "fwInfo=i1", "cdata=00ff", "q44Name=q.hvrm",
                                                "q44File=http://h/q.hvrm", "q44Date=d2", "q44Version=v1.2.3",
                                                "q44Info=i2"};
    QTest::newRow("root deep, cdata section")
        << QByteArray("<a><b x='1'><hvr><cdata><![CDATA[AB<&>]]></cdata></hvr></b></a>")
        << QStringList{"cdata=AB<&>"};
    QTest::newRow("multi-line file kept as is")
        << QByteArray("<hvr><firmware><file>\n  http://h/a\n  b </file></firmware></hvr>")
        << QStringList{"fwFile=\n  http://h/a\n  b "};
    QTest::newRow("later element wins, missing fields stay")
        << QByteArray("<hvr><firmware><name>a.hvrb</name><file>f1</file></firmware>"
                      "<firmware><name>b.hvrb</name></firmware></hvr>")
        << QStringList{"fwName=b.hvrb", "fwFile=f1"};
    QTest::newRow("empty cdata stays null") << QByteArray("<hvr><cdata></cdata><cdata/></hvr>") << QStringList{};
    QTest::newRow("comment or child first leaves the field")
        << QByteArray("<hvr><cdata><!--c-->AB</cdata><vask><link><x>L</x></link></vask></hvr>") << QStringList{};
    QTest::newRow("names are case-sensitive")
        << QByteArray("<HVR><firmware><name>a</name></firmware></HVR><hvr><Firmware><name>b</name></Firmware></hvr>")
        << QStringList{};
    QTest::newRow("child outside its group is skipped")
        << QByteArray("<hvr><name>n</name><link>l</link><vask><file>f</file></vask></hvr>") << QStringList{};
    QTest::newRow("malformed stops reading, keeps what came before")
        << QByteArray("<hvr><vask><link>L</link></vask><firmware><name>n.hvrb</name></firmwar><cdata>AB</cdata></hvr>")
        << QStringList{"vaskLink=L", "fwName=n.hvrb"};
    QTest::newRow("no root") << QByteArray("<other><firmware><name>x</name></firmware></other>") << QStringList{};
    QTest::newRow("not xml") << QByteArray("\x00\xff garbage", 10) << QStringList{};
}

void TestServerxml::parserTable()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, fields);
    ServerXmlFields f;
    f.parse(document);
    QCOMPARE(fieldsOf(f), fields);
}

void TestServerxml::versionCompare_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("offered");
    QTest::newRow("1.45") << "1.45" << true;
    QTest::newRow("2.0") << "2.0" << true;
    QTest::newRow("1.100") << "1.100" << true;
    QTest::newRow("1.44") << "1.44" << false;
    QTest::newRow("1.5 (minor 5)") << "1.5" << false;
    QTest::newRow("0.99") << "0.99" << false;
    QTest::newRow("1.44.1") << "1.44.1" << false;
    QTest::newRow("2") << "2" << false;
    QTest::newRow("v2.0") << "v2.0" << false;
    QTest::newRow("2. (empty part)") << "2." << false;
    QTest::newRow("empty") << "" << false;
}

void TestServerxml::versionCompare()
{
    QFETCH(QString, server);
    QFETCH(bool, offered);
    QCOMPARE(serverfiles::isNewerVersion(QStringLiteral("1.44"), server), offered);
}

void TestServerxml::namesAndUrlsFromServer()
{
    const QString pkg = QStringLiteral(".hvrb");
    QVERIFY(serverfiles::isPlainFileName(QStringLiteral("fw_kavri_v0103.hvrb"), pkg));
    QVERIFY(serverfiles::isPlainFileName(QStringLiteral("fw-v1.2.3-q44v1-20260101_120000.hvrm"), QStringLiteral(".hvrm")));
    for (const QString &bad : {QStringLiteral("../evil.hvrb"), QStringLiteral("/tmp/x.hvrb"), QStringLiteral("a\\b.hvrb"),
                               QStringLiteral(".."), QStringLiteral("."), QStringLiteral("x.exe"), QStringLiteral(".hvrb"),
                               QStringLiteral("x.HVRB"), QStringLiteral("x.hvrm"), QString(), QStringLiteral("a/"),
                               QStringLiteral("a\nb.hvrb"), QStringLiteral("a\rb.hvrb"), QStringLiteral("a\tb.hvrb"),
                               QStringLiteral("\x1b[2Jx.hvrb"), QStringLiteral("a\x7f.hvrb"), QStringLiteral("a\u0085b.hvrb"),
                               QString::fromLatin1("a\0b.hvrb", 9)})
        QVERIFY2(!serverfiles::isPlainFileName(bad, pkg), qPrintable(bad));

    NetworkConfig net;
    QVERIFY(NetworkConfig::parseServerUrl(QStringLiteral("http://127.0.0.1:8123"), &net.serverUrl));
    QVERIFY(serverfiles::isOnServer(net, QUrl(QStringLiteral("http://127.0.0.1:8123/fw/a.hvrb"))));
    for (const char *bad : {"http://127.0.0.2:8123/a.hvrb", "http://127.0.0.1:8124/a.hvrb", "http://127.0.0.1/a.hvrb",
                            "https://127.0.0.1:8123/a.hvrb", "http://u:p@127.0.0.1:8123/a.hvrb", "a.hvrb",
                            "file:///etc/passwd", "ftp://127.0.0.1:8123/a", ""})
        QVERIFY2(!serverfiles::isOnServer(net, QUrl(QString::fromLatin1(bad), QUrl::TolerantMode)), bad);
    QVERIFY(!serverfiles::isOnServer(NetworkConfig(), QUrl(QStringLiteral("http://127.0.0.1:8123/a"))));

    QVERIFY(serverfiles::isOpenableWebUrl(QUrl(QStringLiteral("https://dl.example/p.exe"))));
    QVERIFY(serverfiles::isOpenableWebUrl(QUrl(QStringLiteral("http://dl.example/p.exe"))));
    for (const char *bad : {"file:///etc/passwd", "javascript:x", "/etc/passwd", "smb://h/x", "http://"})
        QVERIFY2(!serverfiles::isOpenableWebUrl(QUrl(QString::fromLatin1(bad), QUrl::TolerantMode)), bad);
}

void TestServerxml::serviceCodeAgainstPython()
{
    const QString hex = m_server.cdataFor(QStringLiteral("Kx7-service"));
    QVERIFY(!hex.isEmpty());
    QCOMPARE(serverfiles::serviceCode(hex), QStringLiteral("Kx7-service"));
    // Line breaks and blanks around the digits, as an XML text may carry them.
    QCOMPARE(serverfiles::serviceCode(QStringLiteral("\n  ") + hex.toUpper() + QStringLiteral("\n")),
             QStringLiteral("Kx7-service"));
    QString flipped = hex;
    flipped[flipped.size() - 1] = flipped.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
    QVERIFY(serverfiles::serviceCode(flipped).isNull());
    // A stray character is not skipped over.
    QVERIFY(serverfiles::serviceCode(hex.left(8) + QStringLiteral("zz") + hex.mid(8)).isNull());
    QVERIFY(serverfiles::serviceCode(hex.left(hex.size() - 1)).isNull());
    QVERIFY(serverfiles::serviceCode(QString()).isNull());
    // An empty code would open the prompt to an empty answer.
    QVERIFY(serverfiles::serviceCode(m_server.cdataFor(QString())).isNull());
}

void TestServerxml::oneRequestOnLoopback()
{
    const int before = m_server.requests().size();
    QByteArray doc(FullDocument);
    m_server.serve(QStringLiteral("/hvr/hvr_config.xml"), QString::fromUtf8(doc));
    XmlServerFile xml(m_server.config(5000));
    QSignalSpy results(&xml, &XmlServerFile::weHaveResult);
    QVERIFY(xml.m_requestTimer->isActive());
    QVERIFY(xml.m_requestTimer->isSingleShot());
    QCOMPARE(xml.m_requestTimer->interval(), 500);
    QVERIFY(!xml.m_done);
    WAIT_COMPARE(results.count(), 1, 15000);
    QVERIFY(xml.m_done);
    QCOMPARE(xml.m_errorText, QStringLiteral("No error"));
    QCOMPARE(xml.m_fwName, QStringLiteral("fw_kavri_v0103.hvrb"));
    QCOMPARE(xml.m_cdata, QStringLiteral("00ff"));
    const QVector<QJsonObject> reqs = m_server.requests().mid(before);
    QCOMPARE(reqs.size(), 1);
    QCOMPARE(reqs[0].value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(reqs[0].value("path").toString(), QStringLiteral("/hvr/hvr_config.xml"));

    // The same document gzip-coded, as a server that compresses sends it.
    m_server.route(QStringLiteral("/hvr/hvr_config.xml"), QJsonObject{{"body_hex", QString::fromLatin1(doc.toHex())}, {"gzip", true}});
    XmlServerFile coded(m_server.config(5000));
    coded.requestFile();
    WAIT_VERIFY(coded.m_done, 15000);
    QCOMPARE(coded.m_errorText, QStringLiteral("No error"));
    QCOMPARE(fieldsOf(coded), fieldsOf(xml));
    m_server.route(QStringLiteral("/hvr/hvr_config.xml"), QJsonObject());
}

void TestServerxml::failedRequests()
{
    struct Case
    {
        const char *name;
        QJsonObject route;
    };
    const QByteArray doc(FullDocument);
    const Case cases[] = {
        {"404", QJsonObject{{"status", 404}, {"body_hex", QString::fromLatin1(doc.toHex())}}},
        {"redirect", QJsonObject{{"status", 302}, {"body_hex", QString::fromLatin1(doc.toHex())}}},
        {"stall", QJsonObject{{"fault", "stall"}, {"body_hex", QString::fromLatin1(doc.toHex())}}},
        {"cut", QJsonObject{{"fault", "cut"}, {"body_hex", QString::fromLatin1(doc.toHex())}}},
        // A valid document padded past the cap, with and without a length.
        {"over the cap", QJsonObject{{"body_hex", QString::fromLatin1((doc + QByteArray((1 << 20), ' ')).toHex())}}},
        {"over the cap, no length",
         QJsonObject{{"fault", "nolength"}, {"body_hex", QString::fromLatin1((doc + QByteArray((1 << 20), ' ')).toHex())}}},
        {"endless", QJsonObject{{"fault", "endless"}}},
        {"huge length", QJsonObject{{"fault", "huge"}}},
        {"drip", QJsonObject{{"fault", "drip"}, {"body_hex", QString::fromLatin1(doc.toHex())}}},
        {"flood", QJsonObject{{"fault", "flood"}}},
        {"huge chunk", QJsonObject{{"fault", "hugechunk"}}},
        {"endless header line", QJsonObject{{"fault", "headerline"}}},
        {"endless headers", QJsonObject{{"fault", "headers"}}},
        {"gzip bomb", QJsonObject{{"gzip_zeros", double(qint64(1) << 30)}}},
        {"a coding that cannot be undone", QJsonObject{{"body_hex", QString::fromLatin1(doc.toHex())}, {"encoding", "br"}}},
    };
    for (const Case &c : cases) {
        const QString path = QStringLiteral("/hvr/hvr_config.xml");
        m_server.route(path, c.route);
        XmlServerFile xml(m_server.config(1500));
        QSignalSpy results(&xml, &XmlServerFile::weHaveResult);
        testsupport::PeakMemory memory;
        QVERIFY(memory.start());
        xml.requestFile();
        WAIT_COMPARE(results.count(), 1, 15000);
        QVERIFY2(memory.within(qint64(16) << 20), c.name);
        QVERIFY2(xml.m_done, c.name);
        QVERIFY2(!xml.m_errorText.isEmpty() && xml.m_errorText != QStringLiteral("No error"), c.name);
        QVERIFY2(fieldsOf(xml).isEmpty(), c.name);
        if (QByteArray(c.name) == "gzip bomb")
            QVERIFY2(xml.m_errorText.contains(QStringLiteral("larger than")), qPrintable(xml.m_errorText));
        // Its connection is closed: nothing more is read from the server.
        WAIT_VERIFY(m_server.openStreams() == 0, 1500 * testsupport::WorkSlowdown);
    }
    m_server.release();
    m_server.route(QStringLiteral("/hvr/hvr_config.xml"), QJsonObject{{"body_hex", QString::fromLatin1(doc.toHex())}});
}

// A server that announces 64 KiB and sends a byte a second ends the request
// within the span the rate is judged over (the request time-out).
void TestServerxml::drippingDocumentEndsWithinTheRateSpan()
{
    m_server.route(QStringLiteral("/hvr/hvr_config.xml"),
                   QJsonObject{{"fault", "drip"}, {"drip_ms", 1000}, {"length", 65536}, {"body_hex", "3c68"}});
    NetworkConfig config;
    config.serverUrl = m_server.baseUrl();
    XmlServerFile xml(config);
    QElapsedTimer t;
    t.start();
    xml.requestFile();
    WAIT_VERIFY(xml.m_done, 60000);
    qInfo("%s after %lld ms", qPrintable(xml.m_errorText), t.elapsed());
    QVERIFY2(t.elapsed() < 40000, qPrintable(QString::number(t.elapsed())));
    QVERIFY2(xml.m_errorText.contains(QStringLiteral("slower than")), qPrintable(xml.m_errorText));
    QVERIFY(fieldsOf(xml).isEmpty());
    m_server.route(QStringLiteral("/hvr/hvr_config.xml"), QJsonObject());
}

void TestServerxml::noServerNoRequest()
{
    XmlServerFile xml(NetworkConfig{});
    QVERIFY(!xml.m_requestTimer->isActive());
    xml.requestFile();
    QVERIFY(!xml.m_done);
    QVERIFY(!xml.exchange());
}

QTEST_GUILESS_MAIN(TestServerxml)
#include "tst_serverxml.moc"
