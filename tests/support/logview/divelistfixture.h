#pragma once
// A dive folder and its database as the folder scan leaves them, then edited
// with the sqlite3 command line into the rows a dive list must cope with: a
// duplicate file, a hidden dive, a dive whose Redbox row is gone and three
// kinds of firmware word.
#include "store/dbscanfilefoldertask.h"
#include "support/store/logfixtures.h"
#include "support/store/sqlite3cli.h"
#include "support/waits.h"

#include <QDir>
#include <QString>

namespace divelistfixture {

using logfixtures::ev;
using logfixtures::fev;

// A backpack log: serial, firmware, clock, then dives of the given depths.
inline QVector<EventRecord> backpackLog(quint32 serial, const QVector<float> &depths)
{
    QVector<EventRecord> e{ev(0, 0x0100, 12), ev(0, 0x5002, serial), ev(0, 0x5001, 0x0312),
                           ev(5000, 0x01E8, 700000000)};
    qint32 t = 60000;
    for (float d : depths) {
        e << ev(t, 0x01BB, 0) << fev(t + 10000, 0x0129, d) << fev(t + 20000, 0x014F, d / 4) << ev(t + 600000, 0x01BB, 1);
        t += 1200000;
    }
    e << fev(t, 0x0129, 0.f);
    return e;
}

// A Q44 log with two numbered dives.
inline QVector<EventRecord> q44Log()
{
    return {ev(0, 0x8000, 1),        ev(0, 0x0100, 42),       ev(100, 0x8050, 1715004),
            ev(100, 0x8001, 0x5A0),  ev(3000, 0x800D, 800000000), ev(60000, 0x8000, 10),
            ev(60000, 0x0100, 7),    fev(70000, 0x8008, 30.2f), ev(180000, 0x8000, 11),
            ev(300000, 0x8000, 10),  ev(300000, 0x0100, 9),   fev(301000, 0x8008, 8.0f),
            ev(360000, 0x0129, 0)};
}

// Writes the four logs into folder; true when all were written.
inline bool writeLogs(const QString &folder)
{
    const QDir dir(folder);
    return logfixtures::writeEvg3Log(dir.filePath(QStringLiteral("rb00001A2B_12_1.hvrb")),
                                     backpackLog(0x1A2B, {12.3f, 31.2f, 5.f}))
               == 0
        && logfixtures::writeEvg3Log(dir.filePath(QStringLiteral("q44-1715004_42.hvrb")), q44Log()) == 0
        && logfixtures::writeEvg3Log(dir.filePath(QStringLiteral("rb0000009F_3_1.hvrb")),
                                     backpackLog(0x9F, {18.f}))
               == 0
        && logfixtures::writeEvg3Log(dir.filePath(QStringLiteral("rb00000ABC_4_1.hvrb")),
                                     backpackLog(0xABC, {9.f, 7.f}))
               == 0;
}

// Indexes folder into db with the program's own scan.
inline bool scan(const QString &folder, const QString &db)
{
    DbScanFileFolderTask task(folder, db);
    return testsupport::startAndWait(&task, &DbScanFileFolderTask::sigScanDone, [&] { task.startScan(); }, 30000);
}

// The edits the dive list must read past.
inline void editRows(const QString &db)
{
    storetest::sql3(db, QStringLiteral(
        "UPDATE Redbox SET fwVer = '0x00000312' WHERE fileName = 'rb00001A2B_12_1.hvrb';"
        "UPDATE Redbox SET fwVer = '0x000005A0' WHERE fileName = 'q44-1715004_42.hvrb';"
        "UPDATE Redbox SET fwVer = '' WHERE fileName = 'rb0000009F_3_1.hvrb';"
        "UPDATE Redbox SET DUP = 1 WHERE fileName = 'rb00000ABC_4_1.hvrb';"
        "UPDATE Dives SET uHide = 1 WHERE fkDiveItem = (SELECT min(fkDiveItem) FROM Dives "
        "  WHERE fkRedboxItem = (SELECT fkRedbox FROM Redbox WHERE fileName = 'rb00001A2B_12_1.hvrb') AND maxDepth > 30);"
        "PRAGMA foreign_keys = OFF;"
        "INSERT INTO Dives (diveNumber, fkRedboxItem, idxStart, idxEnd, uHide, sysRTC, duration, maxDepth, "
        "  maxCeiling, diveMode) VALUES (77, 999, 3, 9, 0, '2021.01.02T03:04:05Z', 125.5, 12.5, 2.0, -1);"));
}

// Keys of the dives a list must show, in the order it must show them.
inline QString shownKeys(const QString &db)
{
    return storetest::sql3(db, QStringLiteral(
        "SELECT d.fkDiveItem FROM Dives d LEFT JOIN Redbox r ON r.fkRedbox = d.fkRedboxItem "
        "WHERE coalesce(r.DUP, 0) = 0 AND d.uHide = 0 ORDER BY d.rowid;"));
}

} // namespace divelistfixture
