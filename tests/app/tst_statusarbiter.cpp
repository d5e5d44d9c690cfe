// Who writes the status bar: a result of the user's own action and a failure
// of the background work against its routine texts, on a clock the test moves.
#include "app/statusarbiter.h"

#include <QtTest>

namespace {

// One move on the clock and one call: R a result, F a failure, B a routine
// background text, E the hold's end; then what the bar shows (nothing when
// shows is false).
struct Step
{
    qint64 at;
    char op;
    QString text;
    int ms;
    bool shows;
    QString shown;
    int shownMs;
};

using Script = QVector<Step>;

const QString Failed = QStringLiteral("Dive log done 12.0 sec, 1 logs failed");
const QString NoDocument = QStringLiteral("Server document not received: Couldn't connect to server");
const QString NotSent = QStringLiteral("Processed DB 0 files, 2 not sent: Couldn't connect to server");

QString shared(const QString &failure, const QString &routine)
{
    return failure + QLatin1String(StatusArbiter::Separator) + routine;
}

} // namespace

Q_DECLARE_METATYPE(Script)

class TestStatusarbiter : public QObject
{
    Q_OBJECT

private slots:
    void scripts_data();
    void scripts();
    void heldAndWaitingFollowTheClock();
};

void TestStatusarbiter::scripts_data()
{
    QTest::addColumn<Script>("script");
    const bool no = false, yes = true;

    QTest::newRow("background alone shows at once")
        << Script{{0, 'B', "Processed DB 3 files", 30000, yes, "Processed DB 3 files", 30000}};
    // The download's failure count against the scan and upload texts that
    // follow it within a second; nothing of them is left when it ends.
    QTest::newRow("scan and upload wait behind the download result")
        << Script{{0, 'R', Failed, 60000, yes, Failed, 60000},
                  {300, 'B', "Processed 4 files", 10000, no, {}, 0},
                  {400, 'B', "Processed 4 dives", 4000, no, {}, 0},
                  {500, 'B', "Processed DB 4 files", 30000, no, {}, 0},
                  {5000, 'E', {}, 0, no, {}, 0},
                  {60000, 'E', {}, 0, no, {}, 0},
                  {60001, 'B', "Processed 4 dives", 4000, yes, "Processed 4 dives", 4000}};
    QTest::newRow("a waiting text gets what is left of its time")
        << Script{{0, 'R', "Not connected to unit", 2000, yes, "Not connected to unit", 2000},
                  {500, 'B', "Processed DB 3 files", 30000, no, {}, 0},
                  {2000, 'E', {}, 0, yes, "Processed DB 3 files", 28500},
                  {2100, 'E', {}, 0, no, {}, 0}};
    QTest::newRow("only the newest background text waits")
        << Script{{0, 'R', "Port selected", 2000, yes, "Port selected", 2000},
                  {100, 'B', "Process DB (1 of 2)", 10000, no, {}, 0},
                  {200, 'B', "Process DB (2 of 2)", 10000, no, {}, 0},
                  {2000, 'E', {}, 0, yes, "Process DB (2 of 2)", 8200}};
    QTest::newRow("a text after the result's time shows at once")
        << Script{{0, 'R', "Code not valid", 2000, yes, "Code not valid", 2000},
                  {2500, 'B', "Processed 1 dives", 4000, yes, "Processed 1 dives", 4000}};
    QTest::newRow("a newer result replaces the older and its time")
        << Script{{0, 'R', Failed, 60000, yes, Failed, 60000},
                  {1000, 'R', "User canceled...", 2000, yes, "User canceled...", 2000},
                  {3500, 'B', "Processed 2 dives", 4000, yes, "Processed 2 dives", 4000}};
    QTest::newRow("an empty result clears and holds nothing")
        << Script{{0, 'R', Failed, 60000, yes, Failed, 60000},
                  {10, 'B', "Processed DB 3 files", 30000, no, {}, 0},
                  {20, 'R', {}, 60000, yes, {}, 0},
                  {30, 'E', {}, 0, no, {}, 0},
                  {40, 'B', "Processed 3 dives", 4000, yes, "Processed 3 dives", 4000}};
    // An offline start: the failure stays readable, and the scan's and the
    // pass's texts are read beside it, each in its turn.
    QTest::newRow("routine texts share a failure's line")
        << Script{{0, 'B', "Ready...", 2000, yes, "Ready...", 2000},
                  {500, 'F', NoDocument, 30000, yes, NoDocument, 30000},
                  {1200, 'B', "Processed 3 dives", 4000, yes, shared(NoDocument, "Processed 3 dives"), 29300},
                  {1400, 'B', "Processed DB 0 files", 30000, yes, shared(NoDocument, "Processed DB 0 files"), 29100},
                  {20000, 'E', {}, 0, no, {}, 0},
                  {30500, 'E', {}, 0, yes, "Processed DB 0 files", 900},
                  {30600, 'B', "Processed 3 dives", 4000, yes, "Processed 3 dives", 4000}};
    QTest::newRow("a routine text outlives its time on a failure's line, not after it")
        << Script{{0, 'F', NoDocument, 30000, yes, NoDocument, 30000},
                  {1000, 'B', "Processed 3 dives", 4000, yes, shared(NoDocument, "Processed 3 dives"), 29000},
                  {30000, 'E', {}, 0, no, {}, 0},
                  {30001, 'B', "Processed 3 dives", 4000, yes, "Processed 3 dives", 4000}};
    QTest::newRow("a newer failure replaces the older and its line")
        << Script{{0, 'F', NoDocument, 30000, yes, NoDocument, 30000},
                  {1000, 'B', "Process DB (1 of 2)", 30000, yes, shared(NoDocument, "Process DB (1 of 2)"), 29000},
                  {1500, 'F', NotSent, 30000, yes, NotSent, 30000},
                  {2000, 'B', "Processed 2 dives", 4000, yes, shared(NotSent, "Processed 2 dives"), 29500}};
    QTest::newRow("a result replaces a failure, and nothing of it comes back")
        << Script{{0, 'F', NoDocument, 30000, yes, NoDocument, 30000},
                  {1000, 'B', "Processed 3 dives", 4000, yes, shared(NoDocument, "Processed 3 dives"), 29000},
                  {2000, 'R', "Port selected", 2000, yes, "Port selected", 2000},
                  {4000, 'E', {}, 0, yes, "Processed 3 dives", 1000},
                  {5000, 'B', "Processed DB 3 files", 30000, yes, "Processed DB 3 files", 30000}};
    // The upload pass ends in a failure while the download's result is read:
    // it comes out once the result has gone, with the routine text after it,
    // for the whole of its time.
    QTest::newRow("a failure waits behind a result")
        << Script{{0, 'R', "WIFI Dive log download: User canceled", 2000, yes,
                   "WIFI Dive log download: User canceled", 2000},
                  {300, 'B', "Processed 3 dives", 4000, no, {}, 0},
                  {500, 'F', NotSent, 30000, no, {}, 0},
                  {2000, 'E', {}, 0, yes, shared(NotSent, "Processed 3 dives"), 30000},
                  {31999, 'E', {}, 0, no, {}, 0},
                  {32000, 'E', {}, 0, no, {}, 0},
                  {32001, 'B', "Processed 4 dives", 4000, yes, "Processed 4 dives", 4000}};
    QTest::newRow("a failure outlives a longer result, for its whole time")
        << Script{{0, 'R', "WIFI Dive log download: Done", 60000, yes, "WIFI Dive log download: Done", 60000},
                  {500, 'F', NotSent, 30000, no, {}, 0},
                  {60000, 'E', {}, 0, yes, NotSent, 30000},
                  {89999, 'B', "Processed 4 dives", 4000, yes, shared(NotSent, "Processed 4 dives"), 1},
                  {90000, 'E', {}, 0, yes, "Processed 4 dives", 3999}};
    QTest::newRow("a result's end seen late still leaves the failure its whole time")
        << Script{{0, 'R', Failed, 60000, yes, Failed, 60000},
                  {500, 'F', NotSent, 30000, no, {}, 0},
                  {60400, 'E', {}, 0, yes, NotSent, 30000},
                  {90399, 'E', {}, 0, no, {}, 0},
                  {90400, 'B', "Processed 4 dives", 4000, yes, "Processed 4 dives", 4000}};
    QTest::newRow("a failure not yet read waits behind a newer result")
        << Script{{0, 'R', "Port selected", 2000, yes, "Port selected", 2000},
                  {500, 'F', NotSent, 30000, no, {}, 0},
                  {1000, 'R', Failed, 60000, yes, Failed, 60000},
                  {2000, 'E', {}, 0, no, {}, 0},
                  {61000, 'E', {}, 0, yes, NotSent, 30000}};
    QTest::newRow("a closed tool's empty result lets a failure not yet read out")
        << Script{{0, 'R', Failed, 60000, yes, Failed, 60000},
                  {500, 'F', NotSent, 30000, no, {}, 0},
                  {1000, 'R', {}, 60000, yes, NotSent, 30000},
                  {31000, 'E', {}, 0, no, {}, 0},
                  {31001, 'B', "Processed 4 dives", 4000, yes, "Processed 4 dives", 4000}};
    QTest::newRow("a result without a time holds until the next result")
        << Script{{0, 'R', "KAVRI settings not written", 0, yes, "KAVRI settings not written", 0},
                  {10000000, 'B', "Processed 3 dives", 4000, no, {}, 0},
                  {10000001, 'E', {}, 0, no, {}, 0},
                  {10000002, 'R', "Port selected", 2000, yes, "Port selected", 2000}};
}

