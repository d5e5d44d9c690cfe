// The redbox parser with lines injected as the link hands them over: the
// command lines, the replies it takes and ignores, the pacing, the CRC check
// (against an independent CRC-8) and the files it writes, read back by the
// fixture script.
#include "bluetooth/btredboxparser.h"
#include "support/bluetooth/btlogfixture.h"
#include "support/formats/hvrbfixture.h"
#include "support/testpaths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using btlogfixture::btLog;

QJsonArray logRows(quint32 number, int count)
{
    return btlogfixture::logRows(number, count, 3);
}

// CRC-8 of each block from crcmod.
QList<int> oracleCrcs(const QList<QByteArray> &blocks)
{
    QByteArray input;
    for (const QByteArray &b : blocks)
        input += "00 " + b.toHex() + "\n";
    QByteArray out;
    if (testsupport::runPython(QStringLiteral("crc8_oracle.py"), {}, &out, nullptr, input) != 0)
        return {};
    QList<int> crcs;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            crcs << line.trimmed().toInt(nullptr, 16);
    return crcs;
}

struct Wire
{
    explicit Wire(BtRedboxParser &p) : sent(&p, &BtRedboxParser::sigWriteData), status(&p, &BtRedboxParser::eventRedboxFileStatus) {}
    QSignalSpy sent;
    QSignalSpy status;
    QList<QByteArray> lines() const
    {
        QList<QByteArray> out;
        for (const auto &args : sent)
            out << args.at(0).toByteArray();
        return out;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &args : status)
            out << args.at(0).toString();
        return out;
    }
    void clear()
    {
        sent.clear();
        status.clear();
    }
};

QStringList files(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

} // namespace

class TestBtRedboxParser : public QObject
{
    Q_OBJECT

private slots:
    void commandLines();
    void indexReplies_data();
    void indexReplies();
    void wholeLogWritten();
    void transferEdges();
    void badBlockFailsTheLog();
    void endCodes();
    void blockIsAnsweredBeforeItIsKept();
};

void TestBtRedboxParser::commandLines()
{
    BtRedboxParser p;
    Wire w(p);
    p.request_redbox_index();
    p.request_redbox_index(0x1A);
    p.request_redbox_file(6);
    p.request_redbox_file(0xFFFFFFFF, 2, 0x10);
    p.ask_for_next_block();
    QCOMPARE(w.lines(), (QList<QByteArray>{"D0?\n", "D0?0000001A\n", "D0:00000006,00000000,FFFFFFFF\n",
                                           "D0:FFFFFFFF,00000002,00000010\n", "D0N\n"}));
    QVERIFY(p.m_transfer_active);
}

void TestBtRedboxParser::indexReplies_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("text");
    QTest::newRow("range") << QByteArray("RBIT:5,7,0") << true << "Redbox 5..7";
    QTest::newRow("range, empty third field") << QByteArray("RBIT:5,7,") << true << "Redbox 5..7";
    QTest::newRow("range, two fields") << QByteArray("RBIT:5,7") << false << QString();
    QTest::newRow("range, four fields") << QByteArray("RBIT:5,7,0,1") << false << QString();
    QTest::newRow("size") << QByteArray("RBIS:6,1200") << true << "Redbox seq 6 sz 1200";
    QTest::newRow("size, three fields") << QByteArray("RBIS:6,1200,1") << false << QString();
    QTest::newRow("unknown") << QByteArray("RBX:1,2,3") << false << QString();
}

void TestBtRedboxParser::indexReplies()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, taken);
    QFETCH(QString, text);
    BtRedboxParser p;
    Wire w(p);
    p.handleWriteData(line);
    QCOMPARE(w.lines(), taken ? QList<QByteArray>{"D0N\n"} : QList<QByteArray>{});
    QCOMPARE(w.texts(), taken ? QStringList{text} : QStringList{});
    if (line.startsWith("RBIT")) {
        QCOMPARE(p.m_index_valid, taken);
        QCOMPARE(p.m_index_first, taken ? 5u : 0u);
        QCOMPARE(p.m_index_last, taken ? 7u : 0u);
    } else if (line.startsWith("RBIS")) {
        QCOMPARE(p.m_info_valid, taken);
        QCOMPARE(p.m_info_seq, taken ? 6u : 0u);
        QCOMPARE(p.m_info_size, taken ? 1200u : 0u);
    }
    // A new index request forgets both answers.
    p.request_redbox_index();
    QVERIFY(!p.m_index_valid && !p.m_info_valid);
}

