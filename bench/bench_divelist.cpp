// The dive list on 10,000 dives of 1,000 logs: fillFromDatabase, then one
// sort by each of the nine columns, each against the floor of a plain SELECT
// of the same Dives and Redbox rows with every value read, in the same run.
#include "benchgui.h"
#include "logview/ui/divelogtreewidget.h"
#include "store/divestable.h"
#include "store/redboxtable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kLogs = 1000;
constexpr int kDivesPerLog = 10;
constexpr int kRounds = 5;

struct Db
{
    QTemporaryDir dir;
    QString path;
};

Db &db()
{
    static Db d;
    if (!d.path.isEmpty())
        return d;
    d.path = d.dir.filePath(QStringLiteral("dorvanik.db"));
    {
        RedboxTable redbox(d.path, QStringLiteral("benchFill"));
        redbox.create(5);
        DivesTable dives(redbox);
        dives.create(redbox.referenceText());
        redbox.transaction();
        quint32 seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        for (int l = 0; l < kLogs; ++l) {
            RedboxRecord r;
            r.rType = 1 + int(next() % 4);
            r.sn = r.rType <= 2 ? QString::asprintf("%X", next() % 0x10000) : QString::number(next() % 2000000);
            r.fileName = QStringLiteral("rb%1.hvrb").arg(l);
            r.fileNamePath = QStringLiteral("/nowhere/") + r.fileName;
            r.fwVer = QString::asprintf("0x%08X", 0x100 + next() % 0x900);
            r.sysRTC = QDateTime::fromSecsSinceEpoch(1500000000 + l * 86400, Qt::UTC);
            int key = 0;
            redbox.insert(r, &key);
            for (int i = 0; i < kDivesPerLog; ++i) {
                DiveRecord v;
                v.fkRedboxItem = key;
                v.diveNumber = i + 1;
                v.idxStart = i * 1000;
                v.idxEnd = i * 1000 + int(next() % 5000);
                v.sysRTC = r.sysRTC.addSecs(i * 3600 + int(next() % 3000));
                v.duration = (next() % 20000) / 100.0;
                v.maxDepth = (next() % 8000) / 100.0;
                v.maxCeiling = (next() % 2000) / 100.0;
                v.diveMode = int(next() % 7) - 1;
                dives.insert(v);
            }
        }
        redbox.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("benchFill"));
    return d;
}

double timeOf(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() * 1e-9;
}

// The plainest read of the same rows: every value of every row.
void selectFloor(const QString &path)
{
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("benchFloor"));
        c.setDatabaseName(path);
        c.open();
        for (const char *sql : {"SELECT * FROM Dives", "SELECT * FROM Redbox"}) {
            QSqlQuery q(c);
            q.setForwardOnly(true);
            q.exec(QString::fromLatin1(sql));
            const int n = q.record().count();
            while (q.next())
                for (int i = 0; i < n; ++i)
                    benchmark::DoNotOptimize(q.value(i));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("benchFloor"));
}

void BM_DiveListVsSelect(benchmark::State &state)
{
    const QString path = db().path;
    DivelogTreeWidget tree;
    tree.resize(1200, 600);
    double floorBest = 1e9, fillBest = 1e9;
    double sortBest[divelist::ColumnCount];
    std::fill(std::begin(sortBest), std::end(sortBest), 1e9);
    int rows = 0;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            floorBest = std::min(floorBest, timeOf([&] { selectFloor(path); }));
            fillBest = std::min(fillBest, timeOf([&] { rows = tree.fillFromDatabase(path); }));
            for (int c = divelist::ColumnCount - 1; c >= 0; --c)
                sortBest[c] = std::min(sortBest[c], timeOf([&] { tree.sortItems(c, Qt::AscendingOrder); }));
        }
    }
    state.counters["rows"] = rows;
    state.counters["fill"] = fillBest / floorBest;
    std::fprintf(stderr, "fillFromDatabase %d dives: %.2fx the SELECT floor (%.1f ms vs %.1f ms)\n", rows,
                 fillBest / floorBest, fillBest * 1e3, floorBest * 1e3);
    const QStringList labels = divelist::headerLabels();
    for (int c = 0; c < divelist::ColumnCount; ++c) {
        state.counters[labels.at(c).toStdString()] = sortBest[c] / floorBest;
        std::fprintf(stderr, "  sort by %-8s: %.2fx (%.1f ms)\n", qPrintable(labels.at(c)), sortBest[c] / floorBest,
                     sortBest[c] * 1e3);
    }
}
BENCHMARK(BM_DiveListVsSelect)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
