// The main window's dive-log road: the fill after the start-up scan and the
// upload pass after it, opening the chosen dive, the graph list's mask and
// icons, and files dropped on the window and on the dive view.
#include "app/mainwindow.h"
#include "logview/divegraphwalk.h"
#include "logview/ui/divelogtreewidget.h"
#include "logview/ui/vdg_graph.h"
#include "logview/ui/viewdivelog.h"
#include "support/app/windowparts.h"
#include "support/formats/hvrbfixture.h"
#include "support/logview/divelistfixture.h"
#include "support/waits.h"
#include "web/dbsendtovask.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using storetest::sql3;

namespace {

DivelogTreeWidget *diveList(const MainWindow &w)
{
    return apptest::find<DivelogTreeWidget>(w, "diveList");
}

viewDivelog *diveView(MainWindow &w)
{
    return apptest::page<viewDivelog>(w);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject firmwareChunk()
{
    return QJsonObject{{"tag", "FWG2"},
                       {"image", QJsonObject{{"unit_TA", 1}, {"unit_cpu", 1}, {"unit_pcb", 1},
                                             {"flash_address", 0x08020000}, {"fw_version", 0x0312},
                                             {"fw_hex", "00"}}}};
}

} // namespace

class TestDivelogflow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startUpFillsListOpensDives();
    void graphList();
    void firmwareDrops();
    void logDroppedOnDiveView();

private:
    QString home() const { return QDir::homePath(); }
    QString diveFolder() const { return home() + QStringLiteral("/.halvoryn/rb/dive"); }
    QString fwFolder() const { return home() + QStringLiteral("/.halvoryn/rb/fw"); }
    QString db() const { return home() + QStringLiteral("/.halvoryn/rb/dorvanik.db"); }
    // Handed to the widget's event entry, as the drag machinery hands it a
    // drop once the drag has entered it.
    static void drop(QWidget *target, const QStringList &paths);
    // Waits for the start-up scan and its fill.
    void waitForStartUp(MainWindow &w);
    QTemporaryDir m_src;
};

void TestDivelogflow::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    QVERIFY(m_src.isValid());
    QVERIFY(QDir().mkpath(diveFolder()));
    QVERIFY(QDir().mkpath(fwFolder()));
    const QDir dir(diveFolder());
    QCOMPARE(logfixtures::writeEvg3Log(dir.filePath(QStringLiteral("rb00001A2B_12_1.hvrb")),
                                       divelistfixture::backpackLog(0x1A2B, {12.3f, 31.2f, 5.f})),
             0);
    QCOMPARE(logfixtures::writeEvg3Log(dir.filePath(QStringLiteral("q44-1715004_42.hvrb")), divelistfixture::q44Log()),
             0);
}

void TestDivelogflow::waitForStartUp(MainWindow &w)
{
    QTRY_VERIFY_WITH_TIMEOUT(!w.parts().diveScanTimer.isActive() && !w.parts().scanTask.isRunning()
                                 && diveList(w)->topLevelItemCount() > 0,
                             30000);
}

