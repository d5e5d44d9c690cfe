// The dive list: cell texts, the column order rules, the cached sort keys
// against the plain rules, and a fill from a database the folder scan made
// and the sqlite3 tool edited.
#include "logview/divelist.h"
#include "logview/ui/divelogtreewidget.h"
#include "support/logview/divelistfixture.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

using namespace divelist;

Q_DECLARE_METATYPE(std::vector<qint64>)
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

// Texts for each column with the ties and awkward values of a real list.
const QStringList kPools[ColumnCount] = {
    {"1", "2", "10", "20"},
    {"ZVK-9F : 12", "ZVKd-1A2B : 3", "ZVK-1A2B : 7", "Q44-99 : 5", "Q44d-120 : 2", "Unknown- : 4", "TORNIB-3 : 1"},
    {"OC", "--", "CCR-Q44", "CCR-KAVRI", "FreeDive"},
    {"2019-05-01 10:00:00", "2019-12-01 09:00:00", "2021-01-02 03:04:05", ""},
    {"59:59", "1:00:00", "0:00", "9:30", "10:05"},
    {"9", "10", "0", "-3", "45"},
    {"0", "2", "7"},
    {"3.9", "3.10", "10.1", "9.99", "0.0", "3.9"},
    {"0", "5", "12", "-5"}};

// Adds rows of pool texts, each with its own key from firstKey on.
void addPoolRows(QTreeWidget &tree, int count, quint32 seed, int firstKey)
{
    for (int i = 0; i < count; ++i) {
        auto *item = new FileListWidgetItem(&tree);
        for (int c = 0; c < ColumnCount; ++c) {
            seed = seed * 1103515245u + 12345u;
            item->setText(c, kPools[c].at(int((seed >> 16) % quint32(kPools[c].size()))));
        }
        item->setData(0, Qt::UserRole, firstKey + i);
    }
}

// What each row shows, top to bottom: the key, then the texts.
QList<QStringList> shownRows(const QTreeWidget &tree)
{
    QList<QStringList> out;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = tree.topLevelItem(i);
        QStringList shown{item->data(0, Qt::UserRole).toString()};
        for (int c = 0; c < ColumnCount; ++c)
            shown << item->text(c);
        out << shown;
    }
    return out;
}

} // namespace

class TestDivelist : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void texts_data();
    void texts();
    void order_data();
    void order();
    void cachedKeysFollowEdits();
    void rtcTextAsTheTableReadsIt();
    void fillFromDatabase();
    void emptyOrMissingDatabase();
    void orderIsStrictAndTransitive();
    void sortMatchesTheTextRule();
    void headerClicksKeepWhatTheUserHas();
    void sortsShowWhatTheWidgetsOwnSortShows_data();
    void sortsShowWhatTheWidgetsOwnSortShows();
    void editsAfterASortFollowTheirDive();
    void rowsKeepTheirDivesWhateverFollowsASort_data();
    void rowsKeepTheirDivesWhateverFollowsASort();
    void keyOrderIsTheStableSortsOrder_data();
    void keyOrderIsTheStableSortsOrder();

private:
    QTemporaryDir m_dir;
    QString m_db;
};

void TestDivelist::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString folder = m_dir.filePath(QStringLiteral("dive"));
    QVERIFY(QDir().mkpath(folder));
    m_db = m_dir.filePath(QStringLiteral("dorvanik.db"));
    QVERIFY(divelistfixture::writeLogs(folder));
    QVERIFY(divelistfixture::scan(folder, m_db));
    divelistfixture::editRows(m_db);
    // The hidden dive is one the scan indexed, in a file that is no duplicate:
    // only the hiding itself keeps it out of the list.
    QCOMPARE(storetest::sql3(m_db, QStringLiteral("SELECT count(*) FROM Dives d JOIN Redbox r ON r.fkRedbox = "
                                                  "d.fkRedboxItem WHERE d.uHide = 1 AND r.DUP = 0;")),
             QStringLiteral("1"));
}

void TestDivelist::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("59.99 min") << durationText(59.99) << "59:59";
    QTest::newRow("59.995 min") << durationText(59.995) << "1:00:00";
    QTest::newRow("0 min") << durationText(0) << "0:00";
    QTest::newRow("125.5 min") << durationText(125.5) << "2:05:30";
    QTest::newRow("NaN min") << durationText(nan) << "0:00";
    QTest::newRow("huge min") << durationText(1e300) << "596523:14:07";
    QTest::newRow("depth 12.5") << QString::number(nearestInt(12.5)) << "13";
    QTest::newRow("depth 12.49") << QString::number(nearestInt(12.49)) << "12";
    QTest::newRow("depth -2.5") << QString::number(nearestInt(-2.5)) << "-2";
    QTest::newRow("depth NaN") << QString::number(nearestInt(nan)) << "0";
    QTest::newRow("depth -1e300") << QString::number(nearestInt(-1e300)) << "-2147483648";
    QTest::newRow("fw 312") << firmwareText(QStringLiteral("0x00000312")) << "3.12";
    QTest::newRow("fw 5A0") << firmwareText(QStringLiteral("0x000005A0")) << "5.0";
    QTest::newRow("fw 10A") << firmwareText(QStringLiteral("0x0000010A")) << "1.0";
    QTest::newRow("fw empty") << firmwareText(QString()) << "0.0";
    QTest::newRow("kind 1") << logKindLabel(1, QStringLiteral("1A2B"), 7) << "ZVK-1A2B : 7";
    QTest::newRow("kind 4") << logKindLabel(4, QStringLiteral("12"), 0) << "Q44d-12 : 0";
    QTest::newRow("kind 5") << logKindLabel(5, QStringLiteral("3"), 1) << "TORNIB-3 : 1";
    QTest::newRow("kind 0") << logKindLabel(0, QString(), 3) << "Unknown- : 3";
    QTest::newRow("kind 6") << logKindLabel(6, QStringLiteral("9"), -1) << "Unknown-9 : -1";
    QTest::newRow("kind -1") << logKindLabel(-1, QStringLiteral("9"), 2) << "Unknown-9 : 2";
    QTest::newRow("mode 0") << diveModeName(0) << "OC";
    QTest::newRow("mode 1") << diveModeName(1) << "CCR-Q44";
    QTest::newRow("mode 5") << diveModeName(5) << "FreeDive";
    QTest::newRow("mode 6") << diveModeName(6) << "--";
    QTest::newRow("mode -1") << diveModeName(-1) << "--";
    QTest::newRow("widget duration") << DivelogTreeWidget::durationText(59.99) << "59:59";
    QTest::newRow("header") << headerLabels().join(QLatin1Char('|'))
                            << "Num|SN:idx|Mode|RTC|Duration|MaxDepth|Ceiling|FW|Events";
}

