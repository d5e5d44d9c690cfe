#pragma once
#include "can/registers/canregisterlist.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <QString>
#include <QStringList>
#include <cstring>
#include <functional>
#include <initializer_list>

// A frame from an identifier and up to eight data bytes (the rest zero).
inline can_msg_t canFrame(uint32_t id, std::initializer_list<uint8_t> bytes)
{
    can_msg_t f;
    f.id = id;
    std::memset(f.data, 0, 8);
    int i = 0;
    for (uint8_t b : bytes) {
        if (i < 8)
            f.data[i] = b;
        ++i;
    }
    return f;
}

// "14200706: 01 06 01 02 00 00 00 00", for readable comparisons.
inline QString frameText(const can_msg_t &f)
{
    QString s = QString::asprintf("%08X:", f.id);
    for (uint8_t b : f.data)
        s += QString::asprintf(" %02X", b);
    return s;
}

inline QStringList frameTexts(const QList<can_msg_t> &frames)
{
    QStringList out;
    for (const can_msg_t &f : frames)
        out << frameText(f);
    return out;
}

// The CAN object chain with a recording transmit path: every frame the chain
// sends is kept (with its flag) and optionally handed to a peer such as a
// simulated unit. Received frames come in through feed(), which dispatches
// class-2 frames the way the handler does.
class RecordingCan : public CanRegisterList
{
public:
    explicit RecordingCan(QObject *parent = nullptr) : CanRegisterList(parent) {}

    int send_frame(const can_msg_t *frame, int flag) override
    {
        sent.append(*frame);
        flags.append(flag);
        if (forward)
            forward(*frame);
        return 1;
    }

    void feed(const can_msg_t &frame)
    {
        if (CanId::frameClass(frame.id) == 2)
            mfm_handleFrame(frame);
    }

    // Feeds a whole message from a unit as its sender would put it on the bus
    // (first frame, then consecutive frames without waiting for 0x30).
    void feedMessage(uint32_t service, uint8_t node, const QByteArray &payload)
    {
        const uint32_t id = 0x14200000u | (service << 8 & 0xFFF00u) | node;
        const int n = payload.size();
        const auto *p = reinterpret_cast<const uint8_t *>(payload.constData());
        can_msg_t f = canFrame(id, {0xFE});
        if (n <= 6) {
            f.data[1] = uint8_t(n);
            std::memcpy(f.data + 2, p, size_t(n));
            feed(f);
            return;
        }
        f.data[1] = uint8_t(0x10 | (n >> 8 & 0x0F));
        f.data[2] = uint8_t(n & 0xFF);
        std::memcpy(f.data + 3, p, 5);
        feed(f);
        uint8_t seq = 1;
        for (int at = 5; at < n; at += 6, ++seq) {
            can_msg_t c = canFrame(id, {0xFE, uint8_t(0x20 | (seq & 0x0F))});
            std::memcpy(c.data + 2, p + at, size_t(std::min(6, n - at)));
            feed(c);
        }
    }

    // Transport frames only (the 0xFFF broadcasts left out).
    QList<can_msg_t> transportFrames() const
    {
        QList<can_msg_t> out;
        for (const can_msg_t &f : sent)
            if (CanId::frameClass(f.id) == 2)
                out.append(f);
        return out;
    }

    // Leaves the two transport sides on their own: their signals no longer
    // reach the service layer (and through it the register task).
    void detachServices()
    {
        disconnect(this, &can_mfm_rec_transport::s_mfm_rec_done, this, &can_mfm_transport::get_mfm_rec_done);
        disconnect(this, &can_mfm_rec_transport::s_mfm_rec_timeout, this, &can_mfm_transport::get_mfm_rec_timeout);
        disconnect(this, &can_mfm_send_transport::s_mfm_tx_done, this, &can_mfm_transport::get_mfm_tx_done);
        disconnect(this, &can_mfm_send_transport::s_mfm_tx_timeout, this, &can_mfm_transport::get_mfm_tx_timeout);
    }

    // Inner state for the tests.
    int recState() const { return m_rec_state; }
    int txState() const { return m_tx_state; }
    int txResult() const { return m_tx_result; }
    QTimer &recTimer() { return m_rec_timer; }
    QTimer &txTickTimer() { return m_tx_tick_timer; }
    QTimer &txSendTimer() { return m_tx_send_timer; }
    QTimer &replyTimer() { return m_reply_timer; }
    void setPending(bool p) { m_pending = p; }
    void setTarget(uint8_t t) { m_target = t; }

    QList<can_msg_t> sent;
    QList<int> flags;
    std::function<void(const can_msg_t &)> forward;
};