void TestDivelogflow::startUpFillsListOpensDives()
{
    MainWindow w(nullptr, home(), 14);
    QSignalSpy current(diveList(w), &QTreeWidget::currentItemChanged);
    QSignalSpy status(w.statusBar(), &QStatusBar::messageChanged);
    testsupport::SignalCount uploadDone(&w.parts().upload, &DbSendToVask::sigSendDone);
    w.viewChanged(0);

    // The scan and then the upload pass write their own texts around it:
    // look for the fill's among everything the status bar showed, alone or
    // beside the start's server failure.
    auto processed = [&status] {
        const QString separator = QLatin1String(StatusArbiter::Separator);
        for (const QList<QVariant> &args : qAsConst(status)) {
            const QString line = args.at(0).toString();
            if (!line.endsWith(QStringLiteral(" dives")))
                continue;
            const int at = line.lastIndexOf(separator);
            return at < 0 ? line : line.mid(at + separator.size());
        }
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!processed().isEmpty(), 30000);
    const QStringList keys = sql3(db(), QStringLiteral("SELECT fkDiveItem FROM Dives d WHERE uHide = 0 AND "
                                                       "(SELECT DUP FROM Redbox WHERE fkRedbox = d.fkRedboxItem) = 0 "
                                                       "ORDER BY rowid;"))
                                 .split(QLatin1Char('\n'));
    QVERIFY(keys.size() >= 3);
    QCOMPARE(processed(), QStringLiteral("Processed %1 dives").arg(keys.size()));
    QStringList listed;
    for (int i = 0; i < diveList(w)->topLevelItemCount(); ++i)
        listed << diveList(w)->topLevelItem(i)->data(0, Qt::UserRole).toString();
    QCOMPARE(listed, keys);
    QCOMPARE(current.count(), 0);
    QCOMPARE(apptest::currentPage(w), 0);
    // The upload pass follows the fill.
    QTRY_VERIFY_WITH_TIMEOUT(uploadDone.count() > 0, 30000);

    // Choosing the first backpack dive (after the Q44 log's two) opens exactly that dive on page 2.
    diveList(w)->setCurrentItem(diveList(w)->topLevelItem(2));
    QCOMPARE(apptest::currentPage(w), 2);
    QVERIFY(apptest::action(w, "actDivelogView")->isChecked());
    vdg_graph *g = diveView(w)->graph();
    QVERIFY(g);
    const QVector<QPointF> &depth = g->m_series.at(SeriesDepth).points();
    QVERIFY(depth.size() > 1);
    double deepest = 0;
    for (const QPointF &p : depth)
        deepest = std::max(deepest, p.y());
    QCOMPARE(float(deepest), 12.3f);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("myDivesDB4")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("myRedboxDB4")));

    // Sorting the list by its header, both ways, keeps the dive open: it is
    // neither opened again nor left.
    {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The rows stay in place and show other dives: the open dive is the
        // current row's key.
        const QVariant open = diveList(w)->currentItem()->data(0, Qt::UserRole);
        QCOMPARE(diveList(w)->currentIndex().row(), 2);
        const int changes = current.count();
        QHeaderView *header = diveList(w)->header();
        QVERIFY(header->isVisible());
        const QPoint at(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
        for (int click = 0; click < 2; ++click)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(diveList(w)->currentIndex().row() != 2);
        QCOMPARE(diveList(w)->currentItem()->data(0, Qt::UserRole), open);
        QCOMPARE(current.count(), changes);
        QCOMPARE(diveView(w)->graph(), g);
        QCOMPARE(apptest::currentPage(w), 2);
    }

    // A dive whose Redbox row is gone still switches, to an empty graph.
    sql3(db(), QStringLiteral("INSERT INTO Dives (diveNumber, fkRedboxItem, idxStart, idxEnd, uHide, sysRTC, "
                              "duration, maxDepth, maxCeiling, diveMode) VALUES (77, 999, 3, 9, 0, "
                              "'2021.01.02T03:04:05Z', 1.0, 2.0, 0.0, 2);"));
    w.handle_divelog_scan_done();
    QCOMPARE(diveList(w)->topLevelItemCount(), keys.size() + 1);
    QTreeWidgetItem *orphan = diveList(w)->topLevelItem(keys.size());
    QCOMPARE(orphan->text(1), QStringLiteral("Unknown- : 77"));
    w.viewChanged(0);
    diveList(w)->setCurrentItem(orphan);
    QCOMPARE(apptest::currentPage(w), 2);
    QVERIFY(diveView(w)->graph());
    QCOMPARE(diveView(w)->graph()->m_series.at(SeriesDepth).count(), 0);
    sql3(db(), QStringLiteral("DELETE FROM Dives WHERE fkRedboxItem = 999;"));

    // F4 sits in the Dive menu and reaches the view.
    QAction *f4 = nullptr;
    for (QAction *a : apptest::menu(w, "menuDive")->actions())
        if (a->shortcut() == QKeySequence(Qt::Key_F4))
            f4 = a;
    QVERIFY(f4);
    diveList(w)->setCurrentItem(diveList(w)->topLevelItem(2));
    g = diveView(w)->graph();
    g->setStart(g->m_dataStart + 1.0);
    f4->trigger();
    QCOMPARE(g->m_xMin, g->m_dataStart);
}

