// Every writer of a whole file replaces the old file whole or not at all: a
// write that fails part way (here a file-size cap, as on a full disk) reports
// failure and leaves the old file byte for byte as it was.
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/firmwareimage.h"
#include "formats/textchunk.h"
#include "support/testpaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using Writer = std::function<int(const QString &)>;
Q_DECLARE_METATYPE(Writer)

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Content far past the cap below, so every writer must fail.
constexpr int Big = 64 * 1024;
constexpr qint64 Cap = 4096;

} // namespace

class TestWholeFileWrites : public QObject
{
    Q_OBJECT
private slots:
    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<Writer>("write");
        QTest::addColumn<int>("failure");
        QTest::addColumn<qint64>("cap");

        QTest::newRow("container") << Writer([](const QString &p) {
            ChunkFile f;
            qbbchunks c;
            c.tag = 0x54584554;
            c.data = QByteArray(Big, 'c');
            f.addChunk(c);
            return f.save(p, false);
        }) << -15 << Cap;
        QTest::newRow("container, header only") << Writer([](const QString &p) {
            // Nothing but the 16-byte file header, cut by a cap of 8 bytes.
            return ChunkFile().save(p, false);
        }) << -13 << qint64(8);
        QTest::newRow("event groups") << Writer([](const QString &p) {
            EvgList2 l;
            for (int i = 0; i < Big / 8; ++i)
                l.append(quint16(i), 0x100, quint32(i));
            return l.savePlainFile(p);
        }) << -1 << Cap;
        QTest::newRow("text chunk") << Writer([](const QString &p) {
            TextChunk t;
            t.setText(QString(Big, QLatin1Char('t')));
            return t.saveFile(p);
        }) << -1 << Cap;
        QTest::newRow("firmware image") << Writer([](const QString &p) {
            FirmwareImage img;
            img.m_firmware_image = QByteArray(Big, 'f');
            img.m_flash_size = Big;
            return img.savePlainFile(p);
        }) << -1 << Cap;
    }

    void failedWriteKeepsOldFile()
    {
        QFETCH(Writer, write);
        QFETCH(int, failure);
        QFETCH(qint64, cap);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("target.bin"));
        QByteArray old;
        for (int i = 0; i < 3000; ++i)
            old.append(char(i * 7));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), qint64(old.size()));
        }

        int rc = 0;
        QVERIFY(testsupport::withFileSizeLimit(cap, [&] { rc = write(path); }));
        QCOMPARE(rc, failure);
        QCOMPARE(fileBytes(path), old);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("target.bin")});

        // Without the cap the same write replaces the file.
        QCOMPARE(write(path), 0);
        QVERIFY(fileBytes(path) != old);
    }
};

QTEST_GUILESS_MAIN(TestWholeFileWrites)
#include "tst_wholefilewrites.moc"
