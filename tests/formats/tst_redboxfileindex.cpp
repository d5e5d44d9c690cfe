#include "formats/redboxfileindex.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList names(const RedboxFileIndex &idx)
{
    QStringList out;
    for (const RedboxFileEntry &e : idx.entries)
        out << e.fileName;
    return out;
}

RedboxFileEntry entry(quint32 log, quint32 count, quint8 flag = 0)
{
    RedboxFileEntry e;
    e.fileName = QStringLiteral("%1_%2").arg(log).arg(count);
    e.logNumber = log;
    e.eventCount = count;
    e.flag = flag;
    return e;
}

} // namespace

class TestRedboxFileIndex : public QObject
{
    Q_OBJECT

private slots:
    void scanKeepsLargestLogPerNumber()
    {
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        for (const char *n : {"rb0000ABCD_3_120_20240101.hvrb", "rb0000ABCD_3_200.hvrb", "rb0000abcd_3_500.hvrb",
                              "rb0000ABCE_3_900.hvrb", "rb0000ABCD_5_10_a.hvrb", "rb0000ABCD_5_10_b.hvrb",
                              "rb0000ABCD_x_5.hvrb", "rb0000ABCD_7.hvrb", "rb0000ABCD.hvrb", ".rb0000ABCD_9_9",
                              "rb0000ABCD_8_99999999999.txt"})
            QVERIFY(testsupport::touch(dir.filePath(QString::fromLatin1(n))));
        QVERIFY(dir.mkdir("rb0000ABCD_4_1.hvrb")); // folders are not files

        RedboxFileIndex idx(0xABCD);
        QCOMPARE(idx.scanFolder(tmp.path()), 0);
        idx.sort(true);
        // log 0 twice: the bare serial and "x" both read as 0; "x" has more events.
        QCOMPARE(names(idx), (QStringList{"rb0000ABCD_x_5.hvrb", "rb0000ABCD_3_200.hvrb", "rb0000ABCD_5_10_a.hvrb",
                                          "rb0000ABCD_7.hvrb", "rb0000ABCD_8_99999999999.txt"}));
        QCOMPARE(idx.entries.at(3).eventCount, 0u); // missing part reads as 0
        QCOMPARE(idx.entries.at(4).eventCount, 0u); // not a 32-bit number
        QCOMPARE(idx.entries.at(1).eventCount, 200u);

        idx.setSerial(0x1234);
        QVERIFY(idx.entries.isEmpty());
        QCOMPARE(idx.scanFolder(tmp.path()), 0);
        QVERIFY(idx.entries.isEmpty());
    }

    void insertReplacesOnlyLargerCounts()
    {
        RedboxFileIndex idx;
        idx.insert(entry(3, 120));
        idx.insert(entry(4, 1));
        idx.insert(entry(3, 120)); // equal: kept as it was
        QCOMPARE(idx.entries.size(), 2);
        QCOMPARE(idx.entries.at(0).logNumber, 3u);
        idx.insert(entry(3, 0xFFFFFFFF)); // larger, unsigned: replaced, moved to the end
        QCOMPARE(idx.entries.size(), 2);
        QCOMPARE(idx.entries.at(0).logNumber, 4u);
        QCOMPARE(idx.entries.at(1).eventCount, 0xFFFFFFFFu);
    }

    void sortOrders()
    {
        RedboxFileIndex idx;
        idx.entries = {entry(5, 1), entry(0x80000000u, 2), entry(2, 7, 1), entry(1, 3), entry(5, 0)};
        idx.sort(true);
        QVector<quint32> logs;
        for (const auto &e : idx.entries)
            logs << e.logNumber;
        // Log numbers compare signed; flagged entries come last.
        QCOMPARE(logs, (QVector<quint32>{0x80000000u, 1, 5, 5, 2}));
        QCOMPARE(idx.entries.at(2).eventCount, 0u);
        idx.sort(false);
        logs.clear();
        for (const auto &e : idx.entries)
            logs << e.logNumber;
        QCOMPARE(logs, (QVector<quint32>{2, 5, 5, 1, 0x80000000u}));
        QCOMPARE(idx.entries.at(1).eventCount, 1u);
    }
};

QTEST_GUILESS_MAIN(TestRedboxFileIndex)
#include "tst_redboxfileindex.moc"
