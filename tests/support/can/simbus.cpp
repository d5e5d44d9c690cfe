#include "simbus.h"

#include <cstring>

namespace {
constexpr uint32_t kBroadcastBase = 0x0C400000u; // priority 3, class 4
constexpr uint32_t kAnnouncement = 0x144FFFFEu;  // firmware download announcement from the tool
constexpr uint8_t kToolNode = 0xFE;

void putLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int frameClass(uint32_t id) { return int((id >> 20) & 0xF); }
uint32_t numberOf(uint32_t id) { return (id >> 8) & 0xFFF; }
} // namespace

QString canMsgText(const QCanMsg &m)
{
    QString s = QString::asprintf("%08X:", m.id);
    for (uint8_t b : m.data)
        s += QString::asprintf(" %02X", b);
    return s;
}

// ---- Unit ----

SimBus::Unit::Unit(uint8_t n, const QString &nm) : node(n), name(nm), unit(n), firmware(n) {}

SimBus::Broadcast *SimBus::Unit::broadcast(uint32_t number)
{
    for (Broadcast &b : broadcasts)
        if (b.number == number)
            return &b;
    return nullptr;
}

SimBus::Broadcast &SimBus::Unit::setBroadcast(uint32_t number, std::initializer_list<uint8_t> bytes, int periodMs)
{
    Broadcast *b = broadcast(number);
    if (!b) {
        broadcasts.append(Broadcast());
        b = &broadcasts.last();
        b->number = number;
        // Spread the first sends so the units do not all talk in the same tick.
        b->dueMs = (node * 37 + int(number) * 13) % 97;
    }
    std::memset(b->data, 0, 8);
    int i = 0;
    for (uint8_t v : bytes)
        if (i < 8)
            b->data[i++] = v;
    b->periodMs = periodMs;
    return *b;
}

void SimBus::Unit::setIdentity(uint32_t identityWord, uint32_t versionWord)
{
    Broadcast &b = setBroadcast(28, {}, broadcast(28) ? broadcast(28)->periodMs : 1000);
    putLe32(b.data, identityWord);
    putLe32(b.data + 4, versionWord);
}

void SimBus::Unit::setSerial(uint32_t serial, uint32_t second)
{
    Broadcast &b = setBroadcast(30, {}, broadcast(30) ? broadcast(30)->periodMs : 1000);
    putLe32(b.data, serial);
    putLe32(b.data + 4, second);
}

uint32_t SimBus::Unit::identity() const
{
    for (const Broadcast &b : broadcasts)
        if (b.number == 28)
            return le32(b.data);
    return 0;
}

uint32_t SimBus::Unit::version() const
{
    for (const Broadcast &b : broadcasts)
        if (b.number == 28)
            return le32(b.data + 4);
    return 0;
}

// ---- SimBus ----

SimBus::SimBus(SerialAdapterPeer::Mode mode, QObject *parent) : QObject(parent), peer(mode)
{
    connect(&peer, &SerialAdapterPeer::frameFromTool, this, &SimBus::fromTool);
    connect(&m_tick, &QTimer::timeout, this, &SimBus::onTick);
    m_tick.setTimerType(Qt::PreciseTimer);
    m_clock.start();
}

SimBus::~SimBus()
{
    m_tick.stop();
    peer.close();
}

void SimBus::start(int tickMs)
{
    const qint64 now = m_clock.elapsed();
    for (auto &u : m_units)
        for (Broadcast &b : u->broadcasts)
            b.dueMs = now + b.dueMs % qMax(1, b.periodMs);
    broadcastAll();
    m_tick.start(tickMs);
}

void SimBus::stop()
{
    m_tick.stop();
}

QCanMsg SimBus::frameOf(const Unit &u, const Broadcast &b) const
{
    QCanMsg m;
    m.id = kBroadcastBase | ((b.number & 0xFFF) << 8) | u.node;
    std::memcpy(m.data, b.data, 8);
    return m;
}

void SimBus::broadcastAll()
{
    QList<QCanMsg> out;
    const qint64 now = m_clock.elapsed();
    for (auto &u : m_units) {
        if (u->silent || u->firmwareMode)
            continue;
        for (Broadcast &b : u->broadcasts) {
            if (!b.on)
                continue;
            out.append(frameOf(*u, b));
            b.dueMs = now + b.periodMs;
            ++u->broadcastsSent;
        }
    }
    m_broadcastsSent += out.size();
    peer.sendFramesToTool(out);
}

