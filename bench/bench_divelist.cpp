// The dive list on 10,000 and on 100,000 dives (ten per log): fillFromDatabase
// against a plain SELECT of the same Dives and Redbox rows with every value
// read, then one sort by each of the nine columns against the floor of the
// same sort done the plainest fast way: an index sorted by keys read from
// the cells beforehand (numbers, or collation keys for the columns that
// compare by locale), with std::stable_sort as the list sorts its index.
// Floors and list are timed in turns, round after round; each keeps its
// best round.
//
// Counters: "ratio" is the worst column's sort over its floor, each column's
// own ratio is one more counter; "first_sort" the worst first sort of a
// column after the fill, which reads the keys, over the floor reading its
// keys from the cells and sorting. On 100,000 dives "growth" is the worst
// column's sort time over its time on 10,000 dives (n log n alone gives
// 12.5) and "floor_growth" the same of that column's floor (the caches hold
// less of the larger index), "tree_floor" the same sort done by a bare
// QTreeWidget whose items compare one integer each, the least the widget's
// own sort costs, over the index floor, "place_floor" what it costs to put the rows of a
// bare QTreeWidget in a given order with one take and one insert, over the
// index floor, and "place_batched" the same with the rows inserted in
// batches each read just before, as the list inserts them: the least the
// move costs, with the rows taken out in the order they lie in memory.
// "visible" is the worst column's sort with the list shown (offscreen) and a
// dive current, as a user has it, over the same floor; the repaint that
// follows on the event loop is printed beside it.
#include "benchgui.h"
#include "logview/divelist.h"
#include "logview/ui/divelogtreewidget.h"
#include "store/divestable.h"
#include "store/redboxtable.h"

#include <QApplication>
#include <QCollator>
#include <QCollatorSortKey>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int kDivesPerLog = 10;
constexpr int kRounds = 5;
// Rows per insertion of the batched placement, as the list inserts them.
constexpr int kPlaceBatch = 512;

// A database of `dives` dives, made once per size.
QString database(int dives)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto &dir = dirs[dives];
    if (dir)
        return dir->filePath(QStringLiteral("dorvanik.db"));
    dir = std::make_unique<QTemporaryDir>();
    const QString path = dir->filePath(QStringLiteral("dorvanik.db"));
    {
        RedboxTable redbox(path, QStringLiteral("benchFill"));
        redbox.create(5);
        DivesTable table(redbox);
        table.create(redbox.referenceText());
        redbox.transaction();
        quint32 seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        for (int l = 0; l < dives / kDivesPerLog; ++l) {
            RedboxRecord r;
            r.rType = 1 + int(next() % 4);
            r.sn = r.rType <= 2 ? QString::asprintf("%X", next() % 0x10000) : QString::number(next() % 2000000);
            r.fileName = QStringLiteral("rb%1.hvrb").arg(l);
            r.fileNamePath = QStringLiteral("/nowhere/") + r.fileName;
            r.fwVer = QString::asprintf("0x%08X", 0x100 + next() % 0x900);
            r.sysRTC = QDateTime::fromSecsSinceEpoch(1500000000 + qint64(l) * 86400, Qt::UTC);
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
                table.insert(v);
            }
        }
        redbox.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("benchFill"));
    return path;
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

// Each row's key for one column, read from its cell before any sort. The
// log label keeps what its rule looks at: the kind's rank among the kinds
// in locale order, the serial in its base, the dive number, and the whole
// text's collation key for rows of different kinds.
struct PlainKeys
{
    std::vector<qint64> whole;
    std::vector<float> real;
    std::vector<QCollatorSortKey> text;
    std::vector<int> kind;
    std::vector<quint32> serial, index;
};