void TestDivelist::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestDivelist::order_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("aBeforeB");
    QTest::addColumn<bool>("bBeforeA");
    QTest::newRow("num 9 < 10") << 0 << "9" << "10" << true << false;
    QTest::newRow("hex serials") << 1 << "ZVK-9F : 12" << "ZVK-1A2B : 7" << true << false;
    QTest::newRow("d variant joins family") << 1 << "ZVKd-1A2B : 3" << "ZVK-1A2B : 7" << true << false;
    QTest::newRow("decimal serials") << 1 << "Q44-99 : 5" << "Q44-120 : 2" << true << false;
    QTest::newRow("kinds by text") << 1 << "Q44-1 : 1" << "ZVK-1 : 1" << true << false;
    QTest::newRow("empty serial") << 1 << "Unknown- : 4" << "Unknown-5 : 1" << true << false;
    QTest::newRow("same label") << 1 << "ZVK-1A2B : 7" << "ZVKd-1A2B : 7" << false << false;
    QTest::newRow("mode text") << 2 << "CCR-KAVRI" << "OC" << true << false;
    QTest::newRow("rtc text") << 3 << "2019-05-01 10:00:00" << "2019-12-01 09:00:00" << true << false;
    QTest::newRow("hour boundary") << 4 << "59:59" << "1:00:00" << true << false;
    QTest::newRow("minutes") << 4 << "9:30" << "10:05" << true << false;
    QTest::newRow("depth 9 < 10") << 5 << "9" << "10" << true << false;
    QTest::newRow("depth not a number") << 5 << "abc" << "1" << true << false;
    QTest::newRow("ceiling") << 6 << "-2" << "0" << true << false;
    QTest::newRow("fw 3.9 < 3.10") << 7 << "3.9" << "3.10" << true << false;
    QTest::newRow("fw 9.99 < 10.1") << 7 << "9.99" << "10.1" << true << false;
    QTest::newRow("fw 2.99 < 3.0") << 7 << "2.99" << "3.0" << true << false;
    QTest::newRow("fw equal") << 7 << "3.5" << "3.5" << false << false;
    QTest::newRow("events equal") << 8 << "5" << "5" << false << false;
    QTest::newRow("events") << 8 << "7" << "12" << true << false;
}

void TestDivelist::order()
{
    QFETCH(int, column);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, aBeforeB);
    QFETCH(bool, bBeforeA);
    QCOMPARE(textLess(column, a, b), aBeforeB);
    QCOMPARE(textLess(column, b, a), bBeforeA);
    QCOMPARE(keyLess(column, sortKey(column, a), sortKey(column, b)), aBeforeB);
    QCOMPARE(keyLess(column, sortKey(column, b), sortKey(column, a)), bBeforeA);

    // The same through two rows of a real list sorted by that column: the
    // rows showing a and b after the sort.
    DivelogTreeWidget tree;
    auto *ia = new FileListWidgetItem(&tree);
    auto *ib = new FileListWidgetItem(&tree);
    ia->setText(column, a);
    ib->setText(column, b);
    ia->setData(0, Qt::UserRole, QStringLiteral("a"));
    ib->setData(0, Qt::UserRole, QStringLiteral("b"));
    tree.sortItems(column, Qt::AscendingOrder);
    const int rowA = tree.topLevelItem(0)->data(0, Qt::UserRole).toString() == QLatin1String("a") ? 0 : 1;
    QTreeWidgetItem *showsA = tree.topLevelItem(rowA);
    QTreeWidgetItem *showsB = tree.topLevelItem(1 - rowA);
    QCOMPARE(showsA->text(column), a);
    QCOMPARE(showsB->text(column), b);
    QCOMPARE(*showsA < *showsB, aBeforeB);
    QCOMPARE(*showsB < *showsA, bBeforeA);
    QCOMPARE(rowA, bBeforeA ? 1 : 0);
}

void TestDivelist::cachedKeysFollowEdits()
{
    DivelogTreeWidget tree;
    auto *a = new FileListWidgetItem(&tree);
    auto *b = new FileListWidgetItem(&tree);
    a->setData(0, Qt::UserRole, QStringLiteral("a"));
    b->setData(0, Qt::UserRole, QStringLiteral("b"));
    a->setText(4, QStringLiteral("1:00:00"));
    b->setText(4, QStringLiteral("59:59"));
    a->setText(7, QStringLiteral("3.10"));
    b->setText(7, QStringLiteral("3.9"));
    const auto first = [&tree] { return tree.topLevelItem(0)->data(0, Qt::UserRole).toString(); };
    const auto showing = [&tree](const QString &key) {
        return tree.topLevelItem(tree.topLevelItem(0)->data(0, Qt::UserRole).toString() == key ? 0 : 1);
    };
    tree.sortItems(4, Qt::AscendingOrder);
    QCOMPARE(first(), QStringLiteral("b"));
    // A changed text of the sorted column, and a sort by another column in
    // between, are both seen by the next sort.
    showing(QStringLiteral("a"))->setText(4, QStringLiteral("0:30"));
    tree.sortItems(4, Qt::AscendingOrder);
    QCOMPARE(first(), QStringLiteral("a"));
    tree.sortItems(7, Qt::AscendingOrder);
    QCOMPARE(first(), QStringLiteral("b"));
    tree.sortItems(4, Qt::DescendingOrder);
    QCOMPARE(first(), QStringLiteral("b"));
    QCOMPARE(showing(QStringLiteral("a"))->text(4), QStringLiteral("0:30"));
}