void TestDivelogflow::graphList()
{
    QSettings().remove(QStringLiteral("track_select"));
    MainWindow w(nullptr, home(), 14);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    waitForStartUp(w);
    QCOMPARE(apptest::find<QDockWidget>(w, "GraphList")->windowTitle(), QStringLiteral("Graph list"));
    QCOMPARE(apptest::find<QDockWidget>(w, "m_fileListWidget")->windowTitle(), QStringLiteral("Dive log list"));
    QStringList viewMenu;
    for (QAction *a : apptest::menu(w, "menuView")->actions())
        viewMenu << a->text();
    QCOMPARE(viewMenu.mid(0, 2), (QStringList{QStringLiteral("Graph list"), QStringLiteral("Dive log list")}));

    QListWidget *list = apptest::find<QListWidget>(w, "graphList");
    QCOMPARE(list->count(), int(DiveSeriesCount));
    for (int i = 0; i < list->count(); ++i) {
        QCOMPARE(list->item(i)->text(), QString::fromLatin1(kDiveSeries[i].name));
        const QImage icon = list->item(i)->icon().pixmap(13, 13).toImage();
        QCOMPARE(icon.size(), QSize(13, 13));
        for (QPoint p : {QPoint(0, 0), QPoint(6, 6), QPoint(12, 12)})
            QCOMPARE(icon.pixelColor(p), diveSeriesColour(i));
    }

    diveList(w)->setCurrentItem(diveList(w)->topLevelItem(0));
    vdg_graph *g = diveView(w)->graph();
    QVERIFY(g);
    QVERIFY(g->m_series.at(SeriesDepth).m_visible);

    // Unchecking "Depth" clears bit 0 of the first byte, and the view follows.
    list->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(w.trackSelection().at(0) & 1, 0);
    QVERIFY(!g->m_series.at(SeriesDepth).m_visible);

    // A click on "ALARM" selects it and nothing else.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(SeriesAlarm)).center());
    const QByteArray mask = w.trackSelection();
    QCOMPARE(mask.size(), int(DiveSeriesCount));
    for (int i = 0; i < mask.size(); ++i)
        QCOMPARE(bool(mask.at(i) & 2), i == SeriesAlarm);
    QCOMPARE(g->m_selected, int(SeriesAlarm));

    // A short stored mask leaves the rows past it checked, and row 0 selected.
    list->clearSelection();
    w.setTrackSelection(QByteArray(1, '\0'));
    QCOMPARE(w.trackSelection(), QByteArray(1, '\x02') + QByteArray(DiveSeriesCount - 1, '\x01'));
}