void TestStatusarbiter::scripts()
{
    QFETCH(Script, script);
    qint64 now = 0;
    StatusArbiter arbiter([&now] { return now; });
    for (int i = 0; i < script.size(); ++i) {
        const Step &step = script.at(i);
        now = step.at;
        StatusArbiter::Shown shown;
        if (step.op == 'R')
            shown = arbiter.result(step.text, step.ms);
        else if (step.op == 'F')
            shown = arbiter.failure(step.text, step.ms);
        else if (step.op == 'B')
            shown = arbiter.background(step.text, step.ms);
        else
            shown = arbiter.expire();
        const QByteArray where = QByteArray::number(i) + ": " + step.op + " at " + QByteArray::number(step.at);
        QVERIFY2(shown.show == step.shows, where.constData());
        if (step.shows) {
            QVERIFY2(shown.text == step.shown, (where + " shows " + shown.text.toUtf8()).constData());
            QVERIFY2(shown.ms == step.shownMs, (where + " for " + QByteArray::number(shown.ms)).constData());
        }
    }
}

void TestStatusarbiter::heldAndWaitingFollowTheClock()
{
    qint64 now = 0;
    StatusArbiter arbiter([&now] { return now; });
    QCOMPARE(arbiter.held(), QString());
    QCOMPARE(arbiter.heldForMs(), -1);
    arbiter.result(Failed, 60000);
    arbiter.background(QStringLiteral("Processed DB 2 files"), 30000);
    now = 5000;
    QCOMPARE(arbiter.held(), Failed);
    QCOMPARE(arbiter.heldForMs(), 55000);
    QCOMPARE(arbiter.waiting(), QStringLiteral("Processed DB 2 files"));
    now = 30000;
    QCOMPARE(arbiter.waiting(), QString());
    QCOMPARE(arbiter.held(), Failed);
    now = 60000;
    QCOMPARE(arbiter.held(), QString());
    QCOMPARE(arbiter.heldForMs(), -1);

    // What a status tip gives back is the failure's whole line.
    arbiter.failure(NoDocument, 30000);
    arbiter.background(QStringLiteral("Processed 2 dives"), 4000);
    now = 65000;
    QCOMPARE(arbiter.held(), NoDocument);
    QCOMPARE(arbiter.heldLine(), shared(NoDocument, QStringLiteral("Processed 2 dives")));
    QCOMPARE(arbiter.failureText(), NoDocument);
    QCOMPARE(arbiter.waiting(), QString());
    QCOMPARE(arbiter.heldForMs(), 25000);
    now = 90000;
    QCOMPARE(arbiter.held(), QString());
    QCOMPARE(arbiter.heldLine(), QString());
    QCOMPARE(arbiter.failureText(), QString());
    QCOMPARE(arbiter.heldForMs(), -1);
}

QTEST_GUILESS_MAIN(TestStatusarbiter)
#include "tst_statusarbiter.moc"
