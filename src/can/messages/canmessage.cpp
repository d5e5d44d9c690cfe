#include "can/messages/canmessage.h"

#include "core/byteorder.h"

#include <cstring>

CanMessage::CanMessage(QObject *parent) : QObject(parent)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &CanMessage::onTimeout);
}

CanMessage::CanMessage(QObject *parent, uint32_t id, const uint8_t data[8]) : CanMessage(parent)
{
    m_id = id;
    std::memcpy(m_data, data, 8);
}

CanMessage::CanMessage(QObject *parent, uint32_t id, uint8_t b0, uint8_t b1, uint8_t b2,
                       uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7)
    : CanMessage(parent)
{
    m_id = id;
    const uint8_t bytes[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
    std::memcpy(m_data, bytes, 8);
}

CanMessage::CanMessage(QObject *parent, const QByteArray &imageLE) : CanMessage(parent)
{
    fromBytesLE(imageLE);
}

CanMessage::CanMessage(QObject *parent, const can_msg_t &frame) : CanMessage(parent)
{
    setId(frame.id);
    setData(frame.data);
}

CanMessage::CanMessage(QObject *parent, const CanMessage &other) : CanMessage(parent)
{
    setId(other.m_id);
    setData(other.m_data);
}

CanMessage::~CanMessage() = default;

CanMessage &CanMessage::operator=(const CanMessage &other)
{
    if (this == &other)
        return *this;
    m_id = other.m_id;
    std::memcpy(m_data, other.m_data, 8);
    m_valid = other.m_valid;
    m_detected = other.m_detected;
    m_state = other.m_state;
    return *this;
}

bool CanMessage::operator==(const CanMessage &other) const
{
    return m_id == other.m_id && std::memcmp(m_data, other.m_data, 8) == 0;
}

bool CanMessage::update(const can_msg_t &frame, int timeoutMs)
{
    m_watchdog.stop();

    const bool wasValid = m_valid;
    m_detected = true;
    m_valid = true;

    bool changed = !wasValid;
    if (m_id != frame.id) {
        m_id = frame.id;
        changed = true;
    }
    if (std::memcmp(m_data, frame.data, 8) != 0) {
        std::memcpy(m_data, frame.data, 8);
        changed = true;
    }

    // Announced only after the frame is stored, so that a listener of
    // sig_detected reads the frame that brought the unit back, not the stale one.
    if (m_state == NOT_DETECTED) {
        m_state = DETECTED;
        emit sig_detected();
    } else if (m_state == LOST) {
        m_state = REDETECTED;
        emit sig_detected();
    }

    emit sig_update_msg(this);
    if (changed)
        emit sig_value_changed(this);

    if (timeoutMs > 0)
        m_watchdog.start(timeoutMs);
    return changed;
}

void CanMessage::onTimeout()
{
    m_watchdog.stop();
    m_valid = false;
    if (m_state == DETECTED || m_state == REDETECTED) {
        m_state = LOST;
        emit sig_lost();
    }
    emit sig_update_msg(this);
}

QByteArray CanMessage::dataBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(m_data), 8);
}

bool CanMessage::toCanMsg(can_msg_t *out) const
{
    if (out) {
        out->id = m_id;
        std::memcpy(out->data, m_data, 8);
    }
    return m_valid;
}

CanMessage::operator can_msg_t() const
{
    can_msg_t frame;
    toCanMsg(&frame);
    return frame;
}

QByteArray CanMessage::idBytesLE() const
{
    char b[4];
    byteorder::putLe32(b, m_id);
    return QByteArray(b, 4);
}

QByteArray CanMessage::idBytesBE() const
{
    char b[4];
    byteorder::putBe32(b, m_id);
    return QByteArray(b, 4);
}

QByteArray CanMessage::toBytesLE() const
{
    return idBytesLE() + dataBytes();
}

QByteArray CanMessage::toBytesBE() const
{
    return idBytesBE() + dataBytes();
}

void CanMessage::fromBytes(const QByteArray &bytes, bool littleEndian)
{
    m_valid = true;
    m_id = 0;
    std::memset(m_data, 0, 8);
    if (bytes.size() >= 4) {
        const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
        m_id = littleEndian ? byteorder::le32(p) : byteorder::be32(p);
        const int n = qMin(8, bytes.size() - 4);
        std::memcpy(m_data, p + 4, size_t(n));
    }
    emit sig_update_msg(this);
}

void CanMessage::fromBytesLE(const QByteArray &bytes)
{
    fromBytes(bytes, true);
}

void CanMessage::fromBytesBE(const QByteArray &bytes)
{
    fromBytes(bytes, false);
}

void CanMessage::setId(uint32_t id)
{
    if (m_id == id)
        return;
    m_id = id;
    emit sig_update_msg(this);
}

void CanMessage::setData(const uint8_t data[8])
{
    if (std::memcmp(m_data, data, 8) == 0)
        return;
    std::memcpy(m_data, data, 8);
    emit sig_update_msg(this);
}

void CanMessage::setValid(bool valid)
{
    if (m_valid == valid)
        return;
    m_valid = valid;
    emit sig_update_msg(this);
}

const char *CanMessage::stateName(int state)
{
    switch (state) {
    case NOT_DETECTED: return "NOT_DETECTED";
    case DETECTED: return "DETECTED";
    case LOST: return "LOST";
    case REDETECTED: return "REDETECTED";
    default: return "";
    }
}

QDataStream &operator<<(QDataStream &s, const CanMessage &m)
{
    s << qint32(m.id());
    for (int i = 0; i < 8; ++i)
        s << qint8(m.data()[i]);
    s << m.isValid() << m.isDetected() << qint32(m.state());
    return s;
}

QDataStream &operator>>(QDataStream &s, CanMessage &m)
{
    qint32 id = 0;
    s >> id;
    uint8_t data[8];
    for (auto &b : data) {
        qint8 v = 0;
        s >> v;
        b = uint8_t(v);
    }
    bool valid = false, detected = false;
    qint32 state = 0;
    s >> valid >> detected >> state;
    m.m_id = uint32_t(id);
    std::memcpy(m.m_data, data, 8);
    m.m_valid = valid;
    m.m_detected = detected;
    m.m_state = (state >= CanMessage::NOT_DETECTED && state <= CanMessage::REDETECTED)
                    ? state
                    : int(CanMessage::NOT_DETECTED);
    return s;
}

QDebug operator<<(QDebug d, const CanMessage &m)
{
    QDebugStateSaver saver(d);
    d.nospace().noquote();
    const QTimer &t = m.watchdog();
    d << "CanMessage (valid=" << (m.isValid() ? "true" : "false")
      << ", Detected=" << (m.isDetected() ? "true" : "false")
      << ", ConnectionState=" << CanMessage::stateName(m.state())
      << ", Timer(" << (t.isActive() ? "true" : "false") << "," << t.remainingTime()
      << "), id=" << QString::asprintf("%08x", m.id())
      << ", data=[" << m.dataBytes().toHex() << "])";
    return d;
}