void SimBus::onTick()
{
    QList<QCanMsg> out;
    const qint64 now = m_clock.elapsed();
    for (auto &u : m_units) {
        if (u->silent || u->firmwareMode)
            continue;
        for (Broadcast &b : u->broadcasts) {
            if (!b.on || b.dueMs > now)
                continue;
            out.append(frameOf(*u, b));
            // Keep the beat: a late tick does not shift every later send.
            b.dueMs += b.periodMs;
            if (b.dueMs <= now)
                b.dueMs = now + b.periodMs;
            ++u->broadcastsSent;
        }
    }
    m_broadcastsSent += out.size();
    peer.sendFramesToTool(out);
}

uint8_t SimBus::nodeOf(Preset preset, int index)
{
    const int i = qBound(0, index, 7);
    switch (preset) {
    case Kavri: return 1;
    case Zvk2: return uint8_t(0x33 + qMin(i, 3));
    case Hud: return 2;
    case DisplayAt: return 3;
    case Display: return 10;
    case Battery: return 4;
    case Daxo: return 8;
    case Pod: return uint8_t(0x11 + i);
    case Q44Power: return 0x2B;
    case Q44Main: return 0x2C;
    }
    return 0;
}

SimBus::Unit &SimBus::addUnit(uint8_t node, const QString &name)
{
    if (Unit *u = unit(node))
        return *u;
    m_units.push_back(std::make_unique<Unit>(node, name));
    Unit &u = *m_units.back();
    connect(&u.unit, &SimUnit::canMsgOut, this, [this, &u](const QCanMsg &m) {
        if (!u.silent)
            peer.sendToTool(m);
    });
    return u;
}

SimBus::Unit &SimBus::addPreset(Preset preset, int index)
{
    const uint8_t node = nodeOf(preset, index);
    static const char *const names[] = {"KAVRI", "ZVK2", "HUD", "Display AT", "Display", "Battery",
                                        "DAXO", "SNIB", "Q44 power", "Q44 main"};
    QString name = QString::fromLatin1(names[preset]);
    if (preset == Zvk2 || preset == Pod)
        name += QString::number(index);
    Unit &u = addUnit(node, name);
    switch (preset) {
    case Kavri:
        u.setIdentity(0x010C0011, kPresetVersion);
        u.setSerial(kKavriSerial);
        u.setBroadcast(14, {3}, 500);                    // ready to dive
        u.setBroadcast(16, {56, 0, 1}, 500);             // pre-dive test done
        u.setBroadcast(9, {0xF5, 0x03, 0, 0, 0, 0, 1});  // 1013 mbar, flagged
        u.setBroadcast(55, {0, 0, 75, 0x98, 0x3A});      // O2: 75 %, 150.00 bar
        u.setBroadcast(57, {0, 0, 80, 0x80, 0x3E});      // diluent: 80 %, 160.00 bar
        break;
    case Zvk2:
        u.setIdentity(0x330C0011, kPresetVersion);
        u.setSerial(kKavriSerial + 1 + uint32_t(index));
        u.setBroadcast(14, {3}, 500);
        u.setBroadcast(16, {56, 0, 1}, 500);
        break;
    case Hud:
        u.setIdentity(0x02040011, kPresetVersion);
        u.setBroadcast(0, {1});                          // closed circuit
        break;
    case DisplayAt:
        u.setIdentity(0x03050011, kPresetVersion);
        break;
    case Display:
        u.setIdentity(0x0A050011, kPresetVersion);
        u.setBroadcast(7, {0xFA, 0x00, 0, 1});           // 25.0 degrees, wet switch on
        break;
    case Battery: {
        u.setIdentity(0x04060011, kPresetVersion);
        u.setSerial(4000);
        Broadcast &clock = u.setBroadcast(4, {});
        putLe32(clock.data, kBatteryClock);
        u.setBroadcast(24, {0, 80, 0x90, 0x66});         // 80 %, 4.0 V
        u.setBroadcast(59, {uint8_t(kBatteryKey & 0xFF), uint8_t(kBatteryKey >> 8)});
        break;
    }
    case Daxo:
        u.setIdentity(0x08070011, kPresetVersion);
        u.setBroadcast(0x6E1, {4, 0, 0x88, 0x13, 0x78, 0x00}); // output 4.2 V; 5.000 V, 0.120 A
        u.setBroadcast(0x6E3, {0, 0, 0xBA, 0x13});             // USB 5.050 V
        break;
    case Pod: {
        u.setIdentity(0x11080011 + uint32_t(index), kPresetVersion);
        // {flags, byte, u16, u16 PO2, u16 FO2}: cell present, PO2 0.9800 bar, FO2 0.2100.
        u.setBroadcast(0x700, {0x01, 0, 0, 0, 0x48, 0x26, 0x34, 0x08}, 500);
        Broadcast &sso2 = u.setBroadcast(0x705, {0x01, 0, 0, 0, 0x48, 0x26, 0x34, 0x08}, 500);
        sso2.on = false;
        break;
    }
    case Q44Power:
        u.setIdentity(0x2B0F0000u | kQ44Board, kPresetVersion);
        break;
    case Q44Main: {
        u.setIdentity(kQ44Serial, kPresetVersion);
        Broadcast &amb = u.setBroadcast(0x721, {0, 0, 0, 0, 0, 0, 1});
        putLe32(amb.data, 1013);
        break;
    }
    }
    return u;
}

