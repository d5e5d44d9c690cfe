#include "can/messages/canmessage.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
can_msg_t frame(uint32_t id, uint8_t b0 = 0, uint8_t b7 = 0)
{
    can_msg_t f{};
    f.id = id;
    f.data[0] = b0;
    f.data[7] = b7;
    return f;
}

struct Spies {
    explicit Spies(CanMessage &m)
        : update(&m, &CanMessage::sig_update_msg), changed(&m, &CanMessage::sig_value_changed),
          detected(&m, &CanMessage::sig_detected), lost(&m, &CanMessage::sig_lost)
    {
    }
    QList<int> counts() const { return {update.count(), changed.count(), detected.count(), lost.count()}; }
    void clear()
    {
        update.clear();
        changed.clear();
        detected.clear();
        lost.clear();
    }
    QSignalSpy update, changed, detected, lost;
};
} // namespace

class TestCanMessage : public QObject
{
    Q_OBJECT
private slots:
    void freshMessage();
    void lifecycle();
    void changeDetection();
    void detectedSeesNewFrame();
    void watchdogLapsesForReal();
    void zeroTimeoutStaysValid();
    void byteImages();
    void settersSignalOnlyOnChange();
    void copyCompareStream();
};

void TestCanMessage::freshMessage()
{
    CanMessage m;
    QCOMPARE(m.id(), 0u);
    QCOMPARE(m.dataBytes(), QByteArray(8, '\0'));
    QVERIFY(!m.isValid());
    QVERIFY(!m.isDetected());
    QCOMPARE(m.state(), int(CanMessage::NOT_DETECTED));
    QVERIFY(!m.watchdog().isActive());
    QVERIFY(m.watchdog().isSingleShot());
}

void TestCanMessage::lifecycle()
{
    CanMessage m;
    Spies s(m);

    // First frame, even all zero like the stored value, counts as a change.
    QVERIFY(m.update(frame(0), 6000));
    QCOMPARE(s.counts(), (QList<int>{1, 1, 1, 0}));
    QCOMPARE(m.state(), int(CanMessage::DETECTED));
    QVERIFY(m.isValid() && m.isDetected());
    QVERIFY(m.watchdog().isActive());
    QCOMPARE(m.watchdog().interval(), 6000);
    QCOMPARE(s.update.at(0).at(0).value<const CanMessage *>(), &m);

    // The same frame again: an update only, watchdog re-armed.
    s.clear();
    QVERIFY(!m.update(frame(0), 6000));
    QCOMPARE(s.counts(), (QList<int>{1, 0, 0, 0}));
    QVERIFY(m.watchdog().isActive());

    // Lapse: not valid, lost, then the update; id and data stay.
    m.update(frame(0x0C401C01, 0x42), 6000);
    s.clear();
    m.onTimeout();
    QCOMPARE(s.counts(), (QList<int>{1, 0, 0, 1}));
    QVERIFY(!m.isValid());
    QVERIFY(m.isDetected());
    QCOMPARE(m.state(), int(CanMessage::LOST));
    QCOMPARE(m.id(), 0x0C401C01u);
    QCOMPARE(int(m.data()[0]), 0x42);
    QVERIFY(!m.watchdog().isActive());

    // A second lapse while lost changes nothing but the update.
    s.clear();
    m.onTimeout();
    QCOMPARE(s.counts(), (QList<int>{1, 0, 0, 0}));

    // Back on the bus: redetected, and the same frame counts as changed.
    s.clear();
    QVERIFY(m.update(frame(0x0C401C01, 0x42), 6000));
    QCOMPARE(s.counts(), (QList<int>{1, 1, 1, 0}));
    QCOMPARE(m.state(), int(CanMessage::REDETECTED));

    s.clear();
    m.onTimeout();
    QCOMPARE(m.state(), int(CanMessage::LOST));
    QCOMPARE(s.lost.count(), 1);

    // Lapse before anything arrived: stays not detected, no sig_lost.
    CanMessage fresh;
    Spies f(fresh);
    fresh.onTimeout();
    QCOMPARE(f.counts(), (QList<int>{1, 0, 0, 0}));
    QCOMPARE(fresh.state(), int(CanMessage::NOT_DETECTED));
}

void TestCanMessage::changeDetection()
{
    CanMessage m;
    m.update(frame(0x0C400700, 1, 2), 6000);
    QVERIFY(!m.update(frame(0x0C400700, 1, 2), 6000));
    QVERIFY(m.update(frame(0x0C400701, 1, 2), 6000)); // another node is another value
    QVERIFY(m.update(frame(0x0C400701, 1, 3), 6000)); // last byte counts too
    QCOMPARE(int(m.data()[7]), 3);
    QCOMPARE(m.id(), 0x0C400701u);
}

void TestCanMessage::detectedSeesNewFrame()
{
    CanMessage m;
    uint32_t seenId = 0;
    int seenByte = -1;
    QStringList order;
    connect(&m, &CanMessage::sig_detected, this, [&] {
        seenId = m.id();
        seenByte = m.data()[0];
        order << "detected";
    });
    connect(&m, &CanMessage::sig_update_msg, this, [&] { order << "update"; });
    connect(&m, &CanMessage::sig_value_changed, this, [&] { order << "changed"; });
    connect(&m, &CanMessage::sig_lost, this, [&] { order << (m.isValid() ? "lost valid" : "lost"); });

    m.update(frame(0x0C401C2B, 0x77), 6000);
    QCOMPARE(seenId, 0x0C401C2Bu);
    QCOMPARE(seenByte, 0x77);
    m.onTimeout();
    m.update(frame(0x0C401C2B, 0x78), 6000);
    QCOMPARE(seenByte, 0x78);
    QCOMPARE(order, (QStringList{"detected", "update", "changed", "lost", "update", "detected",
                                 "update", "changed"}));
}

