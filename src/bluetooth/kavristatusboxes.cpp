#include "bluetooth/kavristatusboxes.h"

#include "cantools/q44statusboxes.h"
#include "core/datetime2000.h"
#include "logview/logvocabulary.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("viewUnitKavri", text);
}

uint16_t low16(const m_ulong &v)
{
    return uint16_t(v.value & 0xFFFF);
}

// A maximum pressure from a float the unit reported: half up, and nothing a
// garbled register could turn into an overflow.
bool roundedBar(float value, int &out)
{
    const double x = std::floor(double(value) + 0.5);
    if (!std::isfinite(x))
        return false;
    out = x >= double(INT_MAX) ? INT_MAX : x <= double(INT_MIN) ? INT_MIN : int(x);
    return true;
}

// Lines each begin with "\n": trimmed, hidden when empty (the label keeps
// its old text), otherwise rich text with <br> for the line breaks.
KavriBox finished(QString text)
{
    KavriBox box;
    text = text.trimmed();
    if (text.isEmpty())
        return box;
    text.replace(QLatin1String("\n"), QLatin1String("<br>"));
    box.text = text.trimmed();
    box.setText = true;
    box.visible = true;
    return box;
}

QString updateMark(const m_ulong &version, uint16_t available)
{
    return low16(version) < available ? tr(" <b>Update available</b>") : QString();
}

// Peripherals must run the firmware of the first-generation backpack.
QString versionCheck(const m_ulong &version, const BtInfoValues &info)
{
    if (info.m_zvk_version.valid && low16(info.m_zvk_version) != low16(version))
        return tr(" - Error, version differ");
    return QString();
}

QString firmwareLine(const m_ulong &version)
{
    return QStringLiteral("\nFirmware: ") + kavripage::versionText(low16(version));
}

} // namespace

void KavriTanks::update(const UnitSettingsRecord &s)
{
    if (s.m_o2_volume.valid)
        o2Size = s.m_o2_volume.value;
    if (s.m_o2_max_pressure.valid)
        roundedBar(s.m_o2_max_pressure.value, o2Maximum);
    if (s.m_o2_fraction.valid)
        o2Fraction = s.m_o2_fraction.value;
    if (s.m_dil_volume.valid)
        dilSize = s.m_dil_volume.value;
    if (s.m_dil_max_pressure.valid)
        roundedBar(s.m_dil_max_pressure.value, dilMaximum);
    if (s.m_dil_o2_fraction.valid)
        dilO2Fraction = s.m_dil_o2_fraction.value;
    if (s.m_dil_he_fraction.valid)
        dilHeFraction = s.m_dil_he_fraction.value;
}