void TestBtRedboxParser::wholeLogWritten()
{
    QTemporaryDir dir;
    BtRedboxParser p;
    p.m_folder = dir.path();
    Wire w(p);
    const QJsonArray rows = logRows(7, 150);
    const QByteArray data = btLog(rows);
    QVERIFY(data.size() > 1000);
    QList<QByteArray> blocks;
    for (int at = 0; at < data.size(); at += 100)
        blocks << data.mid(at, 100);
    const QList<int> crcs = oracleCrcs(blocks);
    QCOMPARE(crcs.size(), blocks.size());

    const auto sendLog = [&] {
        p.request_redbox_file(7);
        w.clear();
        p.handleWriteData("RBH:01223629,7,0,0," + QByteArray::number(data.size()) + ",1");
        int left = data.size();
        for (int i = 0; i < blocks.size(); ++i) {
            left -= blocks.at(i).size();
            // Lower-case hex and blanks around the field are taken as well.
            const QByteArray hex = i % 2 ? blocks.at(i).toHex() : " " + blocks.at(i).toHex().toUpper() + " ";
            p.handleWriteData("RBD:7,0," + QByteArray::number(left) + "," + hex + ","
                              + QByteArray::number(crcs.at(i)));
        }
    };
    sendLog();
    QCOMPARE(w.texts().first(), QStringLiteral("Redbox 12abcd : 7 (0.0%)"));
    // Every reply was paced with exactly one "next".
    QCOMPARE(w.lines().size(), 1 + blocks.size());
    QVERIFY(!p.m_file_written);
    p.handleWriteData("RBS:0,0");
    QCOMPARE(w.lines().size(), 1 + blocks.size()); // no "next" after the end
    QVERIFY(p.m_file_written && !p.m_transfer_active);
    QCOMPARE(w.texts().last(), QString());
    QCOMPARE(files(dir.path()), QStringList{"rb0012ABCD_7_150_20240305_102030.hvrb"});
    QCOMPARE(p.m_last_file, dir.filePath("rb0012ABCD_7_150_20240305_102030.hvrb"));

    QString error;
    const QJsonObject dump = hvrbfixture::dump(p.m_last_file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray chunks = dump.value("chunks").toArray();
    QCOMPARE(chunks.size(), 2);
    QCOMPARE(chunks.at(0).toObject().value("text").toString(),
             QStringLiteral("Redbox file created by Dorvanik 1.44\nSN: 0012ABCD\nSEQ: 7\n"));
    QCOMPARE(chunks.at(1).toObject().value("tag").toString(), QStringLiteral("EVG2"));
    QCOMPARE(chunks.at(1).toObject().value("evg").toArray(), rows);

    // The same log again gets the counter; the first file stays.
    sendLog();
    p.handleWriteData("RBE:0");
    QCOMPARE(files(dir.path()), (QStringList{"rb0012ABCD_7_150_20240305_102030(1).hvrb",
                                             "rb0012ABCD_7_150_20240305_102030.hvrb"}));
}

void TestBtRedboxParser::transferEdges()
{
    QTemporaryDir dir;
    BtRedboxParser p;
    p.m_folder = dir.path();
    Wire w(p);

    // Nothing is taken outside a transfer, nor with the wrong field count.
    p.handleWriteData("RBH:01,2,0,0,100,1");
    p.handleWriteData("RBD:2,0,0,00,0");
    p.handleWriteData("RBS:0");
    p.handleWriteData("RBE:0"); // a stray end writes nothing
    p.request_redbox_file(2);
    w.clear();
    p.handleWriteData("RBH:01,2,0,0,100");
    p.handleWriteData("RBH:01,2,0,0,100,1,9");
    p.handleWriteData("RBD:2,0,0");
    QVERIFY(w.lines().isEmpty() && w.texts().isEmpty());
    QVERIFY(!p.m_file_written);
    QVERIFY(files(dir.path()).isEmpty());

    // Progress follows what the unit says is left; a block without its CRC
    // and one of another log are answered but not kept.
    p.handleWriteData("RBH:01,2,0,0,1000,1");
    p.handleWriteData("RBD:2,0,250,0102030405060708");
    QCOMPARE(w.texts().last(), QStringLiteral("Redbox 1 : 2 (75.0%)"));
    QCOMPARE(w.status.last().at(1).toInt(), 75);
    p.handleWriteData("RBD:9,0,100,0102," + QByteArray::number(0x8D));
    QCOMPARE(w.lines().size(), 3);
    QVERIFY(p.m_data.isEmpty());
    QVERIFY(p.m_transfer_active);

    // An empty log is written at once under the download-time name.
    p.request_redbox_file(3);
    w.clear();
    p.handleWriteData("RBH:01,3,0,0,0,0");
    QCOMPARE(w.lines(), QList<QByteArray>{"D0N\n"});
    QVERIFY(p.m_file_written);
    const QStringList written = files(dir.path());
    QCOMPARE(written.size(), 1);
    QVERIFY2(QRegularExpression("^rb00000001_3_\\d{8}_\\d{4}\\.hvrb$").match(written.at(0)).hasMatch(),
             qPrintable(written.at(0)));

    // A dropped transfer writes nothing when the unit ends it later.
    p.request_redbox_file(4);
    p.handleWriteData("RBH:01,4,0,0,8,1");
    p.cancel_transfer();
    p.handleWriteData("RBD:4,0,0,0102030405060708,1");
    p.handleWriteData("RBE:0");
    QCOMPARE(files(dir.path()).size(), 1);
}

// A bad block: the log fails, later blocks are still paced so the unit gets
// to its end, and the end writes nothing.
void TestBtRedboxParser::badBlockFailsTheLog()
{
    QTemporaryDir dir;
    BtRedboxParser p;
    p.m_folder = dir.path();
    Wire w(p);
    const QByteArray data = btLog(logRows(5, 40));
    const QList<QByteArray> blocks{data.left(100), data.mid(100, 100), data.mid(200)};
    const QList<int> crcs = oracleCrcs(blocks);
    QCOMPARE(crcs.size(), 3);
    for (const QByteArray &end : {QByteArray("RBS:0"), QByteArray("RBE:0"), QByteArray("RBE:3")}) {
        p.request_redbox_file(5);
        w.clear();
        p.handleWriteData("RBH:01,5,0,0," + QByteArray::number(data.size()) + ",1");
        p.handleWriteData("RBD:5,0," + QByteArray::number(data.size() - 100) + "," + blocks.at(0).toHex() + ","
                          + QByteArray::number(crcs.at(0)));
        p.handleWriteData("RBD:5,0,40," + blocks.at(1).toHex() + "," + QByteArray::number(crcs.at(1) ^ 1));
        QVERIFY(w.texts().last().startsWith(QStringLiteral("Error - Redbox 1 : 5 (")));
        QVERIFY(!p.m_transfer_active);
        p.handleWriteData("RBD:5,0,0," + blocks.at(2).toHex() + "," + QByteArray::number(crcs.at(2)));
        QCOMPARE(w.lines().size(), 4);
        QVERIFY(!p.m_file_written);
        p.handleWriteData(end);
        QVERIFY(p.m_file_written);
        QVERIFY(p.m_last_file.isEmpty());
        QVERIFY(p.m_last_error.contains(QStringLiteral("failed its check")));
        QVERIFY(files(dir.path()).isEmpty());
    }
}

void TestBtRedboxParser::endCodes()
{
    QTemporaryDir dir;
    BtRedboxParser p;
    p.m_folder = dir.path();
    Wire w(p);
    const QJsonArray rows = logRows(8, 20);
    const QByteArray data = btLog(rows);
    const QByteArray shortBlock = QByteArray::fromHex("0102030405060708");
    const QList<int> crcs = oracleCrcs({data, shortBlock});
    QCOMPARE(crcs.size(), 2);
    for (const int code : {0, 5}) {
        p.request_redbox_file(8);
        p.handleWriteData("RBH:01,8,0,0," + QByteArray::number(data.size()) + ",1");
        p.handleWriteData("RBD:8,0,0," + data.toHex() + "," + QByteArray::number(crcs.at(0)));
        p.handleWriteData("RBE:" + QByteArray::number(code));
        QCOMPARE(w.texts().last(), code ? QStringLiteral("Redbox with error 5") : QString());
    }
    QCOMPARE(files(dir.path()), (QStringList{"rb00000001_8_20_20240305_102030.hvrb",
                                             "rb00000001_8_20_20240305_102030_timeout.hvrb"}));
    // Data that is not a log under our key leaves no file and says why.
    p.request_redbox_file(9);
    p.handleWriteData("RBH:01,9,0,0,8,1");
    p.handleWriteData("RBD:9,0,0," + shortBlock.toHex() + "," + QByteArray::number(crcs.at(1)));
    p.handleWriteData("RBS:0");
    QVERIFY(p.m_file_written);
    QVERIFY(p.m_last_file.isEmpty());
    QVERIFY(p.m_last_error.contains(QStringLiteral("deciphered")));
    QCOMPARE(files(dir.path()).size(), 2);
}

// The unit sends its next block only once this one is answered: the answer
// goes first, and the block is checked and kept after it. A transfer dropped
// or asked for anew in between (from another thread, here from the answer's
// receiver) keeps nothing of it and shows no status for it.
void TestBtRedboxParser::blockIsAnsweredBeforeItIsKept()
{
    const QList<QByteArray> blocks{QByteArray::fromHex("0011223344556677"), QByteArray::fromHex("8899aabbccddeeff")};
    const QList<int> crcs = oracleCrcs(blocks);
    QCOMPARE(crcs.size(), 2);
    const QStringList cases{QStringLiteral("nothing"), QStringLiteral("cancel"), QStringLiteral("new request")};
    for (const QString &between : cases) {
        BtRedboxParser p;
        Wire w(p);
        QList<int> keptAtAnswer;
        QObject::connect(
            &p, &BtRedboxParser::sigWriteData, &p,
            [&](const QByteArray &line) {
                if (line != "D0N\n")
                    return;
                {
                    QMutexLocker lock(&p.m_mutex);
                    keptAtAnswer << p.m_data.size();
                }
                if (keptAtAnswer.size() == 3 && between == QLatin1String("cancel"))
                    p.cancel_transfer();
                else if (keptAtAnswer.size() == 3 && between == QLatin1String("new request"))
                    p.request_redbox_file(4);
            },
            Qt::DirectConnection);
        p.request_redbox_file(4);
        p.handleWriteData("RBH:01,4,0,0,16,1");
        p.handleWriteData("RBD:4,0,8," + blocks.at(0).toHex() + "," + QByteArray::number(crcs.at(0)));
        p.handleWriteData("RBD:4,0,0," + blocks.at(1).toHex() + "," + QByteArray::number(crcs.at(1)));
        QVERIFY2(keptAtAnswer == (QList<int>{0, 0, 8}), qPrintable(between));
        QCOMPARE(w.texts().at(1), QStringLiteral("Redbox 1 : 4 (50.0%)"));
        if (between == QLatin1String("nothing")) {
            QCOMPARE(p.m_data, blocks.at(0) + blocks.at(1));
            QCOMPARE(w.texts().size(), 3);
            QCOMPARE(w.texts().last(), QStringLiteral("Redbox 1 : 4 (100.0%)"));
        } else {
            QVERIFY2(p.m_data.isEmpty(), qPrintable(between));
            QCOMPARE(w.texts().size(), 2);
            QCOMPARE(p.m_transfer_active, between != QLatin1String("cancel"));
            QVERIFY(!p.m_transfer_failed);
            QVERIFY(p.m_last_error.isEmpty());
        }
    }
}

QTEST_GUILESS_MAIN(TestBtRedboxParser)
#include "tst_btredboxparser.moc"