void TestDivelist::rtcTextAsTheTableReadsIt()
{
    const QStringList stored = {
        QStringLiteral("2022.03.07T20:27:35Z"), QStringLiteral("2022-03-07T20:27:35Z"),
        QStringLiteral("1999.12.31T23:59:59Z"), QStringLiteral("2024.02.29T00:00:00Z"),
        QStringLiteral("2023.02.29T00:00:00Z"), QStringLiteral("2022.13.07T20:27:35Z"),
        QStringLiteral("2022.03.07T24:00:00Z"), QStringLiteral("2022.03.07T20:60:00Z"),
        QStringLiteral("0999.03.07T20:27:35Z"), QStringLiteral("2022/03/07T20:27:35Z"),
        QStringLiteral("2022.03.07T20:27:35.123Z"), QStringLiteral("2022.03.07T20:27:35+02:00"),
        QStringLiteral("2022.03.07 20:27:35Z"), QStringLiteral("2022.0a.07T20:27:35Z"), QString(),
        QStringLiteral("garbage")};
    for (const QString &t : stored)
        QCOMPARE(rtcText(t), sqlstore::dateTimeFromText(t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    QCOMPARE(rtcText(stored.first()), QStringLiteral("2022-03-07 20:27:35"));
}

void TestDivelist::fillFromDatabase()
{
    DivelogTreeWidget tree;
    QSignalSpy current(&tree, &QTreeWidget::currentItemChanged);
    QSignalSpy selection(&tree, &QTreeWidget::itemSelectionChanged);
    const int count = tree.fillFromDatabase(m_db);
    QCOMPARE(current.count(), 0);
    QCOMPARE(selection.count(), 0);
    QCOMPARE(tree.currentItem(), nullptr);
    // Sorting is on: the list sorts itself on header clicks, the widget's
    // own sorting stays off so that it never sorts the rows again.
    QVERIFY(tree.header()->isSortIndicatorShown());
    QVERIFY(tree.header()->sectionsClickable());
    QVERIFY(!tree.isSortingEnabled());
    QCOMPARE(tree.sortColumn(), 0);
    QCOMPARE(tree.header()->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(tree.selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(tree.columnCount(), 9);
    QCOMPARE(tree.headerItem()->text(1), QStringLiteral("SN:idx"));

    const QStringList expected = divelistfixture::shownKeys(m_db).split(QLatin1Char('\n'));
    QCOMPARE(count, expected.size());
    QCOMPARE(tree.topLevelItemCount(), count);
    QStringList keys, nums;
    for (int i = 0; i < count; ++i) {
        keys << QString::number(tree.topLevelItem(i)->data(0, Qt::UserRole).toInt());
        nums << tree.topLevelItem(i)->text(0);
    }
    QCOMPARE(keys, expected);
    // Numbered without the gaps of the dives left out.
    QStringList want;
    for (int i = 1; i <= count; ++i)
        want << QString::number(i);
    QCOMPARE(nums, want);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("myDivesDB3")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("myRedboxDB3")));

    // Each row against the values sqlite3 reads from the same rows.
    const QStringList facts = storetest::sql3(m_db, QStringLiteral(
        "SELECT d.fkDiveItem, coalesce(r.sn, ''), d.diveNumber, d.diveMode, d.idxEnd - d.idxStart, "
        "coalesce(r.fwVer, '') FROM Dives d LEFT JOIN Redbox r ON r.fkRedbox = d.fkRedboxItem;"))
                                  .split(QLatin1Char('\n'));
    QHash<int, QStringList> byKey;
    for (const QString &line : facts) {
        const QStringList f = line.split(QLatin1Char('|'));
        byKey.insert(f.at(0).toInt(), f);
    }
    QSet<QString> fw;
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem *item = tree.topLevelItem(i);
        const QStringList f = byKey.value(item->data(0, Qt::UserRole).toInt());
        QVERIFY2(item->text(1).contains(QStringLiteral("-%1 : %2").arg(f.at(1), f.at(2))), qPrintable(item->text(1)));
        QCOMPARE(item->text(2), diveModeName(f.at(3).toInt()));
        QCOMPARE(item->text(8), f.at(4));
        fw << item->text(7);
    }
    QCOMPARE(fw, (QSet<QString>{QStringLiteral("3.12"), QStringLiteral("5.0"), QStringLiteral("0.0")}));

    // The dive without its Redbox row.
    QTreeWidgetItem *orphan = tree.topLevelItem(count - 1);
    const QStringList cells = {orphan->text(1), orphan->text(2), orphan->text(3), orphan->text(4),
                               orphan->text(5), orphan->text(6), orphan->text(7), orphan->text(8)};
    QCOMPARE(cells, (QStringList{QStringLiteral("Unknown- : 77"), QStringLiteral("--"),
                                 QStringLiteral("2021-01-02 03:04:05"), QStringLiteral("2:05:30"), QStringLiteral("13"),
                                 QStringLiteral("2"), QStringLiteral("0.0"), QStringLiteral("6")}));

    // Sorted by each column the rows stand in the column's order, and back
    // by "Num" in the order of the fill.
    for (int c = 0; c < ColumnCount; ++c) {
        tree.sortItems(c, Qt::AscendingOrder);
        for (int i = 1; i < count; ++i)
            QVERIFY2(!textLess(c, tree.topLevelItem(i)->text(c), tree.topLevelItem(i - 1)->text(c)),
                     qPrintable(QStringLiteral("column %1 row %2").arg(c).arg(i)));
    }
    tree.sortItems(0, Qt::AscendingOrder);
    for (int i = 0; i < count; ++i)
        QCOMPARE(QString::number(tree.topLevelItem(i)->data(0, Qt::UserRole).toInt()), expected.at(i));

    // A second fill replaces the rows and resets the sort to "Num".
    tree.sortItems(5, Qt::DescendingOrder);
    QCOMPARE(tree.fillFromDatabase(m_db), count);
    QCOMPARE(tree.topLevelItemCount(), count);
    QCOMPARE(tree.sortColumn(), 0);
    QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("1"));
}