namespace kavripage {

QString versionText(uint32_t version)
{
    return q44page::versionText(version);
}

QString packageLine(uint32_t fwver)
{
    if (fwver == 0)
        return tr("--");
    return QString::asprintf("Firmware version available : v%X.%02X", unsigned((fwver >> 8) & 0xFF),
                             unsigned(fwver & 0xFF));
}

QString modeText(uint32_t state)
{
    static const char *const texts[] = {"Boot",      "Pre dive test", "Pre Dive Test", "Ready to dive", "DIVE",
                                        "Post dive", "Sleep",         "Info",          "Bailout"};
    if (state < sizeof(texts) / sizeof(texts[0]))
        return tr(texts[state]);
    return tr("<Unknown>");
}

QString modeInfoText(const m_ulong &sys0, const m_ulong &sys1, const m_ulong &sys2)
{
    QString text;
    const uint32_t state = (sys0.get() >> 8) & 0xFF;
    if (sys0.valid)
        text += modeText(state);
    if (sys1.valid) {
        const uint32_t step = (sys1.value >> 8) & 0xFF;
        text += QStringLiteral("\n");
        if (state == 1) {
            text += QString::asprintf("Test %d : %s", int(step), log_pdt_step_name(step));
        } else if (state == 2) {
            text += QString::asprintf("Test %d : %s\n   Error ", int(step), log_pdt_step_name(step));
            if (sys2.valid)
                text += QString::asprintf("%d : %s", int(sys2.value), log_pdt_result_text(sys2.value));
            else
                text += tr("<unknown>");
        }
    }
    return text.trimmed();
}

QString batteryTypeText(uint32_t key, int *picture)
{
    return tr(q44page::batteryTypeName(key, picture));
}

QString mouthpieceText(uint32_t state, int *picture)
{
    return tr(q44page::mouthpieceName(state, picture));
}

const char *batteryPicture(int index)
{
    return q44page::batteryPicture(index);
}

const char *mouthpiecePicture(int index)
{
    return q44page::hudPicture(index);
}

KavriBox q44Box(const KavriPageInputs &in)
{
    const m_ulong &v = in.info.m_q44_power.version;
    QString text;
    if (v.valid)
        text = tr("Version: ") + versionText(low16(v)) + updateMark(v, in.availableVersion);
    return finished(text);
}

KavriBox backpackBox(const KavriPageInputs &in, bool zvk2)
{
    const BtInfoValues &i = in.info;
    const m_ulong &version = zvk2 ? i.m_zvk2_version : i.m_zvk_version;
    const m_ulong &serial = zvk2 ? i.m_zvk2_serial : i.m_zvk_serial;
    // One backpack board at a time: a ZVK2 board hides the KAVRI box.
    if (zvk2 ? !version.valid : (i.m_zvk2_version.valid || (!version.valid && i.m_version_text.isEmpty())))
        return KavriBox();
    const QString mode = modeInfoText(i.m_sys0, i.m_sys1, i.m_sys2);
    QString text = tr("Version: ");
    if (version.valid) {
        text += versionText(low16(version)) + updateMark(version, in.availableVersion);
    } else {
        const QStringList words = i.m_version_text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!words.isEmpty())
            text += words.first();
    }
    if (serial.valid)
        text += QString::asprintf("\nSN: %lX", static_cast<unsigned long>(serial.value));
    if (version.valid && in.serviceDate.valid) {
        DateTime2000 due(in.serviceDate.value);
        due.addDays(730);
        if (due.toSeconds() < in.now)
            text += tr("\n<b>Service expired: ") + due.toLocalText() + QStringLiteral("</b>");
        else
            text += tr("\nService expires: ") + due.toLocalText();
    }
    if (!mode.isEmpty())
        text += tr("\nMode: ") + mode;
    return finished(text);
}

KavriBox tankBox(const KavriPageInputs &in, bool diluent)
{
    KavriBox box;
    box.richText = false;
    box.setText = true;
    const m_int &pressure = diluent ? in.info.m_hp_dil : in.info.m_hp_o2;
    if (!pressure.valid || pressure.value < 0) {
        box.text = tr("Pressure: --");
        return box;
    }
    const KavriTanks &t = in.tanks;
    const int maximum = diluent ? t.dilMaximum : t.o2Maximum;
    const int p = pressure.value;
    int percent = -1;
    if (maximum > 0) {
        // Any pressure the unit sends must still give a printable share:
        // beyond INT_MAX the conversion to int would be undefined.
        const double share = std::min(double(p) / double(maximum) * 100.0, double(INT_MAX));
        // The oxygen tank rounds half up, the diluent tank truncates.
        percent = int(diluent ? share : std::floor(share + 0.5));
    }
    if (diluent)
        box.text = QString::asprintf("Fraction (O2/He): %g / %g %%\nMaximum: %d bar\nSize: %g liter\n"
                                     "Pressure: %d bar ( %d %% )",
                                     double(t.dilO2Fraction * 100.0f), double(t.dilHeFraction * 100.0f), maximum,
                                     double(t.dilSize), p, percent);
    else
        box.text = QString::asprintf("Fraction (O2): %g %%\nMaximum: %d bar\nSize: %g liter\n"
                                     "Pressure: %d bar ( %d %% )",
                                     double(t.o2Fraction * 100.0f), maximum, double(t.o2Size), p, percent);
    box.barVisible = true;
    box.barMaximum = maximum;
    box.barValue = std::min(p, maximum);
    box.visible = true;
    return box;
}

