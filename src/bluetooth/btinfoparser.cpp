#include "bluetooth/btinfoparser.h"

#include "core/datetime2000.h"

#include <QList>
#include <QMutexLocker>

namespace {
using Parts = QList<QByteArray>;

void putHex(m_ulong &r, const QByteArray &p)
{
    bool ok = false;
    const uint v = p.toUInt(&ok, 16);
    if (ok)
        r.set(v);
}

void putDec(m_uint &r, const QByteArray &p)
{
    bool ok = false;
    const uint v = p.toUInt(&ok, 10);
    if (ok)
        r.set(v);
}

void putDec(m_ulong &r, const QByteArray &p)
{
    bool ok = false;
    const uint v = p.toUInt(&ok, 10);
    if (ok)
        r.set(v);
}

void putDec(m_int &r, const QByteArray &p)
{
    bool ok = false;
    const int v = p.toInt(&ok, 10);
    if (ok)
        r.set(v);
}

void clearId(BtUnitId &u)
{
    u.identity.clear();
    u.version.clear();
}

// "IDHUD:"-style lines: identity and version, both hexadecimal.
void putId(BtUnitId &u, const Parts &parts)
{
    clearId(u);
    if (parts.size() >= 2) {
        putHex(u.identity, parts[0]);
        putHex(u.version, parts[1]);
    }
}

// The first-generation board's version and boot words begin with "01";
// anything else is a ZVK2 board.
bool firstGeneration(const QByteArray &part)
{
    return part.startsWith("01");
}
} // namespace

BtInfoParser::BtInfoParser(QObject *parent)
    : QObject(parent), m_now([] { return DateTime2000::nowSeconds(); })
{
}

void BtInfoParser::setClock(std::function<uint32_t()> now)
{
    m_now = std::move(now);
}

void BtInfoParser::getBtInfo(BtInfo &out)
{
    QMutexLocker lock(&m_mutex);
    out = m_info;
}

void BtInfoParser::clear()
{
    {
        QMutexLocker lock(&m_mutex);
        m_info.clear();
    }
    emit eventUpdateClear();
}

void BtInfoParser::connectionStateChanged(bool)
{
    clear();
}

bool BtInfoParser::gasChangeLocked() const
{
    // Read without the mutex: the parser and every caller run in the GUI thread.
    if (!m_info.m_sys0.valid || !m_info.m_sys1.valid)
        return true;
    const uint32_t state = (m_info.m_sys0.value >> 8) & 0xFF;
    const uint32_t step = (m_info.m_sys1.value >> 8) & 0xFF;
    if (state == 0)
        return false; // boot
    if ((state == 1 || state == 2) && step <= 50)
        return false; // early in the pre-dive test
    return true;
}

void BtInfoParser::handleWriteData(QByteArray data)
{
    Emit what;
    {
        QMutexLocker lock(&m_mutex);
        what = parseLine(data.trimmed());
    }
    switch (what) {
    case Emit::Version: emit eventUpdateVersion(); break;
    case Emit::Update: emit eventUpdate(); break;
    case Emit::RtcClock: emit sigSetRtcClock(); break;
    case Emit::None: break;
    }
}

