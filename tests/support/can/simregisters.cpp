#include "simregisters.h"

#include "simunit.h"

#include <cstring>

namespace simregisters {

quint32 bits(float f)
{
    quint32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

void loadKavriUser(SimUnit &u)
{
    const float reals[] = {130.7f, 200.0f, 0.7f, 1.3f, 0.21f, 0.1f, 0.99f, 6.2f, 3.8f, 60.0f, 3.0f, 3.0f, 0.5f, 30.0f};
    for (int r = 0; r <= 13; ++r)
        u.registers.insert(quint8(r), bits(reals[r]));
    u.registers.insert(14, 7);
    u.registers.insert(15, 2580);
    u.registers.insert(16, 17930);
    u.registers.insert(17, 1);
    u.registers.insert(18, 25);
    u.registers.insert(19, bits(0.35f));
    u.registers.insert(20, bits(0.75f));
    u.registers.insert(113, 852076800);
    for (int r = 154; r <= 157; ++r)
        u.registers.insert(quint8(r), bits(r % 2 ? 0.0f : 0.21f));
}

void loadKavriFactory(SimUnit &u)
{
    u.registers.insert(100, 0x1A2B);
    u.registers.insert(113, 852076800);
    u.registers.insert(101, 812);
    u.registers.insert(102, bits(10.25f));
    u.registers.insert(103, bits(0.0125f));
    u.registers.insert(104, 790);
    u.registers.insert(105, bits(10.5f));
    u.registers.insert(106, bits(0.013f));
    u.registers.insert(151, 0);
}

void loadSnib(SimUnit &u, float fraction, float mv)
{
    u.registers.insert(14, bits(fraction));
    u.registers.insert(15, bits(mv));
}

void loadQ44Power(SimUnit &u)
{
    const QList<QPair<int, quint32>> regs{{0, 4242}, {1, 3},    {7, 120},   {8, 8000},  {14, 200},
                                          {15, 5000}, {16, 950}, {17, 1200}, {18, 900}, {19, 1250}};
    for (const auto &r : regs)
        u.registers.insert(quint8(r.first), r.second);
}

void loadQ44Main(SimUnit &u)
{
    const QList<QPair<int, quint32>> regs{
        {0, 7},          {1, 123456},     {10, 330},      {11, 1},   {16, 80},         {17, 20},
        {18, 10},        {19, 30},        {20, 60},       {70, 5},   {71, 6},          {120, 1},
        {121, 1},        {122, 0},        {123, 0},       {124, bits(0.21f)}, {125, bits(0.35f)}, {126, 0},
        {127, bits(0.4f)}, {130, 0},      {131, 0},       {132, 0},  {133, 0},         {134, bits(0.18f)},
        {135, bits(0.45f)}, {136, 0},     {137, bits(0.3f)}};
    for (const auto &r : regs)
        u.registers.insert(quint8(r.first), r.second);
}

bool onlyChanged(const QMap<quint8, quint32> &before, const QMap<quint8, quint32> &after,
                 const QMap<quint8, quint32> &expected)
{
    QMap<quint8, quint32> want = before;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        want.insert(it.key(), it.value());
    return want == after;
}

} // namespace simregisters

ScriptedStream::ScriptedStream(SerialAdapterPeer &peer, uint8_t node, uint32_t number, int periodMs)
    : m_peer(peer), m_node(node), m_number(number)
{
    m_timer.setInterval(periodMs);
    connect(&m_timer, &QTimer::timeout, this, &ScriptedStream::tick);
}

void ScriptedStream::append(const QByteArray &data, int count)
{
    for (int i = 0; i < count; ++i)
        m_frames.append(data);
}

void ScriptedStream::replace(const QByteArray &data)
{
    m_frames = {data};
    m_next = 0;
}

void ScriptedStream::start()
{
    m_next = 0;
    m_timer.start();
}

void ScriptedStream::tick()
{
    if (m_frames.isEmpty())
        return;
    if (m_next >= m_frames.size()) {
        if (!repeatLast) {
            m_timer.stop();
            return;
        }
        m_next = m_frames.size() - 1;
    }
    const QByteArray &d = m_frames.at(m_next++);
    QCanMsg m;
    m.id = 0x0C400000u | (m_number & 0xFFF) << 8 | m_node;
    for (int i = 0; i < 8 && i < d.size(); ++i)
        m.data[i] = quint8(d[i]);
    m_peer.sendToTool(m);
    ++m_sent;
}

QByteArray ScriptedStream::adcSamples(uint16_t in1, uint16_t in2)
{
    QByteArray d(8, '\0');
    d[4] = char(in1 & 0xFF);
    d[5] = char(in1 >> 8);
    d[6] = char(in2 & 0xFF);
    d[7] = char(in2 >> 8);
    return d;
}

QByteArray ScriptedStream::keySamples(uint16_t up, uint16_t down)
{
    QByteArray d(8, '\0');
    const uint16_t u = uint16_t(8192 + up);
    const uint16_t w = uint16_t(8192 + down);
    d[0] = char(u & 0xFF);
    d[1] = char(u >> 8);
    d[2] = char(w & 0xFF);
    d[3] = char(w >> 8);
    return d;
}
