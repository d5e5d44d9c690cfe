// Line handling of the three adapter drivers and the port-picking rules,
// without a serial port.
#include "can/adapters/handlerbt.h"
#include "can/adapters/handlerdaxo.h"
#include "can/adapters/handlerlawicel.h"
#include "can/adapters/serialportlist.h"
#include "core/crc.h"
#include "support/can/serialsim.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(SerialPortEntry)
Q_DECLARE_METATYPE(SerialAdapterPeer::Mode)

namespace {

// What a driver reported, in order: "F:<12-byte image hex>" or "X:<text>".
struct Recorder
{
    explicit Recorder(CanSerialAdapter *d)
    {
        QObject::connect(d, &CanSerialAdapter::onMessageReceivedCan, d,
                         [this](QCanMsg m) { events << "F:" + QString::fromLatin1(m.toBytesLE().toHex()); });
        QObject::connect(d, &CanSerialAdapter::onMessageReceivedText, d,
                         [this](QByteArray t) { events << "X:" + QString::fromLatin1(t); });
    }
    QStringList events;
};

const QString Zero = QStringLiteral("F:000000000000000000000000");

} // namespace

class TestCanAdapterLines : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // No driver here may find a real port.
        SerialPortList::setSource([] { return QList<SerialPortEntry>(); });
    }
    void daxoLines_data();
    void daxoLines();
    void lawicelLines_data();
    void lawicelLines();
    void btLines();
    void overlongLineIsDropped_data();
    void overlongLineIsDropped();
    void pickPort_data();
    void pickPort();
    void absolutePathIsOffered();
};

void TestCanAdapterLines::daxoLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("afterFirst");
    QTest::addColumn<QStringList>("afterAll");

    QTest::newRow("frame split in two chunks, too short to decode")
        << QList<QByteArray>{"[0b", "ad]\n"} << QStringList() << QStringList{Zero};
    QTest::newRow("two lines and half of a third")
        << QList<QByteArray>{"[230100000102030405060708]\n[01000000aa]\n[ff", "00000011]\n"}
        << QStringList{"F:230100000102030405060708", "F:01000000aa00000000000000"}
        << QStringList{"F:230100000102030405060708", "F:01000000aa00000000000000",
                       "F:ff0000001100000000000000"};
    QTest::newRow("text with CR LF") << QList<QByteArray>{"OK\r\n"} << QStringList{"X:OK"} << QStringList{"X:OK"};
    QTest::newRow("text around the brackets is ignored")
        << QList<QByteArray>{"xx[23010000]yy\n"} << QStringList{"F:230100000000000000000000"}
        << QStringList{"F:230100000000000000000000"};
    QTest::newRow("no closing bracket behind the opening one")
        << QList<QByteArray>{"]x[\n"} << QStringList{"X:]x["} << QStringList{"X:]x["};
    QTest::newRow("upper-case digits, blank lines skipped")
        << QList<QByteArray>{"\n\n  [FE0F4C0C0102030405060708]  \n"} << QStringList{"F:fe0f4c0c0102030405060708"}
        << QStringList{"F:fe0f4c0c0102030405060708"};
}

void TestCanAdapterLines::daxoLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, afterFirst);
    QFETCH(QStringList, afterAll);
    HandlerDaxo d(QStringLiteral("nothing-here"));
    Recorder r(&d);
    d.processReceived(chunks.first());
    QCOMPARE(r.events, afterFirst);
    for (int i = 1; i < chunks.size(); ++i)
        d.processReceived(chunks[i]);
    QCOMPARE(r.events, afterAll);
    QVERIFY(d.receiveTail().isEmpty());
}

void TestCanAdapterLines::lawicelLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("extended frame, both cases of digits")
        << QList<QByteArray>{"T000001238010203040506a7B8\r"} << QStringList{"F:23010000010203040506a7b8"};
    QTest::newRow("frame split over chunks")
        << QList<QByteArray>{"T1420", "07FE8FE060000000000", "00\r"} << QStringList{"F:fe072014fe06000000000000"};
    QTest::newRow("short data is padded")
        << QList<QByteArray>{"T00000123801020304\r"} << QStringList{"F:230100000102030400000000"};
    QTest::newRow("length code 4 is dropped")
        << QList<QByteArray>{"T000001234AABBCCDD\r"} << QStringList();
    QTest::newRow("short T line is dropped") << QList<QByteArray>{"T00000123\r"} << QStringList();
    QTest::newRow("standard frame is text") << QList<QByteArray>{"t1238AABBCCDDEEFF0011\r"}
                                            << QStringList{"X:t1238AABBCCDDEEFF0011"};
    QTest::newRow("error byte at the end of a chunk ends the line")
        << QList<QByteArray>{"V1013\x07", "\rN1234\r"} << QStringList{"X:V1013", "X:N1234"};
    QTest::newRow("only a carriage return") << QList<QByteArray>{"\r"} << QStringList();
}

void TestCanAdapterLines::lawicelLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, events);
    HandlerLawicel d(QStringLiteral("nothing-here"));
    Recorder r(&d);
    for (const QByteArray &c : chunks)
        d.processReceived(c);
    QCOMPARE(r.events, events);
}

