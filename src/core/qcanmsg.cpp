#include "core/qcanmsg.h"

#include <cstring>

QCanMsg::QCanMsg() : extra(0), id(0)
{
    std::memset(data, 0, sizeof data);
}

QCanMsg::QCanMsg(uint32_t extra_, uint32_t id_, uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3,
                 uint8_t d4, uint8_t d5, uint8_t d6, uint8_t d7)
    : extra(extra_), id(id_), data{d0, d1, d2, d3, d4, d5, d6, d7}
{
}

QCanMsg::QCanMsg(uint32_t extra_, uint32_t id_, const uint8_t *data8) : extra(extra_), id(id_)
{
    if (data8)
        std::memcpy(data, data8, sizeof data);
    else
        std::memset(data, 0, sizeof data);
}

QCanMsg::QCanMsg(const can_msg_t &msg) : QCanMsg(0, msg.id, msg.data) {}

QCanMsg::QCanMsg(uint32_t extra_, const can_msg_t &msg) : QCanMsg(extra_, msg.id, msg.data) {}

QCanMsg::QCanMsg(const QCanMsg &other) : QCanMsg(other.extra, other.id, other.data) {}

QCanMsg &QCanMsg::operator=(const QCanMsg &other)
{
    if (this != &other) {
        extra = other.extra;
        id = other.id;
        std::memcpy(data, other.data, sizeof data);
    }
    return *this;
}

can_msg_t QCanMsg::toCanMsg() const
{
    can_msg_t m;
    toCanMsg(m);
    return m;
}

uint32_t QCanMsg::toCanMsg(can_msg_t &out) const
{
    out.id = id;
    std::memcpy(out.data, data, sizeof data);
    return extra;
}

QByteArray QCanMsg::toBytesLE() const
{
    QByteArray b(12, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(id >> (8 * i));
    std::memcpy(b.data() + 4, data, 8);
    return b;
}

QByteArray QCanMsg::toBytesBE() const
{
    QByteArray b = idBytesBE();
    b.append(dataBytes());
    return b;
}

namespace {

// The 12-byte image: identifier in the given byte order (all 32 bits kept),
// then at most 8 data bytes; whatever the input lacks stays 0.
QCanMsg fromImage(const QByteArray &bytes, bool bigEndian)
{
    QCanMsg m;
    if (bytes.size() < 4)
        return m;
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData());
    for (int i = 0; i < 4; ++i)
        m.id |= uint32_t(p[i]) << (8 * (bigEndian ? 3 - i : i));
    std::memcpy(m.data, p + 4, size_t(qMin(bytes.size() - 4, 8)));
    return m;
}

} // namespace

QCanMsg QCanMsg::fromBytesLE(const QByteArray &bytes)
{
    return fromImage(bytes, false);
}

QCanMsg QCanMsg::fromBytesBE(const QByteArray &bytes)
{
    return fromImage(bytes, true);
}

QByteArray QCanMsg::idBytesBE() const
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(id >> (8 * (3 - i)));
    return b;
}

QByteArray QCanMsg::dataBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(data), 8);
}

bool QCanMsg::operator==(const QCanMsg &o) const
{
    return extra == o.extra && id == o.id && std::memcmp(data, o.data, sizeof data) == 0;
}

void QCanMsg::registerMetaType()
{
    qRegisterMetaType<QCanMsg>("QCanMsg");
}

QDataStream &operator<<(QDataStream &s, const QCanMsg &m)
{
    s << quint32(m.extra) << quint32(m.id);
    for (uint8_t b : m.data)
        s << quint8(b);
    return s;
}

QDataStream &operator>>(QDataStream &s, QCanMsg &m)
{
    quint32 extra, id;
    s >> extra >> id;
    m.extra = extra;
    m.id = id;
    for (uint8_t &b : m.data) {
        quint8 x;
        s >> x;
        b = x;
    }
    return s;
}
