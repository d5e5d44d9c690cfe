#include "store/indexcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// SQLite's primary result codes that mean the file itself is bad; the driver
// reports extended codes, whose low byte is the primary one.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;

// A check line is quoted to the user; a page of them is not.
constexpr int MaxQuotedLine = 200;

int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xFF) : -1;
}

IndexCheck::Verdict verdictOfError(const QSqlError &error)
{
    switch (primaryCode(error)) {
    case SqliteNotADatabase:
        return {IndexCheck::State::Damaged,
                QStringLiteral("it is not a database file any more (its header is damaged)")};
    case SqliteCorrupt:
        return {IndexCheck::State::Damaged,
                QStringLiteral("SQLite finds it malformed (pages of it are damaged or cut off)")};
    default:
        // Locked, out of memory, unreadable for now: nothing says the file is
        // bad, and a file set aside for that would take the upload state with it.
        return {IndexCheck::State::Unknown, QString()};
    }
}

bool pathTaken(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

IndexCheck::Verdict runCheck(QSqlDatabase &db)
{
    if (!db.open())
        return verdictOfError(db.lastError());
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA quick_check;")))
        return verdictOfError(q.lastError());
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString();
    // The check may stop with an error on the damage it has just reported.
    const QSqlError error = q.lastError();
    if (!error.isValid() && rows == QStringList{QStringLiteral("ok")})
        return {IndexCheck::State::Whole, QString()};
    // SQLite may put all its findings into one row, under a heading that
    // names the schema.
    QStringList findings;
    for (const QString &row : qAsConst(rows))
        for (const QString &line : row.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(QLatin1String("*** ")) && line != QLatin1String("ok"))
                findings << line.simplified();
    if (findings.isEmpty())
        return verdictOfError(error);
    QString first = findings.first();
    if (first.size() > MaxQuotedLine)
        first = first.left(MaxQuotedLine) + QStringLiteral("...");
    QString what = QStringLiteral("SQLite's check of it failed (\"%1\"").arg(first);
    if (findings.size() > 1)
        what += QStringLiteral(" and %1 more findings").arg(findings.size() - 1);
    return {IndexCheck::State::Damaged, what + QLatin1Char(')')};
}

} // namespace

IndexCheck::Verdict IndexCheck::check(const QString &databaseFile, const QString &connectionName)
{
    const QFileInfo file(databaseFile);
    if (!file.exists() || (file.isFile() && file.size() == 0))
        return {State::Whole, QString()};
    Verdict verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(databaseFile);
        verdict = runCheck(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return verdict;
}

QStringList IndexCheck::sideFileSuffixes()
{
    return {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
}

IndexCheck::Kept IndexCheck::setAside(const QString &databaseFile, const QDateTime &now)
{
    const QFileInfo file(databaseFile);
    const QDir dir = file.absoluteDir();
    const QString extension = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    const QString stem =
        file.completeBaseName() + QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QStringList sides = sideFileSuffixes();

    // The first name of which neither the file nor a side file exists: an
    // earlier kept copy, of this start or another, is never written over.
    QString kept;
    for (int n = 1; n <= 999 && kept.isEmpty(); ++n) {
        const QString candidate =
            dir.filePath(stem + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + extension);
        bool taken = pathTaken(candidate);
        for (const QString &side : sides)
            taken = taken || pathTaken(candidate + side);
        if (!taken)
            kept = candidate;
    }
    if (kept.isEmpty())
        return {false, QString(),
                QStringLiteral("no free name for it in %1").arg(QDir::toNativeSeparators(dir.path()))};

    // The side files go first: should the program end between the renames,
    // the damaged file is still in its place, found again at the next start,
    // and no journal of it is ever left beside a new file.
    for (const QString &side : sides) {
        QFile f(databaseFile + side);
        if (!pathTaken(f.fileName()))
            continue;
        if (!f.rename(kept + side))
            return {false, QString(),
                    QStringLiteral("%1 could not be renamed: %2")
                        .arg(QDir::toNativeSeparators(databaseFile + side), f.errorString())};
    }
    QFile f(databaseFile);
    if (!f.rename(kept))
        return {false, QString(),
                QStringLiteral("it could not be renamed to %1: %2")
                    .arg(QDir::toNativeSeparators(kept), f.errorString())};
    return {true, kept, QString()};
}