void SimBus::addFullSystem()
{
    addPreset(Kavri);
    for (int i = 0; i < 4; ++i)
        addPreset(Zvk2, i);
    addPreset(Hud);
    addPreset(DisplayAt);
    addPreset(Display);
    addPreset(Battery);
    addPreset(Daxo);
    for (int i = 0; i < 8; ++i)
        addPreset(Pod, i);
    addPreset(Q44Power);
    addPreset(Q44Main);
}

SimBus::Unit *SimBus::unit(uint8_t node)
{
    for (auto &u : m_units)
        if (u->node == node)
            return u.get();
    return nullptr;
}

QList<SimBus::Unit *> SimBus::units() const
{
    QList<Unit *> out;
    for (const auto &u : m_units)
        out.append(u.get());
    return out;
}

bool SimBus::setBytes(uint8_t node, uint32_t number, std::initializer_list<uint8_t> bytes)
{
    Unit *u = unit(node);
    Broadcast *b = u ? u->broadcast(number) : nullptr;
    if (!b)
        return false;
    std::memset(b->data, 0, 8);
    int i = 0;
    for (uint8_t v : bytes)
        if (i < 8)
            b->data[i++] = v;
    return true;
}

bool SimBus::setByte(uint8_t node, uint32_t number, int at, uint8_t value)
{
    Unit *u = unit(node);
    Broadcast *b = u ? u->broadcast(number) : nullptr;
    if (!b || at < 0 || at > 7)
        return false;
    b->data[at] = value;
    return true;
}

bool SimBus::setBroadcastOn(uint8_t node, uint32_t number, bool on)
{
    Unit *u = unit(node);
    Broadcast *b = u ? u->broadcast(number) : nullptr;
    if (!b)
        return false;
    b->on = on;
    return true;
}

bool SimBus::setPeriod(uint8_t node, uint32_t number, int periodMs)
{
    Unit *u = unit(node);
    Broadcast *b = u ? u->broadcast(number) : nullptr;
    if (!b || periodMs <= 0)
        return false;
    b->periodMs = periodMs;
    return true;
}

void SimBus::setSilent(uint8_t node, bool silent)
{
    Unit *u = unit(node);
    if (!u)
        return;
    u->silent = silent;
    u->unit.silent = silent;
    u->firmware.silent = silent;
    if (!silent)
        for (Broadcast &b : u->broadcasts)
            b.dueMs = m_clock.elapsed();
}

void SimBus::setAllSilent(bool silent)
{
    for (auto &u : m_units)
        setSilent(u->node, silent);
}

QStringList SimBus::traceTexts() const
{
    QStringList out;
    for (const QCanMsg &m : peer.frames)
        out << canMsgText(m);
    return out;
}

void SimBus::fromTool(const QCanMsg &msg)
{
    emit frameFromTool(msg);
    if (msg.id == kAnnouncement)
        m_announced = true;
    for (auto &u : m_units)
        forUnit(*u, msg);
}

void SimBus::forUnit(Unit &u, const QCanMsg &msg)
{
    const bool toUnit = frameClass(msg.id) == 2 && msg.data[0] == u.node && (msg.id & 0xFF) == kToolNode;
    // After the announcement the unit asked to start (service 2) is the target.
    if (!u.firmwareMode && m_announced && toUnit && numberOf(msg.id) == 2 && (msg.data[1] >> 4) == 0) {
        m_announced = false;
        u.firmwareMode = true;
    }
    if (u.firmwareMode) {
        const int before = u.firmware.finishRequests;
        const int flashed = u.firmware.flashedImages.size();
        const QList<QCanMsg> replies = u.firmware.handle(msg);
        if (!u.silent)
            peer.sendFramesToTool(replies);
        if (u.firmware.flashedImages.size() != flashed)
            flashCompleted(u);
        if (u.firmware.finishRequests != before && !u.firmware.blockCounters.isEmpty())
            u.firmwareMode = false;
        return;
    }
    if (toUnit)
        u.unit.receiveCanMsg(msg);
}