void TestDivelist::emptyOrMissingDatabase()
{
    DivelogTreeWidget tree;
    QVERIFY(tree.fillFromDatabase(m_db) > 0);
    QCOMPARE(tree.fillFromDatabase(QString()), 0);
    QCOMPARE(tree.topLevelItemCount(), 0);
    QVERIFY(tree.fillFromDatabase(m_db) > 0);
    // A file without the tables reads as no dives, and its connections go.
    QCOMPARE(tree.fillFromDatabase(m_dir.filePath(QStringLiteral("none.db"))), 0);
    QCOMPARE(tree.topLevelItemCount(), 0);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("myDivesDB3")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("myRedboxDB3")));
}

void TestDivelist::orderIsStrictAndTransitive()
{
    // Every text of the fixture rows plus the awkward ones of each column.
    DivelogTreeWidget tree;
    tree.fillFromDatabase(m_db);
    const QStringList extra[ColumnCount] = {
        {QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("")},
        {QStringLiteral("ZVK-9F : 12"), QStringLiteral("ZVKd-1A2B : 3"), QStringLiteral("Q44-99 : 5"),
         QStringLiteral("Q44d-120 : 2"), QStringLiteral("Unknown- : 4"), QStringLiteral("TORNIB-3 : 1"),
         QStringLiteral("Unknown-5 : 1"), QStringLiteral("ZVK-1 : 1")},
        {QStringLiteral("OC"), QStringLiteral("--"), QStringLiteral("CCR-Q44"), QStringLiteral("FreeDive")},
        {QStringLiteral("2019-05-01 10:00:00"), QStringLiteral("2019-12-01 09:00:00"), QString()},
        {QStringLiteral("59:59"), QStringLiteral("1:00:00"), QStringLiteral("0:00"), QStringLiteral("9:30")},
        {QStringLiteral("abc"), QStringLiteral("-3"), QStringLiteral("10")},
        {QStringLiteral("0"), QStringLiteral("7")},
        {QStringLiteral("3.9"), QStringLiteral("3.10"), QStringLiteral("10.1"), QStringLiteral("9.99"),
         QStringLiteral("0.0")},
        {QStringLiteral("0"), QStringLiteral("-5"), QStringLiteral("100")},
    };
    // Numbers read fast when they are plain digits: these are not, or only
    // just, and must read as Qt reads them.
    const QStringList numbers = {
        QStringLiteral("007"),        QStringLiteral("-0"),          QStringLiteral("+5"),
        QStringLiteral(" 5"),         QStringLiteral("5 "),          QStringLiteral("1e3"),
        QStringLiteral("999999999"),  QStringLiteral("9999999999"),  QStringLiteral("2147483647"),
        QStringLiteral("-2147483648"), QStringLiteral("-"),          QStringLiteral("0x1A"),
        QStringLiteral("ffffffff"),   QStringLiteral("FFFFFFFFF"),   QStringLiteral("1A"),
        QStringLiteral("9999999"),    QStringLiteral("16777217"),    QStringLiteral("nan"),
        QStringLiteral("-1.5"),       QStringLiteral("\u0663")};
    const QStringList labels = {
        QStringLiteral("rd-1 : 2"),   QStringLiteral("d-r-3 : 1"),   QStringLiteral("a--b : 4"),
        QStringLiteral("x r-y : 2"),  QStringLiteral("Q44d--5 : 1"), QStringLiteral("ZVK-0x1A : 3"),
        QStringLiteral("ZVK-ffffffff : 9"), QStringLiteral("ZVK-FFFFFFFFF : 9"), QStringLiteral("KAVRI-1F:2:3"),
        QStringLiteral("Q44- 12 : +4")};
    for (int c = 0; c < ColumnCount; ++c) {
        QStringList texts = extra[c];
        // (A version or label of one part beside ones of two or three is
        // ordered by another rule, which is not transitive with them.)
        if (c == ColumnSnIdx)
            texts << labels;
        else if (c != ColumnMode && c != ColumnRtc && c != ColumnFw)
            texts << numbers;
        for (const QString &d : numbers)
            if (c == ColumnDuration)
                texts << QStringLiteral("1:") + d << d + QStringLiteral(":07:00");
            else if (c == ColumnFw)
                texts << QStringLiteral("3.") + d << d + QStringLiteral(".1");
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            texts << tree.topLevelItem(i)->text(c);
        QVector<SortKey> keys;
        for (const QString &t : qAsConst(texts))
            keys << sortKey(c, t);
        // The keys a sort of many rows reads once per row.
        const ColumnKeys column = columnKeys(c, texts.toVector());
        const auto columnLess = [&](int i, int j) {
            return column.real ? column.reals[size_t(i)] < column.reals[size_t(j)]
                               : column.whole[size_t(i)] < column.whole[size_t(j)];
        };
        const int n = texts.size();
        for (int i = 0; i < n; ++i) {
            QVERIFY(!textLess(c, texts.at(i), texts.at(i)));
            for (int j = 0; j < n; ++j) {
                const bool ij = textLess(c, texts.at(i), texts.at(j));
                QCOMPARE(keyLess(c, keys.at(i), keys.at(j)), ij);
                QVERIFY2(columnLess(i, j) == ij,
                         qPrintable(QStringLiteral("%1: %2 / %3").arg(c).arg(texts.at(i), texts.at(j))));
                QVERIFY2(!(ij && textLess(c, texts.at(j), texts.at(i))),
                         qPrintable(QStringLiteral("%1: %2 / %3").arg(c).arg(texts.at(i), texts.at(j))));
                if (!ij)
                    continue;
                for (int k = 0; k < n; ++k)
                    if (textLess(c, texts.at(j), texts.at(k)))
                        QVERIFY2(textLess(c, texts.at(i), texts.at(k)),
                                 qPrintable(QStringLiteral("%1: %2 < %3 < %4")
                                                .arg(c)
                                                .arg(texts.at(i), texts.at(j), texts.at(k))));
            }
        }
    }
}

