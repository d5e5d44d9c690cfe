// The two CAN log writers on content enciphered by the fixture script: the
// Q44 writer's names and text lines, a serial a log names for itself serving
// the next log, and content that is no log leaving no file.
#include "cantools/canlogdownload.h"
#include "core/cryptkeys.h"
#include "support/formats/hvrbfixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr quint32 kStart = 762949230u; // 2024-03-05 10:20:30 UTC, seconds since 2000

QByteArray canLog(const QJsonArray &rows, int version = 1)
{
    const int padded = (12 + rows.size() * 8 + 15) / 16 * 16;
    return hvrbfixture::hex(QStringLiteral("canlog"),
                            QJsonObject{{QStringLiteral("entries"), rows},
                                        {QStringLiteral("size"), padded - 12},
                                        {QStringLiteral("version"), version}},
                            CryptKeys::canLogKey());
}

QString textOf(const QString &path)
{
    return hvrbfixture::dump(path).value("chunks").toArray().at(0).toObject().value("text").toString();
}

} // namespace

class TestCanLogWriters : public QObject
{
    Q_OBJECT

private slots:
    void q44Writer();
    void contentThatIsNoLog();
};

void TestCanLogWriters::q44Writer()
{
    QTemporaryDir dir;
    CanLogDownload writer(nullptr, true, 777, 0x2C, dir.path());
    const QJsonArray first{QJsonArray{0, 0x100, 4}, QJsonArray{8, 0x8051, double(kStart + 8)},
                           QJsonArray{8, 0x8050, 123456}, QJsonArray{9, 0x200, 1}};
    const QByteArray content = canLog(first);
    QString path, error;
    QCOMPARE(writer.writeQ44Log(dir.path(), 4, content, content.size(), &path, &error), 0);
    QVERIFY(error.isEmpty());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("q44-123456_4_4_20240305_102030.hvrb"));
    QCOMPARE(textOf(path), QStringLiteral("Redbox file created by Dorvanik 1.44\nQ44: 123456\nSEQ: 4\nCANID: 0x2C"));
    QCOMPARE(writer.serial(), 123456u);

    // The next log names no serial: the one the last log gave stands, and a
    // log without a log number gets the download-time name.
    const QJsonArray second{QJsonArray{0, 0x200, 1}, QJsonArray{1, 0x200, 2}};
    const QByteArray content2 = canLog(second);
    QCOMPARE(writer.writeQ44Log(dir.path(), 5, content2, content2.size(), &path, &error), 0);
    QVERIFY2(QRegularExpression("^q44-123456_5_\\d{8}_\\d{4}\\.hvrb$").match(QFileInfo(path).fileName()).hasMatch(),
             qPrintable(path));
    QCOMPARE(textOf(path), QStringLiteral("Redbox file created by Dorvanik 1.44\nQ44: 123456\nSEQ: 5\nCANID: 0x2C"));
}

void TestCanLogWriters::contentThatIsNoLog()
{
    QTemporaryDir dir;
    CanLogDownload writer(nullptr, false, 0x1234, 1, dir.path());
    const QJsonArray rows{QJsonArray{0, 0x100, 2}, QJsonArray{1, 0x200, 1}};
    const QByteArray content = canLog(rows);
    QString path, error;
    // Too short, a format version above 9, a length the content does not have.
    QCOMPARE(writer.writeZvkLog(dir.path(), 2, content.left(15), 15, &path, &error), -1);
    QCOMPARE(writer.writeZvkLog(dir.path(), 2, canLog(rows, 10), content.size(), &path, &error), -3);
    QCOMPARE(writer.writeZvkLog(dir.path(), 2, content, content.size() + 16, &path, &error), -4);
    QVERIFY(error.contains(QStringLiteral("deciphered")));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QCOMPARE(writer.writeZvkLog(dir.path(), 2, content, content.size(), &path, &error), 0);
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("rb00001234_2_2.hvrb"));
    QCOMPARE(textOf(path), QStringLiteral("Redbox file created by Dorvanik 1.44\nSN: 00001234\nSEQ: 2\nCANID: 0x01"));
}

QTEST_GUILESS_MAIN(TestCanLogWriters)
#include "tst_canlogwriters.moc"