PlainKeys plainKeys(const QStringList &cells, int column)
{
    using namespace divelist;
    PlainKeys k;
    const QCollator collator;
    switch (column) {
    case ColumnNum:
    case ColumnEvents:
        for (const QString &c : cells)
            k.whole.push_back(c.toInt());
        break;
    case ColumnDuration:
        for (const QString &c : cells) {
            const QStringList p = c.split(QLatin1Char(':'));
            qint64 s = 0;
            for (const QString &x : p)
                s = s * 60 + x.toInt();
            k.whole.push_back(s);
        }
        break;
    case ColumnMaxDepth:
    case ColumnCeiling:
        for (const QString &c : cells)
            k.real.push_back(c.toFloat());
        break;
    case ColumnFw:
        for (const QString &c : cells)
            k.whole.push_back(qint64(c.section(QLatin1Char('.'), 0, 0).toUInt(nullptr, 16)) << 32
                              | c.section(QLatin1Char('.'), 1, 1).toUInt(nullptr, 16));
        break;
    case ColumnSnIdx: {
        QStringList kinds;
        for (const QString &c : cells) {
            // "<kind>-<serial> : <index>", the "d" variants with their family.
            QString kind = c.section(QLatin1Char('-'), 0, 0);
            if (kind.endsWith(QLatin1Char('d')))
                kind.chop(1);
            kinds << kind;
            const QString serial = c.section(QLatin1Char('-'), 1).section(QLatin1Char(' '), 0, 0);
            k.serial.push_back(serial.toUInt(nullptr, kind.startsWith(QLatin1String("ZVK")) ? 16 : 10));
            k.index.push_back(c.section(QLatin1String(" : "), 1).toUInt());
            k.text.push_back(collator.sortKey(c));
        }
        QStringList distinct = kinds;
        distinct.removeDuplicates();
        std::sort(distinct.begin(), distinct.end(),
                  [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
        for (const QString &kind : qAsConst(kinds))
            k.kind.push_back(distinct.indexOf(kind));
        break;
    }
    default:
        for (const QString &c : cells)
            k.text.push_back(collator.sortKey(c));
        break;
    }
    return k;
}

std::vector<int> floorSort(const PlainKeys &k, int column, int n)
{
    using namespace divelist;
    std::vector<int> idx(static_cast<size_t>(n));
    std::iota(idx.begin(), idx.end(), 0);
    switch (column) {
    case ColumnNum:
    case ColumnEvents:
    case ColumnDuration:
    case ColumnFw:
        std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return k.whole[a] < k.whole[b]; });
        break;
    case ColumnMaxDepth:
    case ColumnCeiling:
        std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return k.real[a] < k.real[b]; });
        break;
    case ColumnSnIdx:
        std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
            if (k.kind[a] != k.kind[b])
                return k.text[a].compare(k.text[b]) < 0;
            if (k.serial[a] != k.serial[b])
                return k.serial[a] < k.serial[b];
            return k.index[a] < k.index[b];
        });
        break;
    default:
        std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return k.text[a].compare(k.text[b]) < 0; });
        break;
    }
    return idx;
}

// An item of the bare widget: ready keys, compared without a cast; column
// 0 sorts by the key, column 1 back into the order of the fill.
struct KeyItem : QTreeWidgetItem
{
    qint64 key = 0;
    int position = 0;
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const auto &o = static_cast<const KeyItem &>(other);
        return treeWidget()->sortColumn() == 0 ? key < o.key : position < o.position;
    }
};

struct Figures
{
    double floor[divelist::ColumnCount];
    double sort[divelist::ColumnCount];
    double shown[divelist::ColumnCount];
    double firstFloor[divelist::ColumnCount];
    double firstSort[divelist::ColumnCount];
};
std::map<int, Figures> g_figures;