void TestDivelist::sortMatchesTheTextRule()
{
    // The list reads each row's key in a column once and keeps it for the
    // next sorts, and skips a sort that finds the rows in order already: the
    // dives must still come out exactly as a stable sort by the text rule
    // puts them, every column both ways, with the ties of a real list (dives
    // sharing a mode, a depth, a version), and after an edit.
    DivelogTreeWidget tree;
    QVERIFY(tree.fillFromDatabase(m_db) > 0);
    const auto &pools = kPools;
    // More rows than the list inserts at a time when it puts them in order.
    addPoolRows(tree, 1300, 7, 100000);

    const auto sortAndCheck = [&](int c, Qt::SortOrder order) {
        QList<QStringList> expected = shownRows(tree);
        std::stable_sort(expected.begin(), expected.end(), [&](const QStringList &a, const QStringList &b) {
            return order == Qt::AscendingOrder ? textLess(c, a.at(c + 1), b.at(c + 1))
                                               : textLess(c, b.at(c + 1), a.at(c + 1));
        });
        tree.sortItems(c, order);
        return shownRows(tree) == expected;
    };
    for (int c = 0; c < ColumnCount; ++c) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder, Qt::DescendingOrder, Qt::AscendingOrder})
            QVERIFY2(sortAndCheck(c, order), qPrintable(QStringLiteral("column %1 order %2").arg(c).arg(order)));
        // A changed text of the sorted column, then the same sort again.
        tree.topLevelItem(tree.topLevelItemCount() / 2)->setText(c, pools[c].first());
        tree.topLevelItem(0)->setText(c, pools[c].last());
        QVERIFY2(sortAndCheck(c, Qt::AscendingOrder), qPrintable(QStringLiteral("column %1 after an edit").arg(c)));
    }
    // Keys kept from a column sorted before: an edit of that column made
    // while the rows stand in another column's order, and a row added.
    for (int c = 0; c < ColumnCount; ++c) {
        const int other = (c + 1) % ColumnCount;
        QVERIFY(sortAndCheck(c, Qt::DescendingOrder));
        QVERIFY(sortAndCheck(other, Qt::AscendingOrder));
        tree.topLevelItem(1)->setText(c, pools[c].at(c % pools[c].size()));
        QVERIFY2(sortAndCheck(c, Qt::DescendingOrder), qPrintable(QStringLiteral("column %1 edited aside").arg(c)));
        QVERIFY(sortAndCheck(other, Qt::AscendingOrder));
        auto *added = new FileListWidgetItem;
        for (int k = 0; k < ColumnCount; ++k)
            added->setText(k, pools[k].at((c + k) % pools[k].size()));
        added->setData(0, Qt::UserRole, 200000 + c);
        tree.addTopLevelItem(added);
        QVERIFY2(sortAndCheck(c, Qt::AscendingOrder), qPrintable(QStringLiteral("column %1 row added").arg(c)));
    }
}

namespace {

void clickHeader(QTreeWidget &tree, int section)
{
    QHeaderView *h = tree.header();
    const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

void TestDivelist::headerClicksKeepWhatTheUserHas()
{
    // A header click must leave the same dives selected and the same one
    // current without a signal (a current-row change opens a dive in the
    // main window), keep the current dive's row where it shows, and toggle
    // the direction on a second click.
    DivelogTreeWidget tree;
    QVERIFY(tree.fillFromDatabase(m_db) > 0);
    quint32 seed = 11;
    for (int i = 0; i < 1100; ++i) { // a few batches of the list's inserts
        auto *item = new FileListWidgetItem(&tree);
        for (int c = 0; c < ColumnCount; ++c) {
            seed = seed * 1103515245u + 12345u;
            item->setText(c, QString::number((seed >> 16) % 50));
        }
        item->setData(0, Qt::UserRole, 100000 + i);
    }
    tree.resize(700, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));

    const auto keyOf = [](const QTreeWidgetItem *item) { return item ? item->data(0, Qt::UserRole).toInt() : -1; };
    tree.setCurrentItem(tree.topLevelItem(250));
    const int currentKey = keyOf(tree.currentItem());
    for (int row : {3, 4, 120, 250, 390, 900})
        tree.topLevelItem(row)->setSelected(true);
    tree.scrollToItem(tree.currentItem(), QAbstractItemView::PositionAtCenter);
    const int shownAt = tree.visualItemRect(tree.currentItem()).top();
    QVERIFY(shownAt > 0 && shownAt < tree.viewport()->height() - 20);
    const auto selectedSet = [&] {
        QSet<int> keys;
        for (const QTreeWidgetItem *item : tree.selectedItems())
            keys << keyOf(item);
        return keys;
    };
    const QSet<int> selected = selectedSet();
    QCOMPARE(selected.size(), 6);

    QSignalSpy currentChanges(&tree, &QTreeWidget::currentItemChanged);
    QSignalSpy selectionChanges(&tree, &QTreeWidget::itemSelectionChanged);
    QSignalSpy modelCurrent(tree.selectionModel(), &QItemSelectionModel::currentChanged);
    QSet<int> places;
    for (int column : {int(ColumnMaxDepth), int(ColumnEvents)}) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder, Qt::AscendingOrder}) {
            const QString what = QStringLiteral("column %1 order %2").arg(column).arg(order);
            QList<QStringList> expected = shownRows(tree);
            std::stable_sort(expected.begin(), expected.end(), [&](const QStringList &a, const QStringList &b) {
                return order == Qt::AscendingOrder ? textLess(column, a.at(column + 1), b.at(column + 1))
                                                   : textLess(column, b.at(column + 1), a.at(column + 1));
            });
            clickHeader(tree, column);
            QCOMPARE(tree.header()->sortIndicatorSection(), column);
            QVERIFY2(tree.header()->sortIndicatorOrder() == order, qPrintable(what));
            QVERIFY2(shownRows(tree) == expected, qPrintable(what));
            places << tree.indexOfTopLevelItem(tree.currentItem());
            QCOMPARE(keyOf(tree.currentItem()), currentKey);
            QCOMPARE(selectedSet(), selected);
            QCOMPARE(tree.visualItemRect(tree.currentItem()).top(), shownAt);
        }
    }
    QVERIFY(places.size() > 3); // the current dive did move
    QCOMPARE(currentChanges.count(), 0);
    QCOMPARE(selectionChanges.count(), 0);
    QCOMPARE(modelCurrent.count(), 0);
    // The user's next step still works on the rows as they now stand.
    const int currentRow = tree.indexOfTopLevelItem(tree.currentItem());
    QTest::keyClick(tree.viewport(), Qt::Key_Down);
    QCOMPARE(tree.indexOfTopLevelItem(tree.currentItem()), currentRow + 1);
    QCOMPARE(currentChanges.count(), 1);

    // Through the widget's own entry points the order is the same.
    QList<QStringList> expected = shownRows(tree);
    std::stable_sort(expected.begin(), expected.end(), [](const QStringList &a, const QStringList &b) {
        return textLess(ColumnDuration, b.at(ColumnDuration + 1), a.at(ColumnDuration + 1));
    });
    tree.sortByColumn(ColumnDuration, Qt::DescendingOrder);
    QVERIFY(shownRows(tree) == expected);
    std::stable_sort(expected.begin(), expected.end(), [](const QStringList &a, const QStringList &b) {
        return textLess(ColumnFw, a.at(ColumnFw + 1), b.at(ColumnFw + 1));
    });
    static_cast<QTreeWidget &>(tree).sortItems(ColumnFw, Qt::AscendingOrder);
    QVERIFY(shownRows(tree) == expected);
}