KavriBox batteryBox(const KavriPageInputs &in)
{
    const BtInfoValues &i = in.info;
    QString text;
    if (i.m_battery.version.valid)
        text += firmwareLine(i.m_battery.version) + versionCheck(i.m_battery.version, i)
                + updateMark(i.m_battery.version, in.availableVersion);
    int picture = 0;
    if (i.m_battery_key_type.valid)
        text += tr("\nType: ") + batteryTypeText(i.m_battery_key_type.value, &picture);
    if (i.m_rtc.valid) {
        text += tr("\nRTC: ");
        // A clock not later than 2013-01-01 has never been set.
        text += i.m_rtc.value <= 410313600u ? tr("not set") : DateTime2000(i.m_rtc.value).toLocalText();
    }
    if (i.m_voltage.valid)
        text += QString::asprintf("\nVoltage: %0.1fV", double(i.m_voltage.value) * 0.001);
    if (i.m_soc.valid)
        text += QString::asprintf("\nSoC: %d%%", int(i.m_soc.value));
    KavriBox box = finished(text);
    box.picture = picture;
    if (i.m_soc.valid) {
        box.barVisible = true;
        box.barMaximum = 100;
        box.barValue = i.m_soc.value > 100 ? 100 : int(i.m_soc.value);
    }
    return box;
}

KavriBox hudBox(const KavriPageInputs &in)
{
    const BtInfoValues &i = in.info;
    if (!i.m_hud.version.valid)
        return KavriBox();
    QString text = firmwareLine(i.m_hud.version) + versionCheck(i.m_hud.version, i);
    int picture = 0;
    if (i.m_mouthpiece_state.valid)
        text += tr("\nMouth piece: ") + mouthpieceText(i.m_mouthpiece_state.value, &picture);
    KavriBox box = finished(text);
    box.picture = picture;
    return box;
}

KavriBox displayBox(const KavriPageInputs &in)
{
    const BtInfoValues &i = in.info;
    if (!i.m_display2.version.valid)
        return KavriBox();
    QString text = firmwareLine(i.m_display2.version) + versionCheck(i.m_display2.version, i);
    text += tr("\nWet switch :");
    if (i.m_wet_switch.valid)
        text += i.m_wet_switch.value == 0 ? QStringLiteral("off") : QStringLiteral("ON");
    text += tr("\nTemperature: ");
    if (i.m_temperature.valid) {
        const double celsius = double(i.m_temperature.value) * 0.1;
        if (in.metric)
            text += QString::asprintf("%0.1f %cC", celsius, 0xB0);
        else
            text += QString::asprintf("%0.1f %cF", celsius * 1.8 + 32, 0xB0);
    }
    return finished(text);
}

KavriBox snibBox(const KavriPageInputs &in)
{
    const m_ulong &v = in.info.m_snib[0].version;
    QString text;
    if (v.valid)
        text = firmwareLine(v) + updateMark(v, in.availableVersion);
    return finished(text);
}

KavriBox build(BoxId id, const KavriPageInputs &in)
{
    switch (id) {
    case Q44: return q44Box(in);
    case Kavri: return backpackBox(in, false);
    case Zvk2: return backpackBox(in, true);
    case O2Tank: return tankBox(in, false);
    case DiluentTank: return tankBox(in, true);
    case Battery: return batteryBox(in);
    case Hud: return hudBox(in);
    case Display: return displayBox(in);
    case Snib: return snibBox(in);
    case BoxCount: break;
    }
    return KavriBox();
}

} // namespace kavripage
