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

using namespace divelist;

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

    // The same through two rows of a real list sorted by that column.
    DivelogTreeWidget tree;
    auto *ia = new FileListWidgetItem(&tree);
    auto *ib = new FileListWidgetItem(&tree);
    ia->setText(column, a);
    ib->setText(column, b);
    tree.sortItems(column, Qt::AscendingOrder);
    QCOMPARE(*ia < *ib, aBeforeB);
    QCOMPARE(*ib < *ia, bBeforeA);
    if (aBeforeB)
        QCOMPARE(tree.indexOfTopLevelItem(ia), 0);
}

void TestDivelist::cachedKeysFollowEdits()
{
    DivelogTreeWidget tree;
    auto *a = new FileListWidgetItem(&tree);
    auto *b = new FileListWidgetItem(&tree);
    a->setText(4, QStringLiteral("1:00:00"));
    b->setText(4, QStringLiteral("59:59"));
    a->setText(7, QStringLiteral("3.10"));
    b->setText(7, QStringLiteral("3.9"));
    tree.sortItems(4, Qt::AscendingOrder);
    QCOMPARE(tree.topLevelItem(0), b);
    // A changed text of the sorted column, and a sort by another column in
    // between, are both seen by the next sort.
    a->setText(4, QStringLiteral("0:30"));
    tree.sortItems(4, Qt::AscendingOrder);
    QCOMPARE(tree.topLevelItem(0), a);
    tree.sortItems(7, Qt::AscendingOrder);
    QCOMPARE(tree.topLevelItem(0), b);
    tree.sortItems(4, Qt::DescendingOrder);
    QCOMPARE(tree.topLevelItem(0), b);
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
    // next sorts, and skips a sort that finds the rows in order already: rows must still come out exactly as
    // a stable sort by the text rule puts them, every column both ways, with
    // the ties of a real list (dives sharing a mode, a depth, a version),
    // and after an edit.
    DivelogTreeWidget tree;
    QVERIFY(tree.fillFromDatabase(m_db) > 0);
    const QStringList pools[ColumnCount] = {
        {"1", "2", "10", "20"},
        {"ZVK-9F : 12", "ZVKd-1A2B : 3", "ZVK-1A2B : 7", "Q44-99 : 5", "Q44d-120 : 2", "Unknown- : 4",
         "TORNIB-3 : 1"},
        {"OC", "--", "CCR-Q44", "CCR-KAVRI", "FreeDive"},
        {"2019-05-01 10:00:00", "2019-12-01 09:00:00", "2021-01-02 03:04:05", ""},
        {"59:59", "1:00:00", "0:00", "9:30", "10:05"},
        {"9", "10", "0", "-3", "45"},
        {"0", "2", "7"},
        {"3.9", "3.10", "10.1", "9.99", "0.0", "3.9"},
        {"0", "5", "12", "-5"}};
    // More rows than the list inserts at a time when it puts them in order.
    quint32 seed = 7;
    for (int i = 0; i < 1300; ++i) {
        auto *item = new FileListWidgetItem(&tree);
        for (int c = 0; c < ColumnCount; ++c) {
            seed = seed * 1103515245u + 12345u;
            item->setText(c, pools[c].at(int((seed >> 16) % quint32(pools[c].size()))));
        }
    }

    const auto rows = [&] {
        QList<QTreeWidgetItem *> out;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            out << tree.topLevelItem(i);
        return out;
    };
    const auto sortAndCheck = [&](int c, Qt::SortOrder order) {
        QList<QTreeWidgetItem *> expected = rows();
        std::stable_sort(expected.begin(), expected.end(), [&](QTreeWidgetItem *a, QTreeWidgetItem *b) {
            return order == Qt::AscendingOrder ? textLess(c, a->text(c), b->text(c)) : textLess(c, b->text(c), a->text(c));
        });
        tree.sortItems(c, order);
        return rows() == expected;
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
    // The list puts its rows in order itself, out of the widget and back:
    // a header click must leave the same dives selected and the same one
    // current without a signal (a current-row change opens a dive in the
    // main window), keep the current row where it shows, and toggle the
    // direction on a second click.
    DivelogTreeWidget tree;
    QVERIFY(tree.fillFromDatabase(m_db) > 0);
    quint32 seed = 11;
    for (int i = 0; i < 1100; ++i) { // a few batches of the list's inserts
        auto *item = new FileListWidgetItem(&tree);
        for (int c = 0; c < ColumnCount; ++c) {
            seed = seed * 1103515245u + 12345u;
            item->setText(c, QString::number((seed >> 16) % 50));
        }
    }
    tree.resize(700, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));

    QTreeWidgetItem *current = tree.topLevelItem(250);
    tree.setCurrentItem(current);
    const QList<QTreeWidgetItem *> chosen = {tree.topLevelItem(3), tree.topLevelItem(4), tree.topLevelItem(120),
                                            current, tree.topLevelItem(390), tree.topLevelItem(900)};
    for (QTreeWidgetItem *item : chosen)
        item->setSelected(true);
    tree.scrollToItem(current, QAbstractItemView::PositionAtCenter);
    const int shownAt = tree.visualItemRect(current).top();
    QVERIFY(shownAt > 0 && shownAt < tree.viewport()->height() - 20);
    const auto selectedSet = [&tree] {
        const QList<QTreeWidgetItem *> items = tree.selectedItems();
        return QSet<QTreeWidgetItem *>(items.begin(), items.end());
    };
    const QSet<QTreeWidgetItem *> selected = selectedSet();
    QCOMPARE(selected.size(), chosen.size());

    QSignalSpy currentChanges(&tree, &QTreeWidget::currentItemChanged);
    QSignalSpy selectionChanges(&tree, &QTreeWidget::itemSelectionChanged);
    QSignalSpy modelCurrent(tree.selectionModel(), &QItemSelectionModel::currentChanged);
    const auto rows = [&tree] {
        QList<QTreeWidgetItem *> out;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            out << tree.topLevelItem(i);
        return out;
    };
    QSet<int> places;
    for (int column : {int(ColumnMaxDepth), int(ColumnEvents)}) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder, Qt::AscendingOrder}) {
            const QString what = QStringLiteral("column %1 order %2").arg(column).arg(order);
            QList<QTreeWidgetItem *> expected = rows();
            std::stable_sort(expected.begin(), expected.end(), [&](QTreeWidgetItem *a, QTreeWidgetItem *b) {
                return order == Qt::AscendingOrder ? textLess(column, a->text(column), b->text(column))
                                                   : textLess(column, b->text(column), a->text(column));
            });
            clickHeader(tree, column);
            QCOMPARE(tree.header()->sortIndicatorSection(), column);
            QVERIFY2(tree.header()->sortIndicatorOrder() == order, qPrintable(what));
            QVERIFY2(rows() == expected, qPrintable(what));
            places << tree.indexOfTopLevelItem(current);
            QCOMPARE(tree.currentItem(), current);
            QCOMPARE(selectedSet(), selected);
            QCOMPARE(tree.visualItemRect(current).top(), shownAt);
        }
    }
    QVERIFY(places.size() > 3); // the current row did move
    QCOMPARE(currentChanges.count(), 0);
    QCOMPARE(selectionChanges.count(), 0);
    QCOMPARE(modelCurrent.count(), 0);
    // The user's next step still works on the rows as they now stand.
    QTest::keyClick(tree.viewport(), Qt::Key_Down);
    QCOMPARE(tree.currentItem(), tree.topLevelItem(tree.indexOfTopLevelItem(current) + 1));
    QCOMPARE(currentChanges.count(), 1);

    // Through the widget's own entry points the order is the same.
    QList<QTreeWidgetItem *> expected = rows();
    std::stable_sort(expected.begin(), expected.end(), [](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return textLess(ColumnDuration, b->text(ColumnDuration), a->text(ColumnDuration));
    });
    tree.sortByColumn(ColumnDuration, Qt::DescendingOrder);
    QVERIFY(rows() == expected);
    std::stable_sort(expected.begin(), expected.end(), [](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return textLess(ColumnFw, a->text(ColumnFw), b->text(ColumnFw));
    });
    static_cast<QTreeWidget &>(tree).sortItems(ColumnFw, Qt::AscendingOrder);
    QVERIFY(rows() == expected);
}

QTEST_MAIN(TestDivelist)
#include "tst_divelist.moc"