void BM_DiveList(benchmark::State &state)
{
    const int dives = int(state.range(0));
    const QString path = database(dives);
    DivelogTreeWidget tree;
    tree.resize(1200, 600);
    double selectBest = 1e9, fillBest = 1e9, bareBest = 1e9, bareFloorBest = 1e9, placeBest = 1e9,
           placeBatchedBest = 1e9;
    Figures f;
    std::fill(std::begin(f.floor), std::end(f.floor), 1e9);
    std::fill(std::begin(f.sort), std::end(f.sort), 1e9);
    std::fill(std::begin(f.shown), std::end(f.shown), 1e9);
    double repaintBest = 1e9;
    int rows = 0;
    bool sameOrder = true;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            selectBest = std::min(selectBest, timeOf([&] { selectFloor(path); }));
            fillBest = std::min(fillBest, timeOf([&] { rows = tree.fillFromDatabase(path); }));
        }
        // Sorts of one fill, round after round: the first sort by a column
        // reads its keys from the texts (timed against the floor that reads
        // its keys too), later ones sort by the keys the list kept.
        for (int r = 0; r < kRounds; ++r) {
            for (int c = divelist::ColumnCount - 1; c >= 0; --c) {
                // The floor sorts the rows as they stand before the list's sort.
                QStringList cells;
                for (int i = 0; i < rows; ++i)
                    cells << tree.topLevelItem(i)->text(c);
                PlainKeys keys;
                const double read = timeOf([&] { keys = plainKeys(cells, c); });
                std::vector<int> order;
                const double floorSec = timeOf([&] { order = floorSort(keys, c, rows); });
                const double sortSec = timeOf([&] { tree.sortItems(c, Qt::AscendingOrder); });
                if (r == 0) {
                    f.firstFloor[c] = read + floorSec;
                    f.firstSort[c] = sortSec;
                } else {
                    f.floor[c] = std::min(f.floor[c], floorSec);
                    f.sort[c] = std::min(f.sort[c], sortSec);
                }
                for (int i = 0; i < rows && sameOrder; ++i)
                    sameOrder = tree.topLevelItem(i)->text(c) == cells.at(order[size_t(i)]);
            }
        }
        // The same sorts with the list on screen and a dive open in it.
        tree.show();
        QApplication::processEvents();
        tree.setCurrentItem(tree.topLevelItem(rows / 2));
        QApplication::processEvents();
        for (int r = 0; r < kRounds; ++r) {
            for (int c = divelist::ColumnCount - 1; c >= 0; --c) {
                f.shown[c] = std::min(f.shown[c], timeOf([&] { tree.sortItems(c, Qt::AscendingOrder); }));
                repaintBest = std::min(repaintBest, timeOf([&] { QApplication::processEvents(); }));
            }
        }
        tree.hide();
        // The bare widget sorting the same rows by their "Events" number from
        // the order of the fill, as the list's first sort does.
        QTreeWidget bare;
        QList<QTreeWidgetItem *> items;
        std::vector<qint64> plain;
        // Every item before any text, as the list makes its rows.
        for (int i = 0; i < rows; ++i)
            items << new KeyItem;
        for (int i = 0; i < rows; ++i) {
            auto *item = static_cast<KeyItem *>(items.at(i));
            item->position = i;
            item->key = tree.topLevelItem(i)->text(divelist::ColumnEvents).toLongLong();
            plain.push_back(item->key);
            for (int c = 0; c < divelist::ColumnCount; ++c)
                item->setText(c, tree.topLevelItem(i)->text(c));
        }
        bare.setColumnCount(divelist::ColumnCount);
        bare.addTopLevelItems(items);
        for (int r = 0; r < kRounds; ++r) {
            bare.sortItems(1, Qt::AscendingOrder);
            std::vector<int> idx(plain.size());
            std::iota(idx.begin(), idx.end(), 0);
            bareFloorBest = std::min(bareFloorBest, timeOf([&] {
                std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return plain[a] < plain[b]; });
            }));
            bareBest = std::min(bareBest, timeOf([&] { bare.sortItems(0, Qt::AscendingOrder); }));
            // The same rows taken out of the bare widget and put back in the
            // key order, as the list places its rows after sorting.
            bare.sortItems(1, Qt::AscendingOrder);
            QList<QTreeWidgetItem *> ordered;
            ordered.reserve(int(idx.size()));
            for (int i : idx)
                ordered.append(bare.topLevelItem(i));
            placeBest = std::min(placeBest, timeOf([&] {
                bare.invisibleRootItem()->takeChildren();
                bare.addTopLevelItems(ordered);
            }));
            // Again, inserted in batches each read just before, as the list
            // inserts them.
            bare.sortItems(1, Qt::AscendingOrder);
            placeBatchedBest = std::min(placeBatchedBest, timeOf([&] {
                bare.invisibleRootItem()->takeChildren();
                for (int from = 0; from < ordered.size(); from += kPlaceBatch) {
                    const int count = std::min(kPlaceBatch, ordered.size() - from);
                    for (int i = from; i < from + count; ++i)
                        (void)ordered.at(i)->childIndicatorPolicy();
                    bare.insertTopLevelItems(from, ordered.mid(from, count));
                }
            }));
        }
    }
    if (!sameOrder)
        state.SkipWithError("the floor's order differs from the list's");
    g_figures[dives] = f;
    double worst = 0;
    const QStringList labels = divelist::headerLabels();
    std::fprintf(stderr, "%d dives: fillFromDatabase %.2fx the SELECT floor (%.1f ms vs %.1f ms)\n", rows,
                 fillBest / selectBest, fillBest * 1e3, selectBest * 1e3);
    double worstFirst = 0, worstShown = 0;
    for (int c = 0; c < divelist::ColumnCount; ++c) {
        const double ratio = f.sort[c] / f.floor[c];
        worstShown = std::max(worstShown, f.shown[c] / f.floor[c]);
        const double first = f.firstSort[c] / f.firstFloor[c];
        worst = std::max(worst, ratio);
        worstFirst = std::max(worstFirst, first);
        state.counters[labels.at(c).toStdString()] = ratio;
        std::fprintf(stderr,
                     "  sort by %-8s: %.2fx the sorted cached keys (%.1f ms vs %.1f ms); "
                     "first sort %.2fx keys read and sorted (%.1f ms vs %.1f ms); shown %.2fx (%.1f ms)\n",
                     qPrintable(labels.at(c)), ratio, f.sort[c] * 1e3, f.floor[c] * 1e3, first,
                     f.firstSort[c] * 1e3, f.firstFloor[c] * 1e3, f.shown[c] / f.floor[c], f.shown[c] * 1e3);
    }
    std::fprintf(stderr, "  shown: worst sort %.2fx its floor; the repaint after a sort %.1f ms at best\n", worstShown,
                 repaintBest * 1e3);
    state.counters["visible"] = worstShown;
    state.counters["first_sort"] = worstFirst;
    state.counters["rows"] = rows;
    state.counters["fill"] = fillBest / selectBest;
    state.counters["ratio"] = worst;
    state.counters["tree_floor"] = bareBest / bareFloorBest;
    state.counters["place_floor"] = placeBest / bareFloorBest;
    state.counters["place_batched"] = placeBatchedBest / bareFloorBest;
    std::fprintf(stderr, "  bare QTreeWidget on one integer key: %.1f ms, %.2fx its index floor\n", bareBest * 1e3,
                 bareBest / bareFloorBest);
    std::fprintf(stderr, "  its rows taken out and put back in order: %.1f ms, %.2fx the index floor (%.1f ms)\n",
                 placeBest * 1e3, placeBest / bareFloorBest, bareFloorBest * 1e3);
    std::fprintf(stderr, "  the same, put back in batches read just before: %.1f ms, %.2fx the index floor\n",
                 placeBatchedBest * 1e3, placeBatchedBest / bareFloorBest);
    const auto small = g_figures.find(dives / 10);
    if (small != g_figures.end()) {
        double growth = 0, floorGrowth = 0;
        for (int c = 0; c < divelist::ColumnCount; ++c) {
            const double g = f.sort[c] / small->second.sort[c];
            if (g > growth) {
                growth = g;
                floorGrowth = f.floor[c] / small->second.floor[c];
            }
        }
        state.counters["growth"] = growth;
        state.counters["floor_growth"] = floorGrowth;
        std::fprintf(stderr, "  worst growth from %d to %d dives: x%.1f, its floor's x%.1f (n log n: x12.5)\n",
                     dives / 10, dives, growth, floorGrowth);
    }
}
BENCHMARK(BM_DiveList)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
