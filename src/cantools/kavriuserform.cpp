#include "cantools/kavriuserform.h"

#include "can/registers/canzvkregister.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using W = KavriUserForm::Widget;
using K = KavriUserForm;

const char *const Ctx = "KavriUserForm";

// clang-format off
const KavriUserForm::RowInfo kRows[K::RowCount] = {
    {K::GroupSetpoint, QT_TRANSLATE_NOOP("KavriUserForm", "Setpoint surface"), 2, 0, W::Decimal, 0.35, 0.9, 0.1, 1, "", 0.5, 1.0, 1,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set the set-point to be used at surface.")},
    {K::GroupSetpoint, QT_TRANSLATE_NOOP("KavriUserForm", "Setpoint depth"), 3, 0, W::Decimal, 0.5, 1.4, 0.1, 1, "", 1.2, 1.0, 1,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set the set-point to be used at depth.")},
    {K::GroupDiluent, QT_TRANSLATE_NOOP("KavriUserForm", "Max bar graph"), 1, 0, W::Integer, 10, 300, 1, 0, " bar", 200, 1.0, 0,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set maximim pressure in onboard diluent tank.")},
    {K::GroupDiluent, QT_TRANSLATE_NOOP("KavriUserForm", "Tank volume"), 11, 0, W::Decimal, 1, 40, 0.1, 1, " liter", 3, 1.0, 1,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set size of onboard diluent tank.\nDo not include off-board diluent tank.")},
    {K::GroupDiluent, QT_TRANSLATE_NOOP("KavriUserForm", "Fraction of oxygen"), 4, 0, W::Decimal, 1, 36, 1, 1, " %", 21, 100.0, 3,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set fraction of oxygen in the onboard diluent tank.")},
    {K::GroupDiluent, QT_TRANSLATE_NOOP("KavriUserForm", "Fraction of helium"), 5, 0, W::Decimal, 0, 90, 1, 1, " %", 0, 100.0, 3,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set fraction of helium in the onboard diluent tank.")},
    {K::GroupO2, QT_TRANSLATE_NOOP("KavriUserForm", "Max bar graph"), 0, 0, W::Integer, 10, 210, 1, 0, " bar", 130, 1.0, 0,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set maximim pressure in onborad oxygen tank.")},
    {K::GroupO2, QT_TRANSLATE_NOOP("KavriUserForm", "Tank volume"), 10, 0, W::Decimal, 1, 12, 0.1, 1, " liter", 3, 1.0, 1,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set size of onboard oxygen tank.\nDo not include off-board oxygen tank.")},
    {K::GroupO2, QT_TRANSLATE_NOOP("KavriUserForm", "Fraction of oxygen"), 6, 0, W::Decimal, 90, 100, 1, 1, " %", 99, 100.0, 3,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set fraction of oxygen in onboard oxygen tank.")},
    {K::GroupVolume, QT_TRANSLATE_NOOP("KavriUserForm", "Counterlung volume"), 7, 0, W::Decimal, 4, 9, 0.1, 1, " liter", 6.2, 1.0, 1,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set size of counter lung")},
    {K::GroupVolume, QT_TRANSLATE_NOOP("KavriUserForm", "RMV"), 13, 0, W::Integer, 10, 60, 1, 0, " liter", 30, 1.0, 0, nullptr},
    {K::GroupDepth, QT_TRANSLATE_NOOP("KavriUserForm", "User max depth alarm"), 9, 0, W::Integer, 1, 125, 1, 0, " meter", 60, 1.0, 0,
     QT_TRANSLATE_NOOP("KavriUserForm", "User selectable max depth, will only be used\nin unit if value is lower than the max depth\nof the battery. Otherwise the battery is the limit.")},
    {K::GroupDisplay, QT_TRANSLATE_NOOP("KavriUserForm", "Celsius (Fahrenheit)"), 14, 1, W::Check, 0, 1, 1, 0, "", 0, 1.0, -1, nullptr},
    {K::GroupDisplay, QT_TRANSLATE_NOOP("KavriUserForm", "Meter (Feet)"), 14, 2, W::Check, 0, 1, 1, 0, "", 0, 1.0, -1, nullptr},
    {K::GroupDisplay, QT_TRANSLATE_NOOP("KavriUserForm", "Point (Comma)"), 14, 4, W::Check, 0, 1, 1, 0, "", 0, 1.0, -1, nullptr},
    {K::GroupDisplay, QT_TRANSLATE_NOOP("KavriUserForm", "High res (Temperature)"), 14, 8, W::Check, 0, 1, 1, 0, "", 0, 1.0, -1, nullptr},
    {K::GroupDeco, QT_TRANSLATE_NOOP("KavriUserForm", "Deco enable"), 17, 0, W::Check, 0, 1, 1, 0, "", 0, 1.0, -1,
     QT_TRANSLATE_NOOP("KavriUserForm", "Enable decompression. Will only be used with deco battery.")},
    {K::GroupDeco, QT_TRANSLATE_NOOP("KavriUserForm", "Max time to surface (TTS)"), 18, 0, W::Integer, 0, 255, 1, 0, " minute", 20, 1.0, -1,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set maximum time-to-surface alarm limit. Will only be used with deco battery.")},
    {K::GroupBuhlmann, QT_TRANSLATE_NOOP("KavriUserForm", "GF low"), 19, 0, W::Decimal, 0.1, 0.9, 0.01, 2, "", 0.4, 1.0, 2,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set decompression Buhlmann Gradient-Factor low level.")},
    {K::GroupBuhlmann, QT_TRANSLATE_NOOP("KavriUserForm", "GF High"), 20, 0, W::Decimal, 0.1, 0.9, 0.01, 2, "", 0.7, 1.0, 2,
     QT_TRANSLATE_NOOP("KavriUserForm", "Set decompression Buhlmann Gradient-Factor high level.")},
};
// clang-format on

const char *const kGroupTitles[K::GroupCount] = {
    QT_TRANSLATE_NOOP("KavriUserForm", "Set point"),
    QT_TRANSLATE_NOOP("KavriUserForm", "Diluent tank - onboard"),
    QT_TRANSLATE_NOOP("KavriUserForm", "O2 tank - onboard"),
    QT_TRANSLATE_NOOP("KavriUserForm", "Volume"),
    QT_TRANSLATE_NOOP("KavriUserForm", "Depth"),
    QT_TRANSLATE_NOOP("KavriUserForm", "Display"),
    QT_TRANSLATE_NOOP("KavriUserForm", "Deco"),
    QT_TRANSLATE_NOOP("KavriUserForm", "Buhlmann Gradient Factor"),
};

const std::array<quint32, 17> kLoadOrder = {0, 10, 6, 1, 11, 4, 5, 2, 3, 7, 13, 9, 17, 18, 14, 19, 20};

// A decimal box keeps its value at its decimals, the way the box prints it.
double roundTo(double v, int decimals)
{
    return QString::number(v, 'f', decimals).toDouble();
}

// An integer box shows a float register truncated toward zero; values beyond
// an int saturate (the box then holds them at its range).
double truncated(double v)
{
    if (std::isnan(v))
        return 0.0;
    if (v >= double(std::numeric_limits<int>::max()))
        return double(std::numeric_limits<int>::max());
    if (v <= double(std::numeric_limits<int>::min()))
        return double(std::numeric_limits<int>::min());
    return std::trunc(v);
}

quint32 floatBits(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

bool KavriUserRecords::complete() const
{
    for (quint32 reg : KavriUserForm::registers()) {
        const bool integer = reg == 14 || reg == 17 || reg == 18;
        if (integer ? !this->integer.value(reg) : !real.value(reg))
            return false;
    }
    return true;
}

KavriUserRecords KavriUserRecords::of(CanZvkRegister &c)
{
    KavriUserRecords r;
    r.real = {{0, &c.m_o2tank_max_pressure}, {1, &c.m_diltank_max_pressure}, {2, &c.m_setpoint_surface},
              {3, &c.m_setpoint_depth},      {4, &c.m_diltank_o2_fraction},  {5, &c.m_diltank_he_fraction},
              {6, &c.m_o2tank_o2_fraction},  {7, &c.m_counterlung_volume},   {9, &c.m_max_depth},
              {10, &c.m_o2tank_volume},      {11, &c.m_diltank_volume},      {13, &c.m_rmv},
              {19, &c.m_gf_low},             {20, &c.m_gf_high}};
    r.integer = {{14, &c.m_display_flags}, {17, &c.m_deco_enable}, {18, &c.m_max_tts}};
    return r;
}

const KavriUserForm::RowInfo &KavriUserForm::info(int row)
{
    return kRows[row];
}

QString KavriUserForm::groupTitle(Group group)
{
    return QCoreApplication::translate(Ctx, kGroupTitles[group]);
}

QString KavriUserForm::groupToolTip(Group group)
{
    if (group == GroupDiluent)
        return QCoreApplication::translate(Ctx, "Onboard diluent tank only.\nDo not include off-board diluent tank.");
    if (group == GroupO2)
        return QCoreApplication::translate(Ctx, "Onboard oxygen tank only.\nDo not include off-board oxygen tank.");
    return QString();
}

QString KavriUserForm::label(int row)
{
    return QCoreApplication::translate(Ctx, kRows[row].label);
}

QString KavriUserForm::suffix(int row)
{
    return QString::fromLatin1(kRows[row].suffix);
}

QString KavriUserForm::toolTip(int row)
{
    return kRows[row].toolTip ? QCoreApplication::translate(Ctx, kRows[row].toolTip) : QString();
}

QList<quint32> KavriUserForm::registers()
{
    return {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 13, 14, 17, 18, 19, 20};
}

const std::array<quint32, 17> &KavriUserForm::loadOrder()
{
    return kLoadOrder;
}

KavriUserForm::KavriUserForm(bool buhlmann) : m_buhlmann(buhlmann)
{
    for (int r = 0; r < RowCount; ++r) {
        m_value[size_t(r)] = kRows[r].initial;
        m_min[size_t(r)] = kRows[r].minimum;
        m_max[size_t(r)] = kRows[r].maximum;
    }
}

bool KavriUserForm::hasRow(int row) const
{
    return row >= 0 && row < RowCount && (m_buhlmann || kRows[row].group != GroupBuhlmann);
}

QString KavriUserForm::text(int row) const
{
    return QString::number(m_value[size_t(row)], 'f', kRows[row].decimals);
}

bool KavriUserForm::setRaw(int row, double v, bool coupled)
{
    const RowInfo &in = kRows[row];
    if (in.widget == Widget::Check)
        v = v != 0.0 ? 1.0 : 0.0;
    else if (in.widget == Widget::Integer)
        v = truncated(v);
    else
        v = roundTo(v, in.decimals);
    v = qBound(m_min[size_t(row)], v, m_max[size_t(row)]);
    if (v == m_value[size_t(row)])
        return false;
    m_value[size_t(row)] = v;
    if (coupled)
        couple(row, v);
    return true;
}

bool KavriUserForm::setValue(int row, double v)
{
    if (row < 0 || row >= RowCount)
        return false;
    if (row == m_editRow) {
        m_value = m_beforeEdit.value;
        m_min = m_beforeEdit.min;
        m_max = m_beforeEdit.max;
    } else {
        endEdit();
    }
    return setRaw(row, v, true);
}

void KavriUserForm::beginEdit(int row)
{
    if (!hasRow(row)) {
        endEdit();
        return;
    }
    m_editRow = row;
    m_beforeEdit = {m_value, m_min, m_max};
}

// A bound moves the value into the new range without running the other
// box's limits in turn; the two bounds never cross.
void KavriUserForm::setMinimum(int row, double m)
{
    m = roundTo(m, kRows[row].decimals);
    m_min[size_t(row)] = m;
    m_max[size_t(row)] = qMax(m_max[size_t(row)], m);
    setRaw(row, m_value[size_t(row)], false);
}

void KavriUserForm::setMaximum(int row, double m)
{
    m = roundTo(m, kRows[row].decimals);
    m_max[size_t(row)] = m;
    m_min[size_t(row)] = qMin(m_min[size_t(row)], m);
    setRaw(row, m_value[size_t(row)], false);
}

void KavriUserForm::couple(int row, double d)
{
    switch (row) {
    case SetpointSurface:
        // The depth set-point never falls below the surface one.
        setMinimum(SetpointDepth, qBound(0.5, d, 1.4));
        break;
    case SetpointDepth:
        setMaximum(SetpointSurface, qBound(0.1, d, 0.9));
        break;
    case GfLow:
        if (m_buhlmann) {
            const double a = qBound(0.1, d, 0.9);
            if (m_value[GfHigh] < a)
                setRaw(GfHigh, a, false);
        }
        break;
    case GfHigh:
        if (m_buhlmann) {
            const double a = qBound(0.1, d, 0.9);
            if (m_value[GfLow] > a)
                setRaw(GfLow, a, false);
        }
        break;
    default:
        break;
    }
}

void KavriUserForm::load(const KavriUserRecords &records)
{
    endEdit();
    m_loaded.fill(false);
    m_gfValid[0] = m_gfValid[1] = false;
    for (quint32 reg : kLoadOrder) {
        for (int r = 0; r < RowCount; ++r) {
            const RowInfo &in = kRows[r];
            if (in.reg != reg || !hasRow(r))
                continue;
            if (m_uint *u = records.integer.value(reg)) {
                if (!u->valid)
                    continue;
                if (in.bit)
                    setRaw(r, (u->value & in.bit) ? 1.0 : 0.0, true);
                else
                    setRaw(r, double(u->value), true);
            } else if (m_float *f = records.real.value(reg)) {
                if (!f->valid)
                    continue;
                const double v = double(f->value);
                if (reg == 19 || reg == 20) {
                    m_gfValid[reg - 19] = true;
                    m_gfLoaded[reg - 19] = v;
                }
                setRaw(r, in.widget == Widget::Integer ? truncated(v) : v * in.scale, true);
            } else {
                continue;
            }
            m_loaded[size_t(r)] = true;
        }
    }
    // What the form shows once all limits have acted is what the user sees.
    for (int r = 0; r < RowCount; ++r)
        m_loadedText[size_t(r)] = m_loaded[size_t(r)] ? text(r) : QString();
}

QStringList KavriUserForm::presetTexts()
{
    return {QCoreApplication::translate(Ctx, "current setting"),
            QString::asprintf("%0.2f/%0.2f Default", 0.4, 0.7),
            QCoreApplication::translate(Ctx, "0,35/0,75 High"),
            QCoreApplication::translate(Ctx, "0,40/0,80 Medium"),
            QCoreApplication::translate(Ctx, "0,45/0,95 Low")};
}

void KavriUserForm::applyPreset(int index)
{
    static const double presets[5][2] = {{0.4, 0.7}, {0.4, 0.7}, {0.35, 0.75}, {0.4, 0.8}, {0.45, 0.95}};
    if (index < 0 || index > 4)
        return;
    endEdit();
    double low = presets[index][0];
    double high = presets[index][1];
    if (index == 0) {
        if (m_gfValid[0])
            low = m_gfLoaded[0];
        if (m_gfValid[1])
            high = m_gfLoaded[1];
    }
    setRaw(GfLow, low, false);
    setRaw(GfHigh, high, false);
}

void KavriUserForm::setDefaults(bool eu)
{
    endEdit();
    setValue(SetpointSurface, 0.5);
    setValue(SetpointDepth, 1.2);
    setValue(DecoEnable, 0);
    setValue(MaxTts, 20);
    setValue(O2Fraction, 99);
    setValue(O2Volume, 3);
    setValue(O2MaxPressure, 130);
    setValue(DilO2Fraction, 21);
    setValue(DilHeFraction, 0);
    setValue(DilVolume, 3);
    setValue(DilMaxPressure, 200);
    setValue(MaxDepthAlarm, 60);
    setValue(CounterlungVolume, 6.2);
    setValue(Rmv, 30);
    setValue(DisplayCelsius, eu);
    setValue(DisplayMeter, eu);
    setValue(DisplayPoint, eu);
    setValue(DisplayHighRes, 0);
    setValue(GfLow, 0.4);
    setValue(GfHigh, 0.7);
}

QList<quint32> KavriUserForm::changedRegisters() const
{
    QList<quint32> regs;
    for (int r = 0; r < RowCount; ++r) {
        if (!m_loaded[size_t(r)] || !hasRow(r) || m_loadedText[size_t(r)] == text(r))
            continue;
        if (!regs.contains(kRows[r].reg))
            regs << kRows[r].reg;
    }
    std::sort(regs.begin(), regs.end());
    return regs;
}

double KavriUserForm::storedValue(quint32 reg) const
{
    if (reg == 14) {
        quint32 bits = 0;
        for (int r = DisplayCelsius; r <= DisplayHighRes; ++r)
            if (checked(r))
                bits |= kRows[r].bit;
        return double(bits);
    }
    for (int r = 0; r < RowCount; ++r)
        if (kRows[r].reg == reg)
            // Percent to fraction the way the unit's tools always did: x 0.01 in double.
            return kRows[r].scale == 100.0 ? m_value[size_t(r)] * 0.01 : m_value[size_t(r)];
    return 0.0;
}

quint32 KavriUserForm::rawValue(quint32 reg) const
{
    const double v = storedValue(reg);
    if (reg == 14 || reg == 17 || reg == 18)
        return quint32(v);
    return floatBits(float(v));
}

void KavriUserForm::storeChanged(const KavriUserRecords &records) const
{
    for (quint32 reg : changedRegisters()) {
        const double v = storedValue(reg);
        if (m_uint *u = records.integer.value(reg)) {
            u->value = quint32(v);
            u->valid = 1;
            u->changed = 1;
        } else if (m_float *f = records.real.value(reg)) {
            f->set(float(v), true, true);
        }
    }
}

void KavriUserForm::storeAll(const KavriUserRecords &records) const
{
    for (quint32 reg : registers()) {
        if ((reg == 19 || reg == 20) && !m_buhlmann)
            continue;
        const double v = storedValue(reg);
        if (m_uint *u = records.integer.value(reg)) {
            u->update(quint32(v));
        } else if (m_float *f = records.real.value(reg)) {
            int decimals = 0;
            for (int r = 0; r < RowCount; ++r)
                if (kRows[r].reg == reg)
                    decimals = kRows[r].storeDecimals;
            f->update(float(v), decimals);
        }
    }
}
