#include "core/datetime2000.h"
#include "formats/chunkfile.h"
#include "formats/eventrecord.h"
#include "formats/redboxlogfile.h"
#include "support/formats/hvrbfixture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace hvrbfixture;

namespace {

QVector<qint64> times(const RedboxLogFile &r)
{
    QVector<qint64> out;
    for (const EventRecord &e : r.events())
        out << e.time;
    return out;
}

QVector<int> codes(const RedboxLogFile &r)
{
    QVector<int> out;
    for (const EventRecord &e : r.events())
        out << quint16(e.code);
    return out;
}

QJsonObject evgChunk(const char *tag, const QJsonArray &rows)
{
    return QJsonObject{{"tag", tag}, {"evg", rows}};
}

} // namespace

class TestRedboxLogFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_serial = 0;

    // Writes one fixture file and returns its path.
    QString make(QJsonObject layout)
    {
        const QString p = m_dir.filePath(QStringLiteral("log%1.hvrb").arg(++m_serial));
        layout.insert("path", p);
        QString err;
        if (!build({layout}, &err))
            qWarning("%s", qPrintable(err));
        return p;
    }
    QString container(const QJsonArray &chunks) { return make(QJsonObject{{"chunks", chunks}}); }
    QString writeRaw(const QByteArray &bytes)
    {
        const QString p = m_dir.filePath(QStringLiteral("raw%1.bin").arg(++m_serial));
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return p;
    }