void TestCanAdapterLines::btLines()
{
    HandlerBt d(QStringLiteral("nothing-here"));
    Recorder r(&d);
    // Line of identifier 0x14200701, data 01..08: CRC-8 0x09.
    QByteArray good = "t14200701010203040506070809";
    QCOMPARE(crc8(0, QByteArray::fromHex(good.mid(1, 24))), quint8(0x09));
    QByteArray bad = good;
    bad[bad.size() - 1] = '8';
    d.processReceived(good + "\r\n" + bad + "\n" + "T14200701010203040506070809\n" + "OK\n");
    QCOMPARE(r.events, (QStringList{"F:010720140102030405060708", Zero, "X:T14200701010203040506070809", "X:OK"}));
}

void TestCanAdapterLines::overlongLineIsDropped_data()
{
    QTest::addColumn<SerialAdapterPeer::Mode>("mode");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("DAXO") << SerialAdapterPeer::Daxo << QByteArray("\n") << QByteArray("[230100000102030405060708]");
    QTest::newRow("Lawicel") << SerialAdapterPeer::Slcan << QByteArray("\r")
                             << QByteArray("T0000012380102030405060708");
    QTest::newRow("Bluetooth") << SerialAdapterPeer::Bluetooth << QByteArray("\n")
                               << QByteArray("t14200701010203040506070809");
}

void TestCanAdapterLines::overlongLineIsDropped()
{
    QFETCH(SerialAdapterPeer::Mode, mode);
    QFETCH(QByteArray, end);
    QFETCH(QByteArray, frame);
    const std::unique_ptr<CanSerialAdapter> d = makeAdapterDriver(mode, QStringLiteral("x"));
    Recorder r(d.get());
    // A line that never ends: the tail stays bounded however much arrives...
    const QByteArray junk(1000, 'A');
    for (int i = 0; i < 20; ++i) {
        d->processReceived(junk + frame); // frame text inside the runaway line
        QVERIFY(d->receiveTail().size() <= CanSerialAdapter::MaxLineLength);
    }
    QVERIFY(r.events.isEmpty());
    // ...and when it ends, the whole line is dropped; the next one counts.
    d->processReceived("tail of the long line" + end + frame + end);
    QCOMPARE(r.events.size(), 1);
    QVERIFY(r.events[0].startsWith("F:"));
    QVERIFY(r.events[0] != Zero);
    // A complete line longer than the bound in one chunk is dropped too.
    d->processReceived(QByteArray(CanSerialAdapter::MaxLineLength + 1, 'B') + end + "OK" + end);
    QCOMPARE(r.events.last(), QStringLiteral("X:OK"));
    QCOMPARE(r.events.size(), 2);
}

void TestCanAdapterLines::pickPort_data()
{
    using L = QList<SerialPortEntry>;
    QTest::addColumn<L>("ports");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("expected"); // empty: no match

    const L com{{"COM1", "COM1", "x"}, {"COM11", "COM11", "x"}, {"COM3", "COM3", "x"}};
    QTest::newRow("COM1 does not match COM11") << com << "COM1" << "Halvoryn" << "COM1";
    QTest::newRow("suffix rule: 3 matches COM3") << com << "3" << "Halvoryn" << "COM3";
    QTest::newRow("last match wins") << com << "1" << "" << "COM11";
    QTest::newRow("case matters") << com << "com1" << "" << "";
    const L usb{{"ttyUSB0", "/dev/ttyUSB0", "Halvoryn"},
                {"ttyUSB1", "/dev/ttyUSB1", "LAWICEL"},
                {"ttyACM0", "/dev/ttyACM0", "Halvoryn"},
                {"ttyUSB2", "/dev/ttyUSB2", "halvoryn"}};
    QTest::newRow("empty name: last port of the maker") << usb << "" << "Halvoryn" << "/dev/ttyACM0";
    QTest::newRow("empty name: Lawicel") << usb << "" << "LAWICEL" << "/dev/ttyUSB1";
    QTest::newRow("empty name without a maker string never matches") << usb << "" << "" << "";
    QTest::newRow("name wins over the maker") << usb << "ttyUSB0" << "LAWICEL" << "/dev/ttyUSB0";
}

void TestCanAdapterLines::pickPort()
{
    QFETCH(QList<SerialPortEntry>, ports);
    QFETCH(QString, name);
    QFETCH(QString, manufacturer);
    QFETCH(QString, expected);
    SerialPortEntry found;
    QCOMPARE(SerialPortList::pick(ports, name, manufacturer, &found), !expected.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(found.systemLocation, expected);
}

void TestCanAdapterLines::absolutePathIsOffered()
{
    QTemporaryDir dir;
    const QString dev = dir.filePath("dev");
    QFile f(dev);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QList<SerialPortEntry> listed = SerialPortList::available(dev);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed[0].systemLocation, dev);
    QVERIFY(SerialPortList::available(dir.filePath("missing")).isEmpty());
    QVERIFY(SerialPortList::available(QStringLiteral("dev")).isEmpty()); // only absolute paths
}

QTEST_GUILESS_MAIN(TestCanAdapterLines)
#include "tst_canadapterlines.moc"