namespace {

// What of a widget was painted.
struct Painted : QObject
{
    QRegion region;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A row of the reference list: compared by the text rule, moved by the
// widget's own sort with everything it holds.
struct TextRuleItem : QTreeWidgetItem
{
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int c = treeWidget()->sortColumn();
        return textLess(c, text(c), other.text(c));
    }
};

// Everything a list shows per row that the user could tell apart.
QString rowDifference(QTreeWidget &list, QTreeWidget &reference)
{
    QAbstractItemModel *a = list.model();
    QAbstractItemModel *b = reference.model();
    if (a->rowCount() != b->rowCount())
        return QStringLiteral("row count");
    for (int r = 0; r < a->rowCount(); ++r) {
        const QString at = QStringLiteral("row %1: ").arg(r);
        for (int c = 0; c < ColumnCount; ++c)
            for (int role : {Qt::DisplayRole, Qt::EditRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::FontRole,
                             Qt::BackgroundRole, Qt::ForegroundRole, Qt::CheckStateRole, Qt::SizeHintRole, Qt::UserRole})
                if (a->data(a->index(r, c), role) != b->data(b->index(r, c), role))
                    return at + QStringLiteral("role %1 of column %2").arg(role).arg(c);
        if (a->flags(a->index(r, 0)) != b->flags(b->index(r, 0)))
            return at + QStringLiteral("flags");
        if (list.isRowHidden(r, QModelIndex()) != reference.isRowHidden(r, QModelIndex()))
            return at + QStringLiteral("hidden");
        if (list.selectionModel()->isRowSelected(r, QModelIndex())
            != reference.selectionModel()->isRowSelected(r, QModelIndex()))
            return at + QStringLiteral("selected");
        if (list.isVisible() && r < 60
            && list.visualItemRect(list.topLevelItem(r)).height()
                   != reference.visualItemRect(reference.topLevelItem(r)).height())
            return at + QStringLiteral("height");
    }
    if (list.currentIndex() != list.model()->index(reference.currentIndex().row(), reference.currentIndex().column()))
        return QStringLiteral("current row %1, not %2").arg(list.currentIndex().row()).arg(reference.currentIndex().row());
    return QString();
}

} // namespace

void TestDivelist::sortsShowWhatTheWidgetsOwnSortShows_data()
{
    QTest::addColumn<QString>("rows");
    QTest::newRow("texts and keys") << "plain";
    QTest::newRow("roles and a hidden dive") << "roles";
    QTest::newRow("a two-line dive") << "twolines";
    QTest::newRow("a disabled dive") << "flags";
    QTest::newRow("a row of the widget's own kind") << "foreign";
}

void TestDivelist::sortsShowWhatTheWidgetsOwnSortShows()
{
    // The list sorts by handing its rows other dives: after any run of
    // sorts every row must show what a list of the same dives sorted by
    // the widget itself shows there (texts, key, every other role, flags,
    // hidden, selected, row height), and the same row must be current.
    QFETCH(QString, rows);
    DivelogTreeWidget list;
    QTreeWidget reference;
    reference.setColumnCount(ColumnCount);
    for (QTreeWidget *tree : {static_cast<QTreeWidget *>(&list), &reference}) {
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree->setRootIsDecorated(false);
        tree->resize(700, 500);
    }
    addPoolRows(list, 700, 5, 0);
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = rows == QLatin1String("foreign") && i == 350 ? new QTreeWidgetItem : new TextRuleItem;
        for (int c = 0; c < ColumnCount; ++c)
            item->setText(c, list.topLevelItem(i)->text(c));
        item->setData(0, Qt::UserRole, list.topLevelItem(i)->data(0, Qt::UserRole));
        reference.addTopLevelItem(item);
    }
    if (rows == QLatin1String("foreign")) {
        auto *own = new QTreeWidgetItem;
        *own = *reference.topLevelItem(350);
        delete list.takeTopLevelItem(350);
        list.insertTopLevelItem(350, own);
    }
    for (QTreeWidget *tree : {static_cast<QTreeWidget *>(&list), &reference}) {
        if (rows == QLatin1String("roles")) {
            for (int i = 0; i < tree->topLevelItemCount(); i += 7) {
                QTreeWidgetItem *item = tree->topLevelItem(i);
                item->setForeground(i % ColumnCount, QColor(Qt::darkRed));
                item->setToolTip(1, QStringLiteral("dive %1").arg(i));
                item->setCheckState(0, i % 2 ? Qt::Checked : Qt::Unchecked);
            }
            tree->topLevelItem(40)->setHidden(true);
        } else if (rows == QLatin1String("twolines")) {
            tree->topLevelItem(41)->setText(ColumnMode, QStringLiteral("two\nlines"));
        } else if (rows == QLatin1String("flags")) {
            tree->topLevelItem(42)->setFlags(tree->topLevelItem(42)->flags() & ~Qt::ItemIsEnabled);
        }
        QItemSelectionModel *selection = tree->selectionModel();
        for (int r : {3, 4, 5, 41, 42, 120, 690})
            selection->select(tree->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->setCurrentIndex(tree->model()->index(41, 2), QItemSelectionModel::NoUpdate);
        tree->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    QCOMPARE(rowDifference(list, reference), QString());

    int changedRows = 0;
    for (int c = 0; c < ColumnCount; ++c) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder, Qt::DescendingOrder, Qt::AscendingOrder}) {
            const QList<QStringList> before = shownRows(list);
            list.sortItems(c, order);
            reference.sortItems(c, order);
            const QString difference = rowDifference(list, reference);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("column %1 order %2, %3").arg(c).arg(order).arg(difference)));
            if (shownRows(list) != before)
                ++changedRows;
        }
    }
    QVERIFY(changedRows > ColumnCount); // the sorts did change what the rows show

    // The first dive edited to sort last, and the same sort again: the
    // header stays as it is and the view does not scroll (the current row
    // is out of view), and the rows showing other dives are drawn again
    // all the same.
    Painted painted;
    list.viewport()->installEventFilter(&painted);
    for (QTreeWidget *tree : {static_cast<QTreeWidget *>(&list), &reference}) {
        tree->scrollToTop();
        tree->selectionModel()->setCurrentIndex(tree->model()->index(tree->topLevelItemCount() - 1, 0),
                                                QItemSelectionModel::NoUpdate);
        tree->topLevelItem(0)->setText(ColumnEvents, QStringLiteral("999"));
    }
    QTRY_VERIFY(!painted.region.isEmpty());
    QApplication::processEvents();
    painted.region = QRegion();
    list.sortItems(ColumnEvents, Qt::AscendingOrder);
    reference.sortItems(ColumnEvents, Qt::AscendingOrder);
    QCOMPARE(rowDifference(list, reference), QString());
    QCOMPARE(list.topLevelItem(list.topLevelItemCount() - 1)->text(ColumnEvents), QStringLiteral("999"));
    // Every row in view shows the dive of the row below it now.
    QTRY_VERIFY2((QRegion(list.viewport()->rect()) - painted.region).isEmpty(), "the rows are not drawn again");
}

