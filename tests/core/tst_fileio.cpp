// Whole-file writes: what lands under the real name, with which mode, and
// that nothing else is left beside it.
#include "core/fileio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs the test body under a umask of its own, and puts the old one back.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

} // namespace

class TestFileio : public QObject
{
    Q_OBJECT
private slots:
    void modeFromUmask_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("oldMode"); // -1: no file there before
        QTest::newRow("new, 022") << 022 << -1;
        QTest::newRow("new, 077") << 077 << -1;
        // A replaced file takes the umask's mode, not its own old one.
        QTest::newRow("replacing 0600, 022") << 022 << 0600;
        QTest::newRow("replacing 0666, 027") << 027 << 0666;
    }
    // Every file written gets the mode a new file of the user's gets, the
    // same for a new log as for one that replaces an older copy.
    void modeFromUmask()
    {
        QFETCH(int, umask);
        QFETCH(int, oldMode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.hvrb"));
        if (oldMode >= 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("old") == 3);
            f.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)) == 0);
        }
        Umask scoped{mode_t(umask)};
        QCOMPARE(fileio::writeWholeFile(path, QByteArray("new bytes")), 0);
        QCOMPARE(bytesOf(path), QByteArray("new bytes"));
        QCOMPARE(modeOf(path), 0666 & ~umask);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("log.hvrb")});

        // A file whose name is learnt afterwards, taken only while free.
        fileio::PendingFile late(dir.filePath(QStringLiteral("download")));
        QVERIFY(late.open());
        QCOMPARE(modeOf(late.temporaryPath()), 0666 & ~umask);
        QCOMPARE(late.device().write("late"), qint64(4));
        QVERIFY(late.commitTo(dir.filePath(QStringLiteral("late.hvrb")), fileio::PendingFile::Commit::KeepExisting));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("late.hvrb"))), 0666 & ~umask);
    }

    // KeepExisting never replaces; a pending file that is not committed
    // leaves nothing behind.
    void keepExistingAndDiscard()
    {
        QTemporaryDir dir;
        const QString taken = dir.filePath(QStringLiteral("taken.hvrb"));
        QCOMPARE(fileio::writeWholeFile(taken, QByteArray("first")), 0);
        {
            fileio::PendingFile second(taken);
            QVERIFY(second.open());
            QCOMPARE(second.device().write("second"), qint64(6));
            QVERIFY(!second.commit(fileio::PendingFile::Commit::KeepExisting));
        }
        QCOMPARE(bytesOf(taken), QByteArray("first"));
        {
            fileio::PendingFile dropped(dir.filePath(QStringLiteral("dropped.hvrb")));
            QVERIFY(dropped.open());
            dropped.device().write("x");
        }
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("taken.hvrb")});
        // A producer's failure discards the file and is handed back.
        QCOMPARE(fileio::writeWholeFile(
                     taken, [](QIODevice &out) { return out.write("half") == 4 ? -7 : -1; }, -2, -3),
                 -7);
        QCOMPARE(bytesOf(taken), QByteArray("first"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("taken.hvrb")});
        // A folder that cannot take a file.
        QCOMPARE(fileio::writeWholeFile(dir.filePath(QStringLiteral("no/such/dir/x")), QByteArray("x")), -1);
    }
};

QTEST_GUILESS_MAIN(TestFileio)
#include "tst_fileio.moc"