void TestDivelogflow::firmwareDrops()
{
    const QString a = m_src.filePath(QStringLiteral("pkg-a.hvrb"));
    const QString b = m_src.filePath(QStringLiteral("pkg-b.hvrb"));
    const QString taken = m_src.filePath(QStringLiteral("pkg-taken.hvrb"));
    const QString log = m_src.filePath(QStringLiteral("plainlog.hvrb"));
    const QString upper = m_src.filePath(QStringLiteral("pkg-upper.HVRB"));
    QJsonArray files;
    for (const QString &p : {a, b, taken, upper})
        files.append(QJsonObject{{"path", p}, {"chunks", QJsonArray{firmwareChunk()}}});
    QString error;
    QVERIFY2(hvrbfixture::build(files, &error), qPrintable(error));
    QCOMPARE(logfixtures::writeEvg3Log(log, divelistfixture::q44Log()), 0);
    const QString takenTarget = QDir(fwFolder()).filePath(QStringLiteral("pkg-taken.hvrb"));
    {
        QFile old(takenTarget);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("kept");
    }

    MainWindow w(nullptr, home(), 14);
    QTRY_VERIFY_WITH_TIMEOUT(!w.parts().firmwareScanTimer.isActive(), 30000);
    drop(&w, {a, b, taken, log, upper, m_src.filePath(QStringLiteral("missing.hvrb")),
              QStringLiteral("http://127.0.0.1:9/remote.hvrb")});
    QCOMPARE(contents(QDir(fwFolder()).filePath(QStringLiteral("pkg-a.hvrb"))), contents(a));
    QCOMPARE(contents(QDir(fwFolder()).filePath(QStringLiteral("pkg-b.hvrb"))), contents(b));
    QCOMPARE(contents(takenTarget), QByteArray("kept"));
    QVERIFY(!QFile::exists(QDir(fwFolder()).filePath(QStringLiteral("plainlog.hvrb"))));
    QVERIFY(!QFile::exists(QDir(fwFolder()).filePath(QStringLiteral("pkg-upper.HVRB"))));
    QVERIFY(!QFile::exists(QDir(diveFolder()).filePath(QStringLiteral("pkg-a.hvrb"))));
    // One firmware scan, a second after the drop.
    QVERIFY(w.parts().firmwareScanTimer.isActive());
    QCOMPARE(w.parts().firmwareScanTimer.interval(), 1000);

    // Nothing usable: nothing copied, no scan armed.
    QTRY_VERIFY_WITH_TIMEOUT(!w.parts().firmwareScanTimer.isActive(), 30000);
    drop(&w, {log});
    QVERIFY(!w.parts().firmwareScanTimer.isActive());
    for (const char *name : {"pkg-a.hvrb", "pkg-b.hvrb", "pkg-taken.hvrb"})
        QFile::remove(QDir(fwFolder()).filePath(QString::fromLatin1(name)));
}

void TestDivelogflow::logDroppedOnDiveView()
{
    const QString log = m_src.filePath(QStringLiteral("rb0000009F_3_1.hvrb"));
    QCOMPARE(logfixtures::writeEvg3Log(log, divelistfixture::backpackLog(0x9F, {18.f})), 0);
    const QString target = QDir(diveFolder()).filePath(QStringLiteral("rb0000009F_3_1.hvrb"));
    QFile::remove(target);

    MainWindow w(nullptr, home(), 14);
    waitForStartUp(w);
    const int before = diveList(w)->topLevelItemCount();
    testsupport::SignalCount scans(&w.parts().scanTask, &DbScanFileFolderTask::sigScanDone);
    drop(diveView(w), {log});
    QCOMPARE(contents(target), contents(log));
    // The scan's end is counted on this thread; the list is refilled when
    // the window's queued slot has run.
    QTRY_COMPARE_WITH_TIMEOUT(scans.count(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!w.parts().scanTask.isRunning(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(diveList(w)->topLevelItemCount(), before + 1, 30000);

    // The same name again: no copy over it and no scan.
    QVERIFY(QFile::resize(log, 64));
    drop(diveView(w), {log});
    QVERIFY(!w.parts().scanTask.isRunning());
    QCoreApplication::processEvents();
    QCOMPARE(scans.count(), 1);
    QVERIFY(contents(target).size() > 64);
    QFile::remove(target);
}

void TestDivelogflow::drop(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << (p.contains(QLatin1String("://")) ? QUrl(p) : QUrl::fromLocalFile(p));
    mime.setUrls(urls);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(target)->event(&event);
    QVERIFY(event.isAccepted());
}

QTEST_MAIN(TestDivelogflow)
#include "tst_divelogflow.moc"