void TestDivelist::editsAfterASortFollowTheirDive()
{
    // An edit through a row after the rows were sorted changes the dive that
    // row shows, and only that one; the next sort takes it along.
    DivelogTreeWidget tree;
    addPoolRows(tree, 600, 3, 0);
    tree.sortItems(ColumnDuration, Qt::DescendingOrder);
    tree.sortItems(ColumnMode, Qt::AscendingOrder);
    const QList<QStringList> before = shownRows(tree);
    const int row = 123;
    QTreeWidgetItem *edited = tree.topLevelItem(row);
    const QString key = before.at(row).at(0);
    edited->setText(ColumnFw, QStringLiteral("77.7"));
    edited->setToolTip(ColumnMode, QStringLiteral("edited"));
    QList<QStringList> expected = before;
    expected[row][ColumnFw + 1] = QStringLiteral("77.7");
    QCOMPARE(shownRows(tree), expected);
    const auto tipRows = [&tree] {
        QList<int> out;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            if (!tree.topLevelItem(i)->toolTip(ColumnMode).isEmpty())
                out << i;
        return out;
    };
    QCOMPARE(tipRows(), QList<int>{row});

    // The highest version now: first when sorted down by it, with its tip.
    tree.sortItems(ColumnFw, Qt::DescendingOrder);
    QCOMPARE(tree.topLevelItem(0)->data(0, Qt::UserRole).toString(), key);
    QCOMPARE(tree.topLevelItem(0)->text(ColumnFw), QStringLiteral("77.7"));
    QCOMPARE(tipRows(), QList<int>{0});
    tree.sortItems(ColumnNum, Qt::AscendingOrder);
    QCOMPARE(tipRows().size(), 1);
    QCOMPARE(tree.topLevelItem(tipRows().at(0))->data(0, Qt::UserRole).toString(), key);

    // A row taken out keeps the dive it showed, and so does its copy; the
    // rows left still sort.
    tree.sortItems(ColumnFw, Qt::DescendingOrder);
    std::unique_ptr<QTreeWidgetItem> taken(tree.takeTopLevelItem(0));
    std::unique_ptr<QTreeWidgetItem> copy(taken->clone());
    for (const QTreeWidgetItem *item : {taken.get(), copy.get()}) {
        QCOMPARE(item->data(0, Qt::UserRole).toString(), key);
        QCOMPARE(item->text(ColumnFw), QStringLiteral("77.7"));
        QCOMPARE(item->toolTip(ColumnMode), QStringLiteral("edited"));
    }
    QList<QStringList> rest = shownRows(tree);
    std::stable_sort(rest.begin(), rest.end(), [](const QStringList &a, const QStringList &b) {
        return textLess(ColumnEvents, a.at(ColumnEvents + 1), b.at(ColumnEvents + 1));
    });
    tree.sortItems(ColumnEvents, Qt::AscendingOrder);
    QCOMPARE(shownRows(tree), rest);
    QVERIFY(tipRows().isEmpty());
}

void TestDivelist::rowsKeepTheirDivesWhateverFollowsASort_data()
{
    QTest::addColumn<QString>("step");
    for (const char *step : {"take", "delete", "clone", "assign", "compare", "insert", "widget sort", "clear"})
        QTest::newRow(step) << QString::fromLatin1(step);
}

