// Starting the program on a damaged dive index: the user is told, in a box
// and in the status bar, what happened and where the old file is, and the
// dive list is whole again. The index is built by an earlier start and
// damaged by the store tests' Python helper.
#include "app/mainwindow.h"
#include "logview/ui/divelogtreewidget.h"
#include "support/app/windowparts.h"
#include "support/logview/divelistfixture.h"
#include "support/testpaths.h"
#include "support/waits.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStatusBar>
#include <QtTest>

using storetest::sql3;

class TestDamagedIndex : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void damagedIndexIsReportedAndTheListIsWholeAgain();

private:
    QString rb() const { return QDir::homePath() + QStringLiteral("/.halvoryn/rb"); }
    QString db() const { return rb() + QStringLiteral("/dorvanik.db"); }
    // The start-up scan and the fill after it are done.
    static bool startedUp(MainWindow &w)
    {
        return !w.parts().diveScanTimer.isActive() && !w.parts().scanTask.isRunning()
            && apptest::find<DivelogTreeWidget>(w, "diveList")->topLevelItemCount() > 0;
    }
    static QStringList listed(MainWindow &w)
    {
        QStringList rows;
        auto *list = apptest::find<DivelogTreeWidget>(w, "diveList");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(1);
        rows.sort();
        return rows;
    }
};

void TestDamagedIndex::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Halvoryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Dorvanik"));
    // The test's home outlives a run: each run starts without an index.
    QVERIFY(QDir(rb()).removeRecursively());
    QVERIFY(QDir().mkpath(rb() + QStringLiteral("/dive")));
    QVERIFY(divelistfixture::writeLogs(rb() + QStringLiteral("/dive")));
}

void TestDamagedIndex::damagedIndexIsReportedAndTheListIsWholeAgain()
{
    QStringList dives;
    {
        MainWindow first(nullptr, QDir::homePath(), 14);
        WAIT_VERIFY(startedUp(first), 30000);
        dives = listed(first);
    }
    QCOMPARE(QString::number(dives.size()), sql3(db(), QStringLiteral("SELECT count(*) FROM Dives;")));
    {
        // A whole index is left as it is, and nothing is said about it.
        MainWindow second(nullptr, QDir::homePath(), 14);
        WAIT_VERIFY(startedUp(second), 30000);
        QCOMPARE(listed(second), dives);
            const QMessageBox *box = second.findChild<QMessageBox *>(QStringLiteral("damagedIndexBox"));
        QVERIFY2(!box, box ? qPrintable(box->text()) : "");
        QCOMPARE(QDir(rb()).entryList({QStringLiteral("*.damaged-*")}), QStringList());
    }

    QByteArray err;
    QCOMPARE(testsupport::runPython(QStringLiteral("store/damage_index.py"), {db(), QStringLiteral("header")}, nullptr,
                                    &err),
             0);
    MainWindow w(nullptr, QDir::homePath(), 14);
    w.show();
    QMessageBox *box = nullptr;
    WAIT_VERIFY((box = w.findChild<QMessageBox *>(QStringLiteral("damagedIndexBox"))) && box->isVisible(), 30000);
    const QStringList kept = QDir(rb()).entryList({QStringLiteral("dorvanik.damaged-*.db")});
    QCOMPARE(kept.size(), 1);
    const QString keptPath = QDir::toNativeSeparators(rb() + QLatin1Char('/') + kept.first());
    QVERIFY2(box->text().contains(keptPath) && box->text().contains(QLatin1String("not deleted"))
                 && box->text().contains(QLatin1String("header is damaged")),
             qPrintable(box->text()));
    QVERIFY(box->isModal() || box->windowModality() != Qt::NonModal);

    // The list fills behind the box, whole; the status bar says so and
    // where the old file is.
    WAIT_VERIFY(startedUp(w), 30000);
    QCOMPARE(listed(w), dives);
    QCOMPARE(w.statusBar()->currentMessage(),
             QStringLiteral("Dive index rebuilt from the dive folder: %1 dives. The damaged index is kept as %2")
                 .arg(dives.size())
                 .arg(keptPath));
    QCOMPARE(sql3(db(), QStringLiteral("PRAGMA quick_check;")), QStringLiteral("ok"));
    box->button(QMessageBox::Ok)->click();
    WAIT_VERIFY(!w.findChild<QMessageBox *>(QStringLiteral("damagedIndexBox")), 5000);
}

QTEST_MAIN(TestDamagedIndex)
#include "tst_damagedindex.moc"
