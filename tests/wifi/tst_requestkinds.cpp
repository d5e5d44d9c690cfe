// What the unit and the server see of every kind of request the program
// makes, against what a bare QNetworkAccessManager sent for the same request,
// both recorded on loopback under three locales: the same method and target,
// the same fields with the same values in the same order, the same body byte
// for byte (multipart boundaries aside, which are random on both sides). The
// one field that differs on purpose: every call to the Q44 unit has a
// connection of its own, so it says "Connection: close".
#include "support/testpaths.h"
#include "support/web/fakewebservice.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using webtest::FakeWebService;

namespace {

struct Seen {
    QString method;
    QString path;
    QStringList fields; // "Name: value", in order
    QByteArray body;
};

// The boundary of a multipart body, the same token in its field and its body.
Seen normalised(const QJsonObject &request)
{
    Seen s;
    s.method = request.value("method").toString();
    s.path = request.value("path").toString();
    s.body = QByteArray::fromHex(request.value("body_hex").toString().toLatin1());
    static const QRegularExpression boundary(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    QString token;
    for (const QJsonValue &h : request.value("headers").toArray()) {
        const QString name = h.toArray().at(0).toString();
        QString value = h.toArray().at(1).toString();
        const QRegularExpressionMatch m = boundary.match(value);
        if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0 && m.hasMatch()) {
            token = m.captured(1);
            value.replace(token, QStringLiteral("B"));
        }
        s.fields << name + QStringLiteral(": ") + value;
    }
    if (!token.isEmpty())
        s.body.replace(token.toLatin1(), "B");
    return s;
}

} // namespace

class TestRequestkinds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.serve(QStringLiteral("/hvr/hvr_config.xml"), QStringLiteral("<hvr/>"));
        m_server.serve(QStringLiteral("/fw/package.hvrb"), QStringLiteral("not a package"));
        m_server.setCookie(QStringLiteral("SESSION=7f3a; Path=/ServiceWeb"));
        m_image = m_dir.filePath(QStringLiteral("fw-v1.2.3-q44v1-20240101_000000.hvrm"));
        QFile f(m_image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray bytes(3000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + i / 256);
        f.write(bytes);
    }

    void sameAsTheManager_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("language"); // Accept-Language, as the manager builds it
        QTest::newRow("C") << QByteArray("C") << "en,*";
        QTest::newRow("en_US") << QByteArray("en_US.UTF-8") << "en-US,*";
        QTest::newRow("de_DE") << QByteArray("de_DE.UTF-8") << "de-DE,en,*";
    }

    void sameAsTheManager()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, language);
        const QStringList kinds{"q44get", "q44command", "q44image", "document", "file", "command", "upload", "pass"};
        // The requests on the wire: a pass is a command and an upload.
        const QStringList sent = kinds + QStringList{"pass, upload"};
        QVector<QJsonObject> byMode[2];
        for (int mode = 0; mode < 2; ++mode) {
            const int mark = m_server.requests().size();
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
            env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(QStringLiteral(DORVANIK_REQUESTKINDS),
                    QStringList{mode ? QStringLiteral("ours") : QStringLiteral("qt"), m_server.baseUrl().toString(), m_image}
                        + kinds);
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
            byMode[mode] = m_server.requests().mid(mark);
            QCOMPARE(byMode[mode].size(), sent.size());
        }
        const Seen lastOfPass = normalised(byMode[1].last());
        QVERIFY(lastOfPass.fields.contains(QStringLiteral("Cookie: SESSION=7f3a")));
        for (int i = 0; i < sent.size(); ++i) {
            const Seen qt = normalised(byMode[0][i]);
            Seen ours = normalised(byMode[1][i]);
            qInfo("%s (%s):\n  %s", qPrintable(sent[i]), locale.constData(), qPrintable(ours.fields.join(QStringLiteral("\n  "))));
            QCOMPARE(ours.method, qt.method);
            QCOMPARE(ours.path, qt.path);
            QVERIFY(ours.fields.contains(QStringLiteral("Accept-Language: ") + language));
            QVERIFY(ours.fields.contains(QStringLiteral("Accept-Encoding: gzip, deflate")));
            if (sent[i].startsWith(QLatin1String("q44"))) {
                const int at = ours.fields.indexOf(QStringLiteral("Connection: close"));
                QVERIFY(at >= 0);
                ours.fields[at] = QStringLiteral("Connection: Keep-Alive");
            }
            QCOMPARE(ours.fields, qt.fields);
            QCOMPARE(ours.body, qt.body);
            QVERIFY(!ours.body.isEmpty() || ours.method == QLatin1String("GET"));
        }
    }

private:
    FakeWebService m_server;
    QTemporaryDir m_dir;
    QString m_image;
};

QTEST_GUILESS_MAIN(TestRequestkinds)
#include "tst_requestkinds.moc"