BtInfoParser::Emit BtInfoParser::parseLine(const QByteArray &line)
{
    static const char *const prefixes[] = {
        "VER:", "UNIT:", "BT:", "SYS:", "ALARM:", "DEPTH:", "PO2:", "HPO2:", "HPDIL:", "TIME:", "RTC:",
        "HUD:", "LCD:", "SOC:", "BL:", "BL2:", "IDZVK:", "IDHUD:", "IDMORVEAT:", "IDMORVEST:", "IDBAT:",
        "BTYPE:", "IDSNIB_0:", "IDSNIB_1:", "IDSNIB_2:", "IDSNIB_3:", "IDQ44PMIC:", "IDTORNIB_0:",
        "IDTORNIB_1:", "IDTORNIB_2:", "IDTORNIB_3:", "IDQ44MAIN:"};
    QByteArray prefix;
    for (const char *p : prefixes) {
        if (line.startsWith(p)) {
            prefix = p;
            break;
        }
    }
    if (prefix.isEmpty())
        return Emit::None;

    QByteArray text = line.mid(prefix.size()).trimmed();
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const Parts comma = text.split(',');
    const Parts colon = text.split(':');
    BtInfo &i = m_info;

    if (prefix == "VER:") {
        i.m_version_text = QString::fromUtf8(text);
        return Emit::Version;
    }
    if (prefix == "UNIT:") {
        i.m_unit_text = QString::fromUtf8(text);
        return Emit::Update;
    }
    if (prefix == "BT:") {
        i.m_bt_text = QString::fromUtf8(text);
        return Emit::Update;
    }
    if (prefix == "SYS:") {
        i.m_sys0.clear();
        i.m_sys1.clear();
        i.m_sys2.clear();
        if (comma.size() >= 3) {
            putHex(i.m_sys0, comma[0]);
            putHex(i.m_sys1, comma[1]);
            putDec(i.m_sys2, comma[2]);
        }
        return Emit::Update;
    }
    if (prefix == "ALARM:") {
        i.m_alarm0.clear();
        i.m_alarm1.clear();
        if (colon.size() >= 2) {
            putHex(i.m_alarm0, colon[0]);
            putHex(i.m_alarm1, colon[1]);
        }
        return Emit::None;
    }
    if (prefix == "DEPTH:") {
        i.m_ambient_pressure.clear();
        i.m_depth1.clear();
        if (comma.size() >= 2) {
            putDec(i.m_ambient_pressure, comma[0]);
            putDec(i.m_depth1, comma[1]);
        }
        return Emit::None;
    }
    if (prefix == "PO2:") {
        i.m_po2_0.clear();
        i.m_po2_1.clear();
        if (comma.size() >= 2) {
            putDec(i.m_po2_0, comma[0]);
            putDec(i.m_po2_1, comma[1]);
        }
        return Emit::None;
    }
    if (prefix == "HPO2:" || prefix == "HPDIL:") {
        m_int &r = prefix == "HPO2:" ? i.m_hp_o2 : i.m_hp_dil;
        r.clear();
        if (!text.isEmpty())
            putDec(r, text);
        return Emit::None;
    }
    if (prefix == "TIME:") {
        i.m_unit_time.clear();
        if (!text.isEmpty())
            putDec(i.m_unit_time, text);
        return Emit::None;
    }
    if (prefix == "RTC:") {
        i.m_rtc.clear();
        if (!text.isEmpty())
            putDec(i.m_rtc, text);
        if (!i.m_rtc.valid)
            return Emit::None;
        const uint32_t v = i.m_rtc.value;
        if (v <= UnsetClockLimit)
            return Emit::RtcClock;
        const int64_t diff = int64_t(v) - int64_t(m_now());
        return (diff > ClockToleranceSeconds || diff < -ClockToleranceSeconds) ? Emit::RtcClock : Emit::None;
    }
    if (prefix == "HUD:") {
        i.m_mouthpiece_state.clear();
        i.m_hud1.clear();
        i.m_hud2.clear();
        if (comma.size() >= 3) {
            putDec(i.m_mouthpiece_state, comma[0]);
            putDec(i.m_hud1, comma[1]);
            putDec(i.m_hud2, comma[2]);
        }
        return Emit::None;
    }
    if (prefix == "LCD:") {
        i.m_lcd0.clear();
        i.m_wet_switch.clear();
        i.m_lcd2.clear();
        i.m_temperature.clear();
        if (comma.size() >= 4) {
            putDec(i.m_lcd0, comma[0]);
            putDec(i.m_wet_switch, comma[1]);
            putDec(i.m_lcd2, comma[2]);
            putDec(i.m_temperature, comma[3]);
        }
        return Emit::None;
    }
    if (prefix == "SOC:") {
        i.m_soc.clear();
        i.m_voltage.clear();
        i.m_soc2.clear();
        i.m_soc3.clear();
        if (comma.size() >= 4) {
            putDec(i.m_soc, comma[0]);
            putDec(i.m_voltage, comma[1]);
            putDec(i.m_soc2, comma[2]);
            putDec(i.m_soc3, comma[3]);
        }
        return Emit::None;
    }
    if (prefix == "BL:") {
        for (m_ulong *r : {&i.m_zvk_boot0, &i.m_zvk_identity, &i.m_zvk_boot2, &i.m_gf_bits, &i.m_zvk2_boot0,
                           &i.m_zvk2_identity, &i.m_zvk2_boot2, &i.m_zvk2_boot3})
            r->clear();
        if (comma.size() >= 2) {
            const bool first = firstGeneration(comma[0]);
            putHex(first ? i.m_zvk_boot0 : i.m_zvk2_boot0, comma[0]);
            putHex(first ? i.m_zvk_identity : i.m_zvk2_identity, comma[1]);
            if (comma.size() >= 3)
                putHex(first ? i.m_zvk_boot2 : i.m_zvk2_boot2, comma[2]);
            if (comma.size() >= 4)
                putHex(first ? i.m_gf_bits : i.m_zvk2_boot3, comma[3]);
        }
        return Emit::None;
    }
    if (prefix == "BL2:") {
        i.m_zvk_bl2_version.clear();
        i.m_zvk_bl2_value1.clear();
        i.m_zvk2_bl2_version.clear();
        i.m_zvk2_bl2_value1.clear();
        if (!comma.isEmpty()) {
            const bool first = firstGeneration(comma[0]);
            putHex(first ? i.m_zvk_bl2_version : i.m_zvk2_bl2_version, comma[0]);
            if (comma.size() >= 2)
                putDec(first ? i.m_zvk_bl2_value1 : i.m_zvk2_bl2_value1, comma[1]);
        }
        return Emit::None;
    }
    if (prefix == "IDZVK:") {
        i.m_zvk_serial.clear();
        i.m_zvk_version.clear();
        i.m_zvk2_serial.clear();
        i.m_zvk2_version.clear();
        if (comma.size() >= 2) {
            const bool first = firstGeneration(comma[1]);
            putHex(first ? i.m_zvk_serial : i.m_zvk2_serial, comma[0]);
            putHex(first ? i.m_zvk_version : i.m_zvk2_version, comma[1]);
        }
        return Emit::None;
    }
    if (prefix == "BTYPE:") {
        i.m_battery_key_type.clear();
        if (!text.isEmpty())
            putHex(i.m_battery_key_type, text);
        return Emit::None;
    }
    if (prefix == "IDQ44MAIN:")
        return Emit::None;

    BtUnitId *unit = nullptr;
    if (prefix == "IDHUD:")
        unit = &i.m_hud;
    else if (prefix == "IDMORVEAT:")
        unit = &i.m_display2;
    else if (prefix == "IDMORVEST:")
        unit = &i.m_display1;
    else if (prefix == "IDBAT:")
        unit = &i.m_battery;
    else if (prefix == "IDQ44PMIC:")
        unit = &i.m_q44_power;
    else if (prefix.startsWith("IDSNIB_"))
        unit = &i.m_snib[prefix[7] - '0'];
    else if (prefix.startsWith("IDTORNIB_"))
        unit = &i.m_tornib[prefix[9] - '0'];
    if (unit)
        putId(*unit, comma);
    return Emit::None;
}