void TestCanMessage::watchdogLapsesForReal()
{
    CanMessage m;
    QSignalSpy lost(&m, &CanMessage::sig_lost);
    m.update(frame(1), 20);
    QVERIFY(lost.wait(2000));
    QVERIFY(!m.isValid());
}

void TestCanMessage::zeroTimeoutStaysValid()
{
    CanMessage m;
    m.update(frame(1), 6000);
    QVERIFY(m.watchdog().isActive());
    m.update(frame(1), 0); // stops the running watchdog, arms none
    QVERIFY(m.isValid());
    QVERIFY(!m.watchdog().isActive());
    m.update(frame(1), -5);
    QVERIFY(!m.watchdog().isActive());
}

void TestCanMessage::byteImages()
{
    CanMessage m(nullptr, 0x12345, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7);
    QCOMPARE(m.idBytesLE(), QByteArray::fromHex("45230100"));
    QCOMPARE(m.idBytesBE(), QByteArray::fromHex("00012345"));
    QCOMPARE(m.toBytesLE(), QByteArray::fromHex("45230100a0a1a2a3a4a5a6a7"));
    QCOMPARE(m.toBytesBE(), QByteArray::fromHex("00012345a0a1a2a3a4a5a6a7"));
    can_msg_t out;
    QVERIFY(!m.toCanMsg(&out)); // built, not received: not valid
    QCOMPARE(out.id, 0x12345u);
    QCOMPARE(int(out.data[7]), 0xA7);

    CanMessage fromLE(nullptr, QByteArray::fromHex("45230100a0a1a2a3a4a5a6a7"));
    QVERIFY(fromLE == m);
    QVERIFY(fromLE.isValid());

    // Short and long images: never read past the input, never past 8 data bytes.
    CanMessage r;
    QSignalSpy upd(&r, &CanMessage::sig_update_msg);
    r.fromBytesBE(QByteArray::fromHex("00012345aa"));
    QCOMPARE(r.id(), 0x12345u);
    QCOMPARE(r.dataBytes(), QByteArray::fromHex("aa00000000000000"));
    r.fromBytesLE(QByteArray::fromHex("010203"));
    QCOMPARE(r.id(), 0u);
    QCOMPARE(r.dataBytes(), QByteArray(8, '\0'));
    QVERIFY(r.isValid());
    r.fromBytesLE(QByteArray::fromHex("0100000011223344556677889900"));
    QCOMPARE(r.id(), 1u);
    QCOMPARE(r.dataBytes(), QByteArray::fromHex("1122334455667788"));
    QCOMPARE(upd.count(), 3);
    QCOMPARE(r.state(), int(CanMessage::NOT_DETECTED));
    QVERIFY(!r.watchdog().isActive());
}

void TestCanMessage::settersSignalOnlyOnChange()
{
    CanMessage m;
    QSignalSpy upd(&m, &CanMessage::sig_update_msg);
    m.setId(0);
    m.setValid(false);
    const uint8_t zero[8] = {};
    m.setData(zero);
    QCOMPARE(upd.count(), 0);
    m.setId(5);
    m.setValid(true);
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    m.setData(one);
    QCOMPARE(upd.count(), 3);
}

void TestCanMessage::copyCompareStream()
{
    CanMessage a;
    a.update(frame(0x0C400E07, 3, 9), 6000);
    a.onTimeout();
    a.update(frame(0x0C400E07, 3, 9), 6000);
    QCOMPARE(a.state(), int(CanMessage::REDETECTED));

    CanMessage b;
    b = a;
    QVERIFY(b == a);
    QVERIFY(b.isValid() && b.isDetected());
    QCOMPARE(b.state(), int(CanMessage::REDETECTED));
    QVERIFY(!b.watchdog().isActive());

    CanMessage c(nullptr, a); // id and data only
    QVERIFY(c == a);
    QVERIFY(!c.isValid());
    c.setId(1);
    QVERIFY(c != a);

    QByteArray buf;
    {
        QDataStream out(&buf, QIODevice::WriteOnly);
        out << a;
    }
    QCOMPARE(buf.size(), 4 + 8 + 1 + 1 + 4);
    CanMessage d;
    {
        QDataStream in(buf);
        in >> d;
    }
    QVERIFY(d == a);
    QVERIFY(d.isValid() && d.isDetected());
    QCOMPARE(d.state(), int(CanMessage::REDETECTED));
    QVERIFY(!d.watchdog().isActive());

    // A stored state outside the four known ones reads as not detected.
    buf[buf.size() - 1] = 7;
    {
        QDataStream in(buf);
        in >> d;
    }
    QCOMPARE(d.state(), int(CanMessage::NOT_DETECTED));

    QString text;
    QDebug(&text) << a;
    text = text.trimmed();
    QVERIFY2(text.startsWith("CanMessage (valid=true, Detected=true, ConnectionState=REDETECTED, Timer(true,"), qPrintable(text));
    QVERIFY2(text.endsWith("), id=0c400e07, data=[0300000000000009])"), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestCanMessage)
#include "tst_canmessage.moc"