void TestDivelist::rowsKeepTheirDivesWhateverFollowsASort()
{
    // Right after a sort the rows show their dives through the list's
    // order; whatever is done to the rows next must find each row showing,
    // and owning, the dive it showed.
    QFETCH(QString, step);
    DivelogTreeWidget tree;
    addPoolRows(tree, 400, 11, 0);
    tree.sortItems(ColumnDuration, Qt::AscendingOrder);
    tree.sortItems(ColumnSnIdx, Qt::DescendingOrder);
    QList<QStringList> expected = shownRows(tree);
    const auto row = [&tree](int i) { return static_cast<FileListWidgetItem *>(tree.topLevelItem(i)); };
    const auto shows = [](const QTreeWidgetItem *item) {
        QStringList out{item->data(0, Qt::UserRole).toString()};
        for (int c = 0; c < ColumnCount; ++c)
            out << item->text(c);
        return out;
    };
    if (step == QLatin1String("take")) {
        std::unique_ptr<QTreeWidgetItem> taken(tree.takeTopLevelItem(17));
        QCOMPARE(shows(taken.get()), expected.takeAt(17));
    } else if (step == QLatin1String("delete")) {
        delete tree.topLevelItem(17);
        expected.removeAt(17);
    } else if (step == QLatin1String("clone")) {
        std::unique_ptr<QTreeWidgetItem> copy(row(17)->clone());
        QCOMPARE(shows(copy.get()), expected.at(17));
    } else if (step == QLatin1String("assign")) {
        *row(17) = *row(300);
        expected[17] = expected.at(300);
    } else if (step == QLatin1String("compare")) {
        for (int a = 0; a < 40; ++a)
            for (int b : {0, 7, 199, 399})
                QCOMPARE(*row(a) < *row(b),
                         textLess(ColumnSnIdx, expected.at(a).at(ColumnSnIdx + 1), expected.at(b).at(ColumnSnIdx + 1)));
    } else if (step == QLatin1String("insert")) {
        addPoolRows(tree, 1, 99, 1000);
        tree.insertTopLevelItem(0, tree.takeTopLevelItem(tree.topLevelItemCount() - 1));
        expected.prepend(shows(tree.topLevelItem(0)));
    } else if (step == QLatin1String("widget sort")) {
        // QTreeWidget's own sort, reached through the base: it moves the rows.
        static_cast<QTreeWidget &>(tree).sortItems(ColumnEvents, Qt::AscendingOrder);
        std::stable_sort(expected.begin(), expected.end(), [](const QStringList &a, const QStringList &b) {
            return textLess(ColumnEvents, a.at(ColumnEvents + 1), b.at(ColumnEvents + 1));
        });
    } else if (step == QLatin1String("clear")) {
        // The rows go without the list being told one by one.
        tree.clear();
        addPoolRows(tree, 50, 12, 0);
        expected = shownRows(tree);
    }
    QCOMPARE(shownRows(tree), expected);
    // And the next sort starts from there.
    std::stable_sort(expected.begin(), expected.end(), [](const QStringList &a, const QStringList &b) {
        return textLess(ColumnMode, a.at(ColumnMode + 1), b.at(ColumnMode + 1));
    });
    tree.sortItems(ColumnMode, Qt::AscendingOrder);
    QCOMPARE(shownRows(tree), expected);
}

void TestDivelist::keyOrderIsTheStableSortsOrder_data()
{
    QTest::addColumn<std::vector<qint64>>("whole");
    QTest::addColumn<std::vector<float>>("reals");
    const qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    std::vector<qint64> ties, wide, big, fiveBytes;
    quint32 seed = 7;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 3000; ++i) {
        ties.push_back(qint64(next() >> 16) % 9 - 4);          // one byte, many ties
        wide.push_back(qint64((quint64(next()) << 32) | next())); // every byte
        big.push_back(100000 + qint64(next() >> 8) % 70000);     // three bytes, as dive numbers
        fiveBytes.push_back(qint64(next()) * 16 - (qint64(1) << 35)); // just past 32 bits
    }
    QTest::newRow("empty") << std::vector<qint64>{} << std::vector<float>{};
    QTest::newRow("one") << std::vector<qint64>{5} << std::vector<float>{-1.5f};
    QTest::newRow("all equal") << std::vector<qint64>(50, 3) << std::vector<float>(50, 2.0f);
    QTest::newRow("edges of the range")
        << std::vector<qint64>{hi, lo, 0, -1, 1, hi, lo, hi - 1, lo + 1, 0}
        << std::vector<float>{inf, -inf, 0.0f, -0.0f, tiny, -tiny, 1e38f, -1e38f, -0.0f, 0.0f};
    QTest::newRow("ties") << ties << std::vector<float>{1.0f, -0.0f, 0.0f, 1.0f, -2.5f, 0.0f, -0.0f, -2.5f};
    QTest::newRow("every byte differs") << wide << std::vector<float>{3.9f, 3.1f, 10.1f, 9.99f, -0.01f};
    QTest::newRow("just wider than 32 bits") << fiveBytes << std::vector<float>{};
    QTest::newRow("dive numbers") << big << std::vector<float>{0.5f, 0.25f, 0.5f, 0.125f};
    // A NaN is unordered, as the comparison leaves it.
    QTest::newRow("a NaN") << std::vector<qint64>{2, 1} << std::vector<float>{3.0f, nan, 1.0f, 2.0f, nan, 0.5f};
}

void TestDivelist::keyOrderIsTheStableSortsOrder()
{
    // The list's key sort gives exactly std::stable_sort's order, from any
    // starting order of the slots, both ways.
    QFETCH(std::vector<qint64>, whole);
    QFETCH(std::vector<float>, reals);
    KeyOrder sorter;
    const auto check = [&sorter](const auto &keys) {
        for (quint32 shuffle : {0u, 1u, 2u}) {
            std::vector<int> start(keys.size());
            std::iota(start.begin(), start.end(), 0);
            if (shuffle == 1)
                std::reverse(start.begin(), start.end());
            else if (shuffle == 2)
                std::shuffle(start.begin(), start.end(), std::mt19937(42));
            for (bool up : {true, false}) {
                std::vector<int> expected = start, got = start;
                const auto *k = keys.data();
                if (up)
                    std::stable_sort(expected.begin(), expected.end(), [k](int a, int b) { return k[a] < k[b]; });
                else
                    std::stable_sort(expected.begin(), expected.end(), [k](int a, int b) { return k[b] < k[a]; });
                sorter.sort(got, k, up);
                if (got != expected)
                    return QStringLiteral("start %1, %2").arg(shuffle).arg(up ? "up" : "down");
            }
        }
        return QString();
    };
    QCOMPARE(check(whole), QString());
    QCOMPARE(check(reals), QString());
}

QTEST_MAIN(TestDivelist)
#include "tst_divelist.moc"