private slots:
    void subSecondOffsets_data()
    {
        QTest::addColumn<QVector<int>>("seconds");
        QTest::addColumn<QVector<int>>("codes");
        QTest::addColumn<QVector<int>>("offsets");
        QTest::newRow("counting, then a reading code gets the second's maximum")
            << QVector<int>{10, 10, 10, 10} << QVector<int>{6, 6, 6, 248} << QVector<int>{0, 250, 500, 500};
        QTest::newRow("shared slot, then a code without a slot")
            << QVector<int>{10, 10, 10, 10} << QVector<int>{6, 299, 299, 1} << QVector<int>{0, 100, 200, 200};
        QTest::newRow("new second restarts")
            << QVector<int>{10, 10, 11, 11} << QVector<int>{7, 7, 7, 300} << QVector<int>{0, 250, 0, 100};
        QTest::newRow("reading code reads its slot")
            << QVector<int>{5, 5, 5, 5} << QVector<int>{239, 272, 240, 375} << QVector<int>{0, 100, 100, 100};
        QTest::newRow("slot 7 and no-slot codes")
            << QVector<int>{3, 3, 3, 4} << QVector<int>{269, 269, 0x100, 0x100} << QVector<int>{0, 100, 100, 0};
        // The first occurrence of a code is at the start of its second, also
        // in second 0.
        QTest::newRow("second zero") << QVector<int>{0, 0, 0} << QVector<int>{6, 6, 6} << QVector<int>{0, 250, 500};
    }
    void subSecondOffsets()
    {
        QFETCH(QVector<int>, seconds);
        QFETCH(QVector<int>, codes);
        QFETCH(QVector<int>, offsets);
        RedboxLogFile r;
        QVector<int> got;
        for (int i = 0; i < seconds.size(); ++i)
            got << r.subSecondOffset(quint32(seconds.at(i)), quint16(codes.at(i)));
        QCOMPARE(got, offsets);
        QCOMPARE(r.codeSlotOffset(1, 0x100), -1);
    }

    void codeFilter_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("accepted");
        const int in[] = {0x0100, 0x0275, 0x5000, 0x504C, 0x6000, 0x60BF, 0x6400, 0x64CF,
                          0x7000, 0x7800, 0x7840, 0x8000, 0x808E, 0xE000, 0xE032};
        const int out[] = {0x00FF, 0x0276, 0x4FFF, 0x504D, 0x5FFF, 0x60C0, 0x63FF, 0x64D0,
                           0x6FFF, 0x7001, 0x77FF, 0x7841, 0x7FFF, 0x808F, 0xDFFF, 0xE033, 0xFFFF};
        for (int c : in)
            QTest::newRow(qPrintable(QString::number(c, 16))) << c << true;
        for (int c : out)
            QTest::newRow(qPrintable(QString::number(c, 16))) << c << false;
    }
    void codeFilter()
    {
        QFETCH(int, code);
        QFETCH(bool, accepted);
        QCOMPARE(eventCodeAccepted(quint16(code)), accepted);
    }

    void significantCodes()
    {
        const QVector<QPair<int, bool>> cases = {{0x102, false}, {0x103, true},   {0x10E, true},  {0x10F, false},
                                                 {0x117, false}, {0x118, true},   {0x18C, false}, {0x18D, true},
                                                 {0x1F5, false}, {0x5008, true},  {0x5009, false}, {0x500D, false},
                                                 {0x500E, true}, {0x5FFF, true},  {0x6000, false}};
        for (const auto &c : cases)
            QVERIFY2(RedboxLogFile::isSignificantEventCode(EvgEntry(0, quint16(c.first), 0)) == c.second,
                     qPrintable(QString::number(c.first, 16)));
        QVERIFY(RedboxLogFile::advancesTime(254));
        QVERIFY(!RedboxLogFile::advancesTime(255));
    }

    void evg1TolerantUnwrap_data()
    {
        QTest::addColumn<QJsonArray>("rows");
        QTest::addColumn<QVector<qint64>>("times");
        QTest::newRow("wrap")
            << entries({{65500, 1, 0}, {65534, 1, 0}, {3, 1, 0}, {7, 1, 0}})
            << QVector<qint64>{65500000, 65534000, 65539000, 65543000};
        QTest::newRow("small step back holds") << entries({{100, 1, 0}, {95, 1, 0}}) << QVector<qint64>{100000, 100000};
        QTest::newRow("step back by 9 wraps")
            << entries({{100, 1, 0}, {91, 1, 0}}) << QVector<qint64>{100000, (65536 + 91) * 1000};
        QTest::newRow("huge first jump stays at 0") << entries({{65527, 1, 0}, {5, 1, 0}}) << QVector<qint64>{0, 5000};
        QTest::newRow("largest first jump taken") << entries({{65526, 1, 0}}) << QVector<qint64>{65526000};
        QTest::newRow("sub-second by own second")
            << entries({{20, 6, 1}, {20, 6, 2}, {15, 6, 3}}) << QVector<qint64>{20000, 20250, 20000};
    }
    void evg1TolerantUnwrap()
    {
        QFETCH(QJsonArray, rows);
        QFETCH(QVector<qint64>, times);
        const QString p = container({QJsonObject{{"tag", "TEXT"}, {"text", "SN"}}, evgChunk("EVG1", rows)});
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(p, true), 1);
        QCOMPARE(r.kind(), 1);
        QVERIFY(r.loaded());
        QCOMPARE(::times(r), times);
        QCOMPARE(r.path(), p);
        QVERIFY(r.infoLines().isEmpty()); // cleared once events are found
        QVERIFY(r.isValidLog());
    }

    void evg2AndEvg4FilteredUnwrap()
    {
        // 0x1000 is neither below 255 nor admitted: it carries the time of
        // the last time-moving entry.
        const QJsonArray rows = entries({{10, 0x100, 1},
                                         {50, 0x1000, 2},
                                         {65535, 65535, 4294967295LL},
                                         {12, 6, 3},
                                         {12, 6, 4},
                                         {0, 0, 0},
                                         {3, 0x8000, 5}});
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(container({evgChunk("EVG2", rows)}), true), 1);
        QCOMPARE(r.kind(), 2);
        QCOMPARE(codes(r), (QVector<int>{0x100, 0x1000, 6, 6, 0, 0x8000}));
        QCOMPARE(::times(r), (QVector<qint64>{10000, 10000, 12000, 12250, 0 + (65536) * 1000, (65536 + 3) * 1000}));
        QCOMPARE(r.events().at(0).value, 1);

        RedboxLogFile r4;
        QCOMPARE(r4.readLogFile(container({evgChunk("EVG4", rows)}), true), 1);
        QCOMPARE(r4.kind(), 5);
        QCOMPARE(codes(r4), (QVector<int>{0x100, 0x1000, 6, 6, 0x8000}));
        QCOMPARE(::times(r4).last(), (65536 + 3) * 1000);
        QVERIFY(!r4.isValidLog()); // kind 5 is not one of the log kinds it admits
    }

    // A unit whose counter starts again at every switch-on: each restart
    // counts as a wrap, and forty sessions take the log's clock past the
    // 24.8 days a 32-bit millisecond count holds. Times must keep growing.
    void longLogTimesPassThe32BitRange_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("code");
        QTest::newRow("EVG1, tolerant rule") << "EVG1" << 1;
        QTest::newRow("EVG2, filtered rule") << "EVG2" << 0x100;
        QTest::newRow("raw records, strict rule") << "raw" << 0x100;
    }
    void longLogTimesPassThe32BitRange()
    {
        QFETCH(QString, form);
        QFETCH(int, code);
        const int sessions = 40;
        QJsonArray rows;
        QVector<qint64> expected;
        for (int k = 0; k < sessions; ++k) {
            for (int s : {1, 3600}) {
                rows.append(QJsonArray{s, code, 100 + k});
                expected << (qint64(k) * 65536 + s) * 1000;
            }
        }
        const QString p = form == "raw" ? make(QJsonObject{{"form", "raw"}, {"records", rows}})
                                        : container({evgChunk(qPrintable(form), rows)});
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(p, true), 1);
        QCOMPARE(::times(r), expected);
        QVERIFY(expected.last() > std::numeric_limits<qint32>::max());
    }

    // Long event chunks are read in pieces: records straddle the pieces
    // (10-byte "EVG3" records never line up with them), and a chunk cut
    // inside its last block takes that block zero-filled. The events must be
    // the entries the payload classes decode from the whole chunk.
    void longChunksReadInPieces_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cut"); // bytes taken off the chunk data's end
        for (int kind : {1, 2, 3, 4}) {
            for (int count : {1, 70001, 120003}) {
                for (int cut : {0, 5}) {
                    if (count == 1 && cut)
                        continue;
                    QTest::addRow("EVG%d, %d entries, cut %d", kind, count, cut) << kind << count << cut;
                }
            }
        }
    }
    void longChunksReadInPieces()
    {
        QFETCH(int, kind);
        QFETCH(int, count);
        QFETCH(int, cut);
        // Seconds grow slowly and the code moves the time without a sub-second
        // slot, so every intact entry is timed at its own second.
        const auto second = [](int i) { return quint16(1 + i / 16); };
        qbbchunks chunk;
        QVector<EventRecord> expected;
        if (kind == 1) {
            EvgList1 l;
            for (int i = 0; i < count; ++i)
                l.append(second(i), 1, quint8(i));
            chunk = l.toChunk();
            chunk.data.chop(cut);
            for (const EvgByteEntry &e : EvgList1(chunk).entries)
                expected << EventRecord(qint64(e.seconds) * 1000, qint16(e.code), qint32(e.value));
        } else if (kind == 3) {
            EvgList3 l;
            for (int i = 0; i < count; ++i)
                l.append(1000 + i, 0x100, i);
            chunk = l.toChunk();
            chunk.data.chop(cut);
            for (const EventRecord &e : EvgList3(chunk).entries)
                if (e.isValid())
                    expected << e;
        } else {
            EvgList2 l2;
            EvgList4 l4;
            for (int i = 0; i < count; ++i) {
                l2.append(second(i), 0x100, quint32(i));
                l4.append(second(i), 0x100, quint32(i));
            }
            chunk = kind == 2 ? l2.toChunk() : l4.toChunk();
            chunk.data.chop(cut);
            const QVector<EvgEntry> entries = kind == 2 ? EvgList2(chunk).entries : EvgList4(chunk).entries;
            for (const EvgEntry &e : entries)
                expected << EventRecord(qint64(e.seconds) * 1000, qint16(e.code), qint32(e.value));
        }
        ChunkFile file;
        file.addChunk(chunk);
        const QString p = m_dir.filePath(QStringLiteral("long%1.hvrb").arg(++m_serial));
        QCOMPARE(file.save(p, false), 0);

        RedboxLogFile r;
        QCOMPARE(r.readLogFile(p, true), 1);
        QCOMPARE(r.kind(), kind == 1 ? 1 : kind == 2 ? 2 : kind == 3 ? 4 : 5);
        if (!cut) {
            QCOMPARE(r.events().size(), count);
            QCOMPARE(r.events(), expected);
            return;
        }
        // The zero-filled last block deciphers to noise: compare everything
        // before it, and the number of records the cut data still holds.
        const int record = kind == 1 ? 4 : kind == 3 ? 10 : 8;
        const int header = kind == 4 ? 8 : 4;
        const int intact = (chunk.data.size() - chunk.data.size() % 16 - header) / record;
        QVERIFY(intact > 1000);
        QCOMPARE(r.events().mid(0, intact), expected.mid(0, intact));
        if (kind == 1 || kind == 3)
            QCOMPARE(r.events().size() >= intact, true);
        const int bytes = qMin(count * record, chunk.data.size() - header); // the length header bounds it
        const int held = (bytes + (kind == 1 ? record - 1 : 0)) / record;
        if (kind == 1)
            QCOMPARE(r.events().size(), held); // every record, a cut last one too
        else
            QVERIFY(r.events().size() <= held);
    }

    // A follower of a long read sees each piece's events as they will stay:
    // what was published never changes or moves afterwards, the counts only
    // grow, and the end (with the final count) is told once, also for a
    // chunk cut short, into a fresh list and into one reused from a longer
    // log. A follower that declines hears nothing more.
    void followerSeesFinalEventsInPlace()
    {
        struct Recorder : EventReadFollower
        {
            bool accept = true;
            const EventRecord *first = nullptr;
            int most = -1, kind = -1, pieces = 0, ends = 0, endCount = -1, calls = 0;
            bool shrank = false;
            QVector<EventRecord> seen; // copied as each piece is published
            bool started(const EventRecord *f, int m, int k) override
            {
                ++calls;
                first = f;
                most = m;
                kind = k;
                return accept;
            }
            void published(int count) override
            {
                ++calls;
                ++pieces;
                take(count);
            }
            void take(int count)
            {
                shrank = shrank || count < seen.size() || count > most;
                for (int i = seen.size(); i < count; ++i)
                    seen << first[i];
            }
            void ended(int count) override
            {
                ++calls;
                ++ends;
                endCount = count;
                take(count);
            }
        };
        const auto save = [&](const qbbchunks &chunk) {
            ChunkFile file;
            file.addChunk(chunk);
            const QString p = m_dir.filePath(QStringLiteral("followed%1.hvrb").arg(++m_serial));
            return file.save(p, false) == 0 ? p : QString();
        };
        const int count = 90001; // two 256 KiB pieces or more for every kind
        QVector<QString> paths;
        for (int kind : {1, 2, 3, 4}) {
            for (int cut : {0, 21}) {
                qbbchunks chunk;
                if (kind == 1) {
                    EvgList1 l;
                    for (int i = 0; i < count; ++i)
                        l.append(quint16(1 + i / 16), 1, quint8(i));
                    chunk = l.toChunk();
                } else if (kind == 3) {
                    EvgList3 l;
                    for (int i = 0; i < count; ++i)
                        l.append(1000 + i, 0x100, i % 5 ? i : 0); // some records are skipped
                    chunk = l.toChunk();
                } else {
                    EvgList2 l2;
                    EvgList4 l4;
                    for (int i = 0; i < count; ++i) {
                        l2.append(quint16(1 + i / 16), 0x100, quint32(i));
                        l4.append(quint16(1 + i / 16), 0x100, quint32(i));
                    }
                    chunk = kind == 2 ? l2.toChunk() : l4.toChunk();
                }
                chunk.data.chop(cut); // cut short: the length header claims more
                paths << save(chunk);
                QVERIFY(!paths.last().isEmpty());
            }
        }
        RedboxLogFile reused;
        QVERIFY(reused.readLogFile(paths.at(4), true) > 0); // a longer list to be written over
        for (const QString &p : qAsConst(paths)) {
            for (bool fresh : {true, false}) {
                RedboxLogFile own;
                RedboxLogFile &r = fresh ? own : reused;
                Recorder rec;
                r.setFollower(&rec);
                QCOMPARE(r.readLogFile(p, true), 1);
                r.setFollower(nullptr);
                const QString where = QStringLiteral("%1 %2").arg(QFileInfo(p).fileName(), fresh ? "fresh" : "reused");
                QVERIFY2(rec.pieces >= 2, qPrintable(where));
                QCOMPARE(rec.ends, 1);
                QCOMPARE(rec.kind, r.kind());
                QVERIFY2(!rec.shrank, qPrintable(where));
                QCOMPARE(rec.endCount, r.events().size());
                QVERIFY(r.events().constData() == rec.first);
                QVERIFY(rec.most >= r.events().size());
                QVERIFY2(rec.seen == r.events(), qPrintable(where));
                const QVector<EventRecord> followed = r.events();

                // A followed read writes its events its own way: they must
                // be those of the same read unfollowed.
                Recorder declines;
                declines.accept = false;
                r.setFollower(&declines);
                QCOMPARE(r.readLogFile(p, true), 1);
                r.setFollower(nullptr);
                QCOMPARE(declines.calls, 1);
                QVERIFY2(r.events() == followed, qPrintable(where));
            }
        }
        // Logs that are not event chunks are never followed.
        Recorder none;
        RedboxLogFile r;
        r.setFollower(&none);
        r.readLogFile(writeRaw(QByteArray(300, '\x5A')), true); // taken as a text log
        QCOMPARE(none.calls, 0);
    }

    // The event list is filled in memory that is not cleared first, sized for
    // every record: a log whose records are mostly skipped must give exactly
    // the kept events, never what the memory held before (here the events
    // of a log of the same size read and freed just before).
    void skippedRecordsLeaveNothingBehind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("EVG2, all-ones records") << 2;
        QTest::newRow("EVG4, all-zero records") << 4;
    }
    void skippedRecordsLeaveNothingBehind()
    {
        QFETCH(int, kind);
        constexpr int Count = 90001;
        const auto write = [&](bool sparse) {
            EvgList2 l2;
            EvgList4 l4;
            for (int i = 0; i < Count; ++i) {
                const bool keep = !sparse || i % 1000 == 0;
                const quint16 s = keep ? quint16(1 + i / 16) : (kind == 2 ? 0xFFFF : 0);
                const quint16 c = keep ? 0x100 : (kind == 2 ? 0xFFFF : 0);
                const quint32 v = keep ? quint32(sparse ? i : 0x5A5A0000 + i) : (kind == 2 ? 0xFFFFFFFFu : 0);
                l2.append(s, c, v);
                l4.append(s, c, v);
            }
            ChunkFile file;
            file.addChunk(kind == 2 ? l2.toChunk() : l4.toChunk());
            const QString p = m_dir.filePath(QStringLiteral("sparse%1.hvrb").arg(++m_serial));
            return file.save(p, false) == 0 ? p : QString();
        };
        const QString dense = write(false), sparse = write(true);
        QVERIFY(!dense.isEmpty() && !sparse.isEmpty());
        {
            RedboxLogFile before;
            QCOMPARE(before.readLogFile(dense, true), 1);
            QCOMPARE(before.events().size(), Count);
        }
        QVector<EventRecord> expected;
        for (int i = 0; i < Count; i += 1000)
            expected << EventRecord(qint64(1 + i / 16) * 1000, 0x100, i);
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(sparse, true), 1);
        QCOMPARE(r.events(), expected);
        // And a reused reader, whose list still holds the dense log's memory.
        QCOMPARE(r.readLogFile(dense, true), 1);
        QCOMPARE(r.readLogFile(sparse, true), 1);
        QCOMPARE(r.events(), expected);
    }

    // A hostile log with millions of events of one counting code in one
    // second: the sub-second offset grows by 250 each time and would pass
    // the 32-bit range after about 8.6 million of them. Times must never
    // step back. The 34 MB file is generated here.
    void subSecondOffsetDoesNotOverflow()
    {
        const int count = 8'700'000;
        EvgList1 l;
        l.entries.resize(count);
        for (EvgByteEntry &e : l.entries)
            e = EvgByteEntry(5, 6, 0);
        ChunkFile file;
        file.addChunk(l.toChunk());
        l.entries = {};
        const QString p = m_dir.filePath(QStringLiteral("hostile-second.hvrb"));
        QCOMPARE(file.save(p, false), 0);
        file.chunks.clear();

        RedboxLogFile r;
        QCOMPARE(r.readLogFile(p, true), 1);
        QCOMPARE(r.events().size(), count);
        qint64 previous = -1;
        for (const EventRecord &e : r.events()) {
            if (e.time < previous)
                QFAIL(qPrintable(QStringLiteral("time stepped back from %1 to %2").arg(previous).arg(e.time)));
            previous = e.time;
        }
        QCOMPARE(r.events().at(1).time, 5250);
        QCOMPARE(r.events().last().time, 5000 + qint64(std::numeric_limits<qint32>::max()));
        QFile::remove(p);
    }

    void evg3KeepsStoredTimes()
    {
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(container({evgChunk("EVG3", entries({{5, 1, 2}, {0, 0, 0}, {-1, -1, -1}, {-7, 3, 4}}))}), true), 1);
        QCOMPARE(r.kind(), 4);
        QCOMPARE(r.events(), (QVector<EventRecord>{EventRecord(5, 1, 2), EventRecord(-7, 3, 4)}));
    }

    void chunkChoice()
    {
        // Only the first chunk of a tag counts; an empty one is passed over.
        const QString p = container({QJsonObject{{"tag", "EVG1"}},
                                     evgChunk("EVG1", entries({{1, 1, 1}})),
                                     evgChunk("EVG2", entries({{2, 0x100, 7}}))});
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(p, true), 1);
        QCOMPARE(r.kind(), 2);
        QCOMPARE(r.events(), (QVector<EventRecord>{EventRecord(2000, 0x100, 7)}));

        RedboxLogFile plain;
        QCOMPARE(plain.readChunkLog(p, false), 0);
        QCOMPARE(plain.kind(), 0);
        QVERIFY(!plain.loaded());
        QVERIFY(plain.path().isEmpty());
        QCOMPARE(plain.infoLines().size(), 4); // kept when nothing is found
        QCOMPARE(plain.readLogFile(p, false), 1);

        RedboxLogFile first;
        QCOMPARE(first.readLogFile(container({evgChunk("EVG3", entries({{9, 9, 9}})), evgChunk("EVG1", entries({{1, 1, 1}}))}), false), 1);
        QCOMPARE(first.kind(), 1); // EVG1 is looked for first, whatever the order
    }

    void firmwarePackageInfoLines()
    {
        const QString p = make(QJsonObject{
            {"header", QJsonObject{{"time", 10}}},
            {"chunks",
             QJsonArray{QJsonObject{{"tag", "FWI"}, {"time", 86400}, {"text", "pkg"}},
                        QJsonObject{{"tag", "FWG2"},
                                    {"time", 0},
                                    {"image", QJsonObject{{"unit_TA", 43}, {"unit_slave_TA", 45}, {"unit_cpu", 1},
                                                          {"unit_pcb", 2}, {"fw_version", 0x0207},
                                                          {"flash_address", 0x08020000}, {"flash_size", 4096},
                                                          {"fw_hex", "aa"}}}},
                        evgChunk("EVG2", entries({{1, 0x100, 1}}))}}});
        ChunkFile cf;
        QCOMPARE(cf.load(p), 0);
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(p, true), 1);
        QCOMPARE(r.kind(), 6);
        QVERIFY(r.loaded());
        QVERIFY(r.events().isEmpty());
        const QString name = QFileInfo(p).fileName();
        QCOMPARE(r.infoLines(),
                 (QStringList{
                     "[" + name + "] ID=31305648, TYPE=62727668, chunks=3 time=2000-01-01 00:00:10",
                     QString::asprintf("0 - FWI, 16, 0x%04X, \"2000-01-02 00:00:00\"", cf.chunks.at(0).dataChecksum()),
                     QString::asprintf("1 - FWG2, %d, 0x%04X, \"2000-01-01 00:00:00\", i2D010002, Q44-PMIC#1 v0207, "
                                       "0x08020000 (4096)",
                                       cf.chunks.at(1).data.size(), cf.chunks.at(1).dataChecksum()),
                     QString::asprintf("2 - EVG2, 16, 0x%04X, \"2000-01-01 00:00:00\"", cf.chunks.at(2).dataChecksum())}));
    }

    void undecodableEventChunkGivesBoundedList()
    {
        const QString p = container({QJsonObject{{"tag", "EVG2"}, {"data_hex", QString(64, 'e')}}});
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(p, true), 1);
        QCOMPARE(r.kind(), 2);
        QVERIFY(r.events().size() <= 32 / 8 + 1);
    }

    void eventStreamForm()
    {
        RedboxLogFile r;
        const QString p = make(QJsonObject{{"form", "stream"},
                                           {"records", entries({{100, 0x100, 1}, {0, 0, 0}, {250, 6, 3}, {-1, -1, -1}})}});
        QVERIFY(r.probeEventStream(p));
        QCOMPARE(r.readLogFile(p, false), 1);
        QCOMPARE(r.kind(), 4);
        QCOMPARE(r.events(), (QVector<EventRecord>{EventRecord(100, 0x100, 1), EventRecord(250, 6, 3)}));

        const QVector<QPair<int, bool>> starts = {{1, true}, {10, true}, {2, false}};
        for (const auto &s : starts) {
            const QString q = make(QJsonObject{{"form", "stream"}, {"records", entries({{0, 0x8000 - 65536, s.first}})}});
            QCOMPARE(r.probeEventStream(q), s.second);
        }
        QVERIFY(!r.probeEventStream(writeRaw(QByteArray::fromHex("0000000001"))));
    }

    void rawForm()
    {
        RedboxLogFile r;
        const QString p = make(QJsonObject{
            {"form", "raw"},
            {"records", entries({{65535, 0x100, 0x20000}, {0, 0, 0}, {65535, 65535, 4294967295LL}, {2, 0x1000, 2}, {2, 6, 3}})},
            {"tail_hex", "0102"}});
        QVERIFY(r.probeRawLog(p));
        QCOMPARE(r.readLogFile(p, false), -1);
        QCOMPARE(r.readLogFile(p, true), 1);
        QCOMPARE(r.kind(), 2);
        // Every record moves the time, whatever its code.
        QCOMPARE(::times(r), (QVector<qint64>{65535000, (65536 + 2) * 1000, (65536 + 2) * 1000}));
        QCOMPARE(codes(r), (QVector<int>{0x100, 0x1000, 6}));

        const QString other = make(QJsonObject{{"form", "raw"}, {"records", entries({{1, 0x0300, 2}})}});
        QVERIFY(!r.probeRawLog(other));
        QCOMPARE(r.readLogFile(other, false), 1); // read as a text log instead
        QCOMPARE(r.kind(), 1);
        QVERIFY(r.events().isEmpty());
    }

    void textForm()
    {
        QByteArray text = "  My dive log \r\n"
                          "HEADER:\n"
                          "000102\n"
                          "zz\n";
        text += QByteArray(70, 'a') + "\n"; // 70 hex digits: 35 bytes
        text += "ff\n"
                "ignored line\n"
                "DATA:\n"
                "10,6,5\tcomment\n"
                "10,6,6 x\n"
                "65535 ,  7,8\n"
                "1,2\n"
                "a,1,2\n"
                "3,400,4294967295\n";
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(writeRaw(text), true), 1);
        QCOMPARE(r.kind(), 1);
        QCOMPARE(r.title(), QString("My dive log"));
        QCOMPARE(r.header().size(), 256);
        QCOMPARE(r.header().left(4), QByteArray::fromHex("00010200"));
        QCOMPARE(r.header().mid(64, 4), QByteArray(4, '\0')); // "zz" is no hex
        QCOMPARE(r.header().mid(128, 36), QByteArray(35, '\xaa') + QByteArray(1, '\0'));
        QCOMPARE(quint8(r.header().at(192)), quint8(0xff));
        QCOMPARE(r.events(), (QVector<EventRecord>{EventRecord(10000, 6, 5), EventRecord(10250, 6, 6),
                                                   EventRecord(65535000, 7, 8),
                                                   EventRecord((65536 + 3) * 1000, 400, -1)}));
    }

    void textDataWithoutDataLine()
    {
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(writeRaw("title\n\n5,1,2\n6,1,3\n"), true), 1);
        QCOMPARE(::times(r), (QVector<qint64>{5000, 6000}));
        QCOMPARE(r.title(), QString("title"));
    }

    void textDataTooLate_data()
    {
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("events");
        QTest::newRow("data at line 100") << 99 << 1;
        QTest::newRow("data at line 101") << 100 << 0;
    }
    void textDataTooLate()
    {
        QFETCH(int, leading);
        QFETCH(int, events);
        QByteArray text;
        for (int i = 0; i < leading; ++i)
            text += "\n";
        text += "1,2,3\n";
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(writeRaw(text), true), 1);
        QCOMPARE(r.events().size(), events);
    }

    // A cut line goes on with the character that did not fit: nothing is lost.
    void lineReaderKeepsEveryCharacter()
    {
        QByteArray line;
        for (int i = 0; i < 1500; ++i)
            line += char('a' + i % 26);
        QByteArray data = line + "\n\x01\x80z\r";
        QBuffer dev(&data);
        QVERIFY(dev.open(QIODevice::ReadOnly));
        char buf[RedboxLogFile::TextLineMax + 1];
        QCOMPARE(readLogLine(&dev, buf, 1023), qint64(1023));
        QByteArray got(buf);
        QCOMPARE(readLogLine(&dev, buf, 1023), qint64(478));
        got += buf;
        QCOMPARE(got, line + "\n");
        QCOMPARE(readLogLine(&dev, buf, 1023), qint64(4));
        QCOMPARE(QByteArray(buf), QByteArray("  z\r"));
        QCOMPARE(readLogLine(&dev, buf, 1023), qint64(0));
        QCOMPARE(readLogLineChecked(nullptr, buf, 10), qint64(0));
        QCOMPARE(readLogLineChecked(&dev, nullptr, 10), qint64(0));
        QCOMPARE(readLogLineChecked(&dev, buf, 0), qint64(0));

        // A data line that starts right where a long line is cut is read whole.
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(writeRaw("DATA:\n" + QByteArray(1023, ' ') + "5,6,7\n"), true), 1);
        QCOMPARE(r.events(), (QVector<EventRecord>{EventRecord(5000, 6, 7)}));
    }

    void hostileAndMissingFiles()
    {
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(QString(), true), -1);
        QCOMPARE(r.readLogFile("   ", true), -1);
        QCOMPARE(r.readLogFile(m_dir.filePath("missing.hvrb"), true), 0);
        QVERIFY(!r.loaded());

        // Not readable as a container: these fall through to the text form.
        const QString files[] = {
            writeRaw(QByteArray()),
            writeRaw(QByteArray::fromHex("4856303168767262")),
            make(QJsonObject{{"header", QJsonObject{{"bad_crc", true}}}, {"chunks", QJsonArray{evgChunk("EVG2", entries({{1, 0x100, 1}}))}}}),
            container({QJsonObject{{"tag", "EVG2"}, {"data_hex", "00"}, {"declared_len", 4294967295.0}}}),
        };
        for (const QString &f : files) {
            QCOMPARE(r.readLogFile(f, true), 1);
            QCOMPARE(r.kind(), 1);
            QVERIFY(r.events().isEmpty());
            QVERIFY(!r.isValidLog());
        }
        QByteArray noise;
        quint32 x = 12345;
        for (int i = 0; i < 4096; ++i) {
            x = x * 1103515245u + 12345u;
            noise += char(x >> 24);
        }
        QVERIFY(r.readLogFile(writeRaw(noise), true) >= 0);
    }

    void clearAndReuse()
    {
        RedboxLogFile r;
        QCOMPARE(r.readLogFile(container({evgChunk("EVG1", entries({{9, 6, 1}}))}), true), 1);
        QCOMPARE(r.readLogFile(container({evgChunk("EVG1", entries({{9, 6, 1}}))}), true), 1);
        QCOMPARE(::times(r), QVector<qint64>{9000}); // no state carried from the first read

        // A reader that keeps its list between files (as the folder scan's
        // do) gives a shorter second log exactly, nothing of the longer first.
        QJsonArray many;
        for (int i = 0; i < 5000; ++i)
            many.append(QJsonArray{i, 7, i});
        const QString shortLog = container({evgChunk("EVG2", entries({{3, 6, 1}, {4, 7, 2}}))});
        RedboxLogFile fresh;
        QCOMPARE(fresh.readLogFile(shortLog, true), 1);
        QCOMPARE(r.readLogFile(container({evgChunk("EVG2", many)}), true), 1);
        QVERIFY(r.events().size() > 1000);
        QCOMPARE(r.readLogFile(shortLog, true), 1);
        QCOMPARE(r.events(), fresh.events());
        // An event chunk shorter than one block holds no events, however
        // many the reader's list held before.
        QCOMPARE(r.readLogFile(container({evgChunk("EVG2", many)}), true), 1);
        QCOMPARE(r.readLogFile(container({QJsonObject{{"tag", "EVG2"}, {"data_hex", QString(30, 'e')}}}), true), 1);
        QCOMPARE(r.kind(), 2);
        QVERIFY(r.events().isEmpty());
        r.clear();
        QCOMPARE(r.events().capacity(), 0); // clear gives the memory back
        QCOMPARE(r.kind(), 0);
        QVERIFY(!r.loaded());
        QVERIFY(r.path().isEmpty());
        QVERIFY(r.events().isEmpty());
        QCOMPARE(r.header(), QByteArray(256, '\0'));
    }
};

QTEST_GUILESS_MAIN(TestRedboxLogFile)
#include "tst_redboxlogfile.moc"
