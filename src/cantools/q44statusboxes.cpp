#include "cantools/q44statusboxes.h"

#include "can/messages/canmessagestore.h"
#include "can/registers/canzvkregister.h"
#include "core/datetime2000.h"
#include "logview/logvocabulary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <climits>
#include <cmath>

namespace q44page {
namespace {

constexpr qint64 kEpoch2000 = 946684800; // 2000-01-01 00:00:00 UTC in Unix seconds

QString tr(const char *text)
{
    return QCoreApplication::translate("viewUnitQ44", text);
}

template <typename R>
R cleared()
{
    R r{};
    r.clear();
    return r;
}

// Identity word and version word of a unit's message 28.
struct IdVersion
{
    m_ulong first = cleared<m_ulong>();
    m_ulong version = cleared<m_ulong>();
};

IdVersion idVersion(const CanMessageStore &store, uint8_t node)
{
    IdVersion r;
    if (const CanMessage *m = store.findEntry(CanMessageStore::kIdentityMessage, node))
        CanMessageStore::getIdVersion(m, &r.first, &r.version);
    return r;
}

uint16_t low16(const m_ulong &v)
{
    return uint16_t(v.value & 0xFFFF);
}

// A bar figure from a float a unit or a register may hold: never negative,
// never beyond an int, 0 for anything that is not a number.
int barFigure(double x)
{
    if (!std::isfinite(x) || x <= 0)
        return 0;
    if (x >= double(INT_MAX))
        return INT_MAX;
    return int(x);
}

// The shared rendering rule: trimmed text, hidden when empty (the label
// keeps its old text), otherwise rich text with <br> for the line breaks.
Q44Box rendered(QString text)
{
    Q44Box box;
    text = text.trimmed();
    if (text.isEmpty())
        return box;
    text.replace(QLatin1String("\n"), QLatin1String("<br>"));
    box.text = text.trimmed();
    box.setText = true;
    box.visible = true;
    return box;
}

// The first line of a controller box.
QString versionLine(const m_ulong &version, uint16_t available)
{
    if (!version.valid || low16(version) == available)
        return QString();
    QString s = tr("Version: ") + versionText(low16(version));
    if (low16(version) < available)
        s += tr(" <b>Update available</b>");
    return s;
}

// The first line of a peripheral box, with the check against the backpack.
QString firmwareLine(const m_ulong &version, const CanMessageStore &store, uint16_t available)
{
    if (!version.valid || low16(version) == available)
        return QString();
    QString s = QStringLiteral("\nFirmware: ") + versionText(low16(version));
    if (low16(version) < available) {
        s += tr(" <b>Update available</b>");
    } else {
        const IdVersion kavri = idVersion(store, 1);
        if (kavri.version.valid && low16(kavri.version) != low16(version))
            s += tr(" - Error, version differ");
    }
    return s;
}

// The backpack cache the tanks take their cylinders from: the ZVK2 board's
// while it is on the bus, else the KAVRI's.
const CanZvkRegister *tankRegisters(const Q44PageInputs &in)
{
    return in.store->isZvk2Present() ? in.zvk2Registers : in.kavriRegisters;
}

} // namespace

QString versionText(uint32_t version)
{
    return QString::asprintf("v%X.%02X", unsigned((version >> 8) & 0xFF), unsigned(version & 0xFF));
}

// ---- Controller boxes ----

Q44Box q44Box(const Q44PageInputs &in)
{
    if (!in.store)
        return Q44Box();
    const IdVersion main = idVersion(*in.store, 44);
    const IdVersion pmic = idVersion(*in.store, 43);
    QString text = versionLine(main.version, in.availableVersion);
    if (pmic.version.valid && low16(pmic.version) != in.availableVersion
        && (!main.version.valid || low16(main.version) != low16(pmic.version))) {
        text += tr("\nPMIC: ") + versionText(low16(pmic.version));
        if (low16(pmic.version) < in.availableVersion)
            text += tr(" <b>Update available</b>");
    }
    if (main.first.valid)
        text += QString::asprintf("\nSN: %lu", static_cast<unsigned long>(main.first.value));
    if (pmic.first.valid)
        text += QString::asprintf("\nPCB: %04lX", static_cast<unsigned long>(pmic.first.value & 0xFFFF));
    return rendered(text);
}

Q44Box backpackBox(const Q44PageInputs &in, bool zvk2)
{
    if (!in.store)
        return Q44Box();
    const uint8_t node = zvk2 ? 0x33 : 1;
    const IdVersion id = idVersion(*in.store, node);
    if (!id.version.valid)
        return Q44Box(); // hidden, the label untouched

    m_uint mode = cleared<m_uint>(), step = cleared<m_uint>(), result = cleared<m_uint>();
    in.store->getSystemMode(&mode, nullptr, nullptr, nullptr);
    in.store->getPreDiveTest(&step, nullptr, &result, nullptr, nullptr, nullptr, nullptr, nullptr);
    const QString modeLine = modeInfoText(mode, step, result);

    QString text = versionLine(id.version, in.availableVersion);
    m_ulong serial = cleared<m_ulong>();
    if (const CanMessage *m = in.store->findEntry(CanMessageStore::kSerialMessage, node))
        CanMessageStore::getSerial(m, &serial, nullptr);
    if (serial.valid)
        text += QString::asprintf("\nSN: %lX", static_cast<unsigned long>(serial.value));

    const CanZvkRegister *regs = zvk2 ? in.zvk2Registers : in.kavriRegisters;
    if (regs && regs->m_service_date.valid) {
        // Counted in 64 bits: a service date near the end of the unit's range
        // must neither wrap round to a date long past nor read as expired.
        const qint64 expirySeconds = qint64(regs->m_service_date.value) + 730 * 86400;
        const QString date = QDateTime::fromSecsSinceEpoch(kEpoch2000 + expirySeconds, Qt::UTC)
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (expirySeconds < qint64(in.now))
            text += QStringLiteral("\n<b>Service expired: ") + date + QStringLiteral("</b>");
        else
            text += QStringLiteral("\nService expires: ") + date;
    }
    // The box is rich text: "<Unknown>" and the test names must show as written.
    if (!modeLine.isEmpty())
        text += tr("\nMode: ") + modeLine.toHtmlEscaped();
    return rendered(text);
}

QString modeText(uint32_t mode)
{
    static const char *const texts[] = {"",      "Pre dive test", "Pre Dive Test", "Ready to dive", "DIVE",
                                        "Post dive", "Sleep",     "Info",          "Bailout"};
    if (mode < sizeof(texts) / sizeof(texts[0]))
        return mode == 0 ? QString() : tr(texts[mode]);
    return tr("<Unknown>");
}

QString modeInfoText(const m_uint &mode, const m_uint &step, const m_uint &result)
{
    QString text;
    if (mode.valid)
        text += modeText(mode.value);
    if (step.valid) {
        text += tr("\n");
        const uint32_t m = mode.get();
        if (m == 1) {
            text += QString::asprintf("Test %d : %s", int(step.value), log_pdt_step_name(step.value));
        } else if (m == 2) {
            text += QString::asprintf("Test %d : %s\n   Error ", int(step.value), log_pdt_step_name(step.value));
            if (result.valid)
                text += QString::asprintf("%d : %s", int(result.value), log_pdt_result_text(result.value));
            else
                text += tr("<unknown>");
        }
    }
    return text.trimmed();
}

// ---- Tanks ----

Q44Box tankBox(const Q44PageInputs &in, bool diluent)
{
    m_float size = cleared<m_float>(), maximum = cleared<m_float>(), o2 = cleared<m_float>(),
            he = cleared<m_float>();
    m_int fill = cleared<m_int>();
    m_float bar = cleared<m_float>();
    if (in.store) {
        const CanMessage *msg = diluent ? in.store->diluentTankMessage() : in.store->oxygenTankMessage();
        CanMessageStore::getGasTank(msg, nullptr, nullptr, &fill, &bar, nullptr);
        // A cylinder parameter counts only once the backpack reported it: a
        // cache holds its defaults as valid values from the start, and a
        // plausible figure the unit never sent must not pass for its setting.
        const CanZvkRegister *regs = tankRegisters(in);
        if (regs && regs->m_parsed) {
            size = diluent ? regs->m_diltank_volume : regs->m_o2tank_volume;
            maximum = diluent ? regs->m_diltank_max_pressure : regs->m_o2tank_max_pressure;
            o2 = diluent ? regs->m_diltank_o2_fraction : regs->m_o2tank_o2_fraction;
            if (diluent)
                he = regs->m_diltank_he_fraction;
        }
    }
    Q44Box box;
    box.richText = false;
    box.setText = true;
    if (!(fill.valid && bar.valid && bar.value >= 0)) {
        box.text = tr("Pressure: --");
        return box;
    }
    const auto shown = [](const m_float &v, const char *format, double scale) {
        return v.valid ? QString::asprintf(format, double(v.value) * scale) : QStringLiteral("--");
    };
    const double pressure = bar.value;
    const QString fraction = diluent ? shown(o2, "%g", 100) + QStringLiteral(" / ") + shown(he, "%g", 100)
                                     : shown(o2, "%g", 100);
    box.text = (diluent ? QStringLiteral("Fraction (O2/He): ") : QStringLiteral("Fraction (O2): ")) + fraction
        + QStringLiteral(" %\nMaximum: ") + shown(maximum, "%0.0f", 1) + QStringLiteral(" bar\nSize: ")
        + shown(size, "%g", 1)
        + QString::asprintf(" liter\nPressure: %0.0f bar ( %d %% )", pressure, int(fill.value));
    // A maximum of 0, one the unit cannot mean, or none known gives the range 0..0.
    box.barMaximum = barFigure(maximum.get());
    box.barValue = qMin(barFigure(pressure), box.barMaximum);
    box.barVisible = true;
    box.visible = true;
    return box;
}

// ---- Peripheral boxes ----

const char *batteryTypeName(uint32_t key, int *picture)
{
    struct Row { uint32_t key; const char *text; int picture; };
    static const Row rows[] = {
        {4590, "40m Deco (Yellow)", 2},
        {8925, "48m Trimix (Blue)", 3},
        {13260, "Unlimited (Black)", 5},
        {17595, "60m Trimix (White)", 4},
    };
    for (const Row &r : rows)
        if (r.key == key) {
            if (picture)
                *picture = r.picture;
            return r.text;
        }
    if (picture)
        *picture = 1;
    return "40m standard (Green)";
}

QString batteryTypeText(uint32_t key, int *picture)
{
    return tr(batteryTypeName(key, picture));
}

Q44Box batteryBox(const Q44PageInputs &in)
{
    if (!in.store) {
        Q44Box box;
        box.picture = 0;
        return box;
    }
    const CanMessageStore &s = *in.store;
    m_uint soc = cleared<m_uint>(), key = cleared<m_uint>();
    m_float volt = cleared<m_float>();
    m_ulong clock = cleared<m_ulong>();
    s.getBatteryStatus(nullptr, &soc, &volt, nullptr, nullptr);
    s.getBatteryKey(&key, nullptr, nullptr, nullptr, nullptr);
    s.getUnitTime(&clock);
    const IdVersion id = idVersion(s, 4);

    QString text = firmwareLine(id.version, s, in.availableVersion);
    int picture = 0;
    if (key.valid)
        text += tr("\nType: ") + batteryTypeText(key.value, &picture);
    if (id.version.valid && clock.valid) {
        text += tr("\nRTC: ");
        // Up to 2013-01-01 the clock has never been set.
        text += clock.value <= 410313600u ? tr("not set") : DateTime2000(clock.value).toLocalText();
    }
    if (volt.valid)
        text += QString::asprintf("\nVoltage: %0.1fV", double(volt.value));
    if (soc.valid)
        text += QString::asprintf("\nSoC: %d%%", int(soc.value));

    Q44Box box = rendered(text);
    box.picture = picture;
    if (soc.valid) {
        // A charge above 100 % keeps its own figure in the text; the bar is full.
        box.barVisible = true;
        box.barMaximum = 100;
        box.barValue = int(qMin<uint32_t>(soc.value, 100));
    }
    return box;
}

const char *mouthpieceName(uint32_t position, int *picture)
{
    static const char *const texts[] = {"No Circuit", "Closed Circuit", "Open Circuit", "Both Circuit"};
    static const int pictures[] = {0, 1, 2, 0};
    const bool known = position < 4;
    if (picture)
        *picture = known ? pictures[position] : 0;
    return known ? texts[position] : "Unknown";
}

QString mouthpieceText(uint32_t position, int *picture)
{
    return tr(mouthpieceName(position, picture));
}

Q44Box hudBox(const Q44PageInputs &in)
{
    if (!in.store)
        return Q44Box();
    const IdVersion id = idVersion(*in.store, 2);
    QString text = firmwareLine(id.version, *in.store, in.availableVersion);
    int picture = -1;
    if (id.version.valid) {
        m_uint position = cleared<m_uint>();
        in.store->getHudStatus(&position, nullptr, nullptr, nullptr, nullptr);
        picture = 0;
        if (position.valid)
            text += tr("\nMouth piece: ") + mouthpieceText(position.value, &picture);
    }
    Q44Box box = rendered(text);
    box.picture = picture;
    return box;
}

Q44Box displayBox(const Q44PageInputs &in)
{
    if (!in.store)
        return Q44Box();
    const CanMessageStore &s = *in.store;
    const IdVersion main = idVersion(s, 10);
    const IdVersion at = idVersion(s, 3);
    QString text = firmwareLine(main.version, s, in.availableVersion);
    if (main.version.valid) {
        if (!at.version.valid)
            text += QStringLiteral("\nError, AT missing");
        else if (low16(at.version) != low16(main.version))
            text += QStringLiteral("\nError, AT version differ");
    }
    m_float celsius = cleared<m_float>();
    m_uint wet = cleared<m_uint>();
    s.getTemperature(&celsius, nullptr, &wet, nullptr);
    if (wet.valid)
        text += tr("\nWet switch : ") + (wet.value != 0 ? QStringLiteral("ON") : QStringLiteral("off"));
    if (celsius.valid) {
        const double c = celsius.value;
        text += tr("\nTemperature: ");
        text += in.metric ? QString::asprintf("%0.1f", c) + QChar(0xB0) + QLatin1Char('C')
                          : QString::asprintf("%0.1f", c * 1.8 + 32) + QChar(0xB0) + QLatin1Char('F');
    }
    return rendered(text);
}

Q44Box snibBox(const Q44PageInputs &in, int pod)
{
    if (!in.store || pod < 0 || pod > 1)
        return Q44Box();
    const IdVersion id = idVersion(*in.store, uint8_t(17 + pod));
    QString text = firmwareLine(id.version, *in.store, in.availableVersion);
    if (id.version.valid) {
        m_float po2 = cleared<m_float>(), fo2 = cleared<m_float>();
        char kind = 0;
        in.store->getSnibO2Sensor(unsigned(pod), &po2, &fo2, &kind);
        if (po2.valid) {
            text += QStringLiteral("\nType: ") + (kind == 1 ? QStringLiteral("SSO2") : QStringLiteral("Galvanic"));
            text += QString::asprintf("\nPO2: %0.3f", double(po2.value));
            if (fo2.valid)
                text += QString::asprintf("\nFO2: %0.1f%%", double(fo2.value) * 100);
        } else {
            text += tr("\nPO2: Missing sensor");
        }
    }
    return rendered(text);
}

QString chargerStateText(int state)
{
    static const char *const texts[] = {"Init",       "Setup",     "Off",        "Ping",      "Output 4.2V",
                                        "Output 5.0V", "Test",     "Force OFF",  "Force 4.2V", "Force 5.0V"};
    if (state >= 0 && state < int(sizeof(texts) / sizeof(texts[0])))
        return QString::fromLatin1(texts[state]);
    return QStringLiteral("Unknown");
}

QString usbStateText(int state)
{
    static const char *const texts[] = {"Unconnected", "Attached", "Powered", "Suspended", "Addressed", "Configured"};
    if (state >= 0 && state < int(sizeof(texts) / sizeof(texts[0])))
        return QString::fromLatin1(texts[state]);
    return QStringLiteral("Unknown");
}

QString chargerFlagText(uint8_t flags)
{
    switch (flags & 3) {
    case 3: return QStringLiteral("Active output ON");
    case 2: return QStringLiteral("Error");
    case 1: return QStringLiteral("Active idle");
    default: return QStringLiteral("Off");
    }
}

Q44Box daxoBox(const Q44PageInputs &in)
{
    if (!in.store)
        return Q44Box();
    const CanMessageStore &s = *in.store;
    const IdVersion id = idVersion(s, 8);
    QString text = firmwareLine(id.version, s, in.availableVersion);
    m_float usb = cleared<m_float>(), volt = cleared<m_float>(), amp = cleared<m_float>();
    m_int state = cleared<m_int>();
    s.getDaxoCharger(nullptr, nullptr, &usb, nullptr);
    s.getDaxoPower(&state, nullptr, &volt, &amp, nullptr);
    if (usb.valid)
        text += QString::asprintf("\nUSB: %0.2fV", double(usb.value));
    if (state.valid && volt.valid && amp.valid) {
        text += QStringLiteral("\nCAN: ");
        text += QString::asprintf(" %0.2fV", double(volt.value));
        text += QString::asprintf(" %0.3fA", double(amp.value));
        text += QStringLiteral("\n") + chargerStateText(state.value);
    }
    return rendered(text);
}

Q44Box build(BoxId id, const Q44PageInputs &in)
{
    switch (id) {
    case Q44: return q44Box(in);
    case Kavri: return backpackBox(in, false);
    case Zvk2: return backpackBox(in, true);
    case Battery: return batteryBox(in);
    case O2Tank: return tankBox(in, false);
    case DiluentTank: return tankBox(in, true);
    case Hud: return hudBox(in);
    case Display: return displayBox(in);
    case Snib0: return snibBox(in, 0);
    case Snib1: return snibBox(in, 1);
    case Daxo: return daxoBox(in);
    case BoxCount: break;
    }
    return Q44Box();
}

// ---- Firmware available ----

QString packageLine(uint32_t fwver)
{
    if (fwver == 0)
        return tr("--");
    return QString::asprintf("Firmware version available : v%X.%02X", unsigned((fwver >> 8) & 0xFF),
                             unsigned(fwver & 0xFF))
        .trimmed();
}

QString q44ImageLine(uint32_t fwver)
{
    // Image versions are (major << 16) | (minor << 8) | patch.
    fwver &= 0xFFFFFF;
    if (fwver == 0)
        return tr("--");
    QString t = QString::asprintf("Q44 version available : v%d.%d", int(fwver >> 16), int((fwver >> 8) & 0xFF));
    if (fwver & 0xFF)
        t += QString::asprintf(".%d", int(fwver & 0xFF));
    return t.trimmed();
}

const char *batteryPicture(int index)
{
    static const char *const paths[] = {":/icon_battery_none",   ":/icon_battery_green", ":/icon_battery_yellow",
                                        ":/icon_battery_blue",   ":/icon_battery_white", ":/icon_battery_black"};
    return paths[index >= 0 && index < 6 ? index : 0];
}

const char *hudPicture(int index)
{
    static const char *const paths[] = {":/icon_nc", ":/icon_cc", ":/icon_oc"};
    return paths[index >= 0 && index < 3 ? index : 0];
}

} // namespace q44page
