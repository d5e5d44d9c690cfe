#include "store/gastank.h"

#include "core/conversions.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

namespace {

double limited(double x, double lo, double hi)
{
    if (std::isnan(x))
        return lo;
    return x < lo ? lo : (x > hi ? hi : x);
}

int percent(double fraction) { return qRound(fraction * 100.0); }

QString fmt(const char *format, double v) { return QString::asprintf(format, v); }

} // namespace

bool sameAt2Decimals(double a, double b) { return qRound(a * 100.0) == qRound(b * 100.0); }

// ---- GasTank

GasTank::GasTank() = default;

GasTank::GasTank(double size, double pressure, double used, bool valid, bool enabled, const QString &name)
{
    set(size, pressure, used, valid, enabled, name);
}

void GasTank::set(double size, double pressure, double used, bool valid, bool enabled, const QString &name)
{
    setSize(size);
    setPressure(pressure);
    setUsed(used);
    this->valid = valid;
    this->enabled = enabled;
    setName(name);
}

void GasTank::setSize(double x) { size = limited(x, 0.001, 100.0); }

void GasTank::setPressure(double x) { pressure = limited(x, 0.001, 500.0); }

bool GasTank::isSize(double size, double pressure) const
{
    return sameAt2Decimals(this->size, size) && sameAt2Decimals(this->pressure, pressure);
}

QString GasTank::usedText(bool cubicFeet) const
{
    if (cubicFeet)
        return QString::asprintf("%0.1f cu-ft", litresToCubicFeet(used));
    return QString::asprintf("%d liters", qRound(used));
}

bool GasTank::operator==(const GasTank &o) const
{
    if (this == &o)
        return true;
    return sameAt2Decimals(size, o.size) && sameAt2Decimals(pressure, o.pressure) && valid == o.valid
           && enabled == o.enabled;
}

// ---- GasTankO2

GasTankO2::GasTankO2()
{
    pressure = 210.0;
    name = QStringLiteral("O2");
}

GasTankO2::GasTankO2(double fracO2)
{
    pressure = 210.0;
    setFracO2(fracO2);
}

GasTankO2::GasTankO2(double size, double pressure, double fracO2, double used, const QString &name)
{
    set(size, pressure, fracO2, used, name);
}

void GasTankO2::set(double size, double pressure, double fracO2, double used, const QString &name)
{
    setSize(size);
    setPressure(pressure);
    setFracO2(fracO2);
    setUsed(used);
    setName(name);
}

void GasTankO2::assign(const GasTankO2 &o) { set(o.size, o.pressure, o.fracO2, o.used, o.name); }

void GasTankO2::setFracO2(double x) { fracO2 = limited(x, 0.0001, 1.0); }

QString GasTankO2::customName() const
{
    const QString n = name.trimmed();
    return n == QLatin1String("O2") ? QString() : n;
}

QString GasTankO2::label(bool cubicFeet) const
{
    QString s = QStringLiteral("O2");
    const QString c = customName();
    if (!c.isEmpty())
        s += QStringLiteral(" [") + c + QStringLiteral("]");
    s += QString::asprintf(" (%d)", percent(fracO2));
    return s + QStringLiteral(" use ") + usedText(cubicFeet);
}

bool GasTankO2::operator==(const GasTankO2 &o) const
{
    return GasTank::operator==(o) && sameAt2Decimals(fracO2, o.fracO2);
}

// ---- GasTankDIL

GasTankDIL::GasTankDIL(bool enabled)
{
    set(3.0, 300.0, 0.21, 0.0, 1.4, 0.0, enabled, 0.0, 0.2, QStringLiteral("DIL"));
}

GasTankDIL::GasTankDIL(double fracO2, double fracHe, double modO2, double depth, bool enabled, double used,
                       double fo2Alarm, const QString &name)
{
    set(3.0, 300.0, fracO2, fracHe, modO2, depth, enabled, used, fo2Alarm, name);
}

GasTankDIL::GasTankDIL(double size, double pressure, double fracO2, double fracHe, double modO2, double depth,
                       bool enabled, double used, double fo2Alarm, const QString &name)
{
    set(size, pressure, fracO2, fracHe, modO2, depth, enabled, used, fo2Alarm, name);
}

void GasTankDIL::set(double size, double pressure, double fracO2, double fracHe, double modO2, double depth,
                     bool enabled, double used, double fo2Alarm, const QString &name)
{
    GasTankO2::set(size, pressure, fracO2, used, name);
    setGas(fracO2, fracHe, modO2);
    this->depth = depth;
    setFo2Alarm(fo2Alarm);
    this->enabled = enabled;
}

void GasTankDIL::assign(const GasTankDIL &o)
{
    set(o.size, o.pressure, o.fracO2, o.fracHe, o.modO2, o.depth, o.enabled, o.used, o.fo2Alarm, o.name);
}

void GasTankDIL::setFracO2(double x)
{
    GasTankO2::setFracO2(x);
    depth = mod();
}

void GasTankDIL::setFracHe(double x)
{
    const double rest = 1.0 - fracO2;
    if (std::isnan(x))
        x = rest;
    fracHe = limited(std::min(x, rest), 0.0, 1.0);
}

void GasTankDIL::setModO2(double x)
{
    modO2 = x;
    depth = mod();
}

void GasTankDIL::setGas(double fracO2, double fracHe, double modO2)
{
    setFracO2(fracO2);
    setFracHe(fracHe);
    this->modO2 = modO2;
    depth = mod();
}

void GasTankDIL::setFo2Alarm(double x) { fo2Alarm = (x < 0.16 || std::isnan(x)) ? 0.16 : x; }

double GasTankDIL::mod() const { return depthForPartialPressure(modO2, fracO2); }

double GasTankDIL::switchDepth() const { return depth > 0.0 ? depth : mod(); }

double GasTankDIL::fracN2() const { return limited(1.0 - (fracO2 + fracHe), 0.0, 1.0); }

bool GasTankDIL::hasGas(double fracO2, double fracHe) const
{
    return sameAt2Decimals(this->fracO2, fracO2) && sameAt2Decimals(this->fracHe, fracHe);
}

QString GasTankDIL::customName() const
{
    const QString n = name.trimmed();
    return n == QLatin1String("DIL") ? QString() : n;
}

QString GasTankDIL::label(bool cubicFeet) const
{
    QString s = QStringLiteral("DIL");
    const QString c = customName();
    if (!c.isEmpty())
        s += QStringLiteral(" [") + c + QStringLiteral("]");
    s += QString::asprintf(" (%d/%d)", percent(fracO2), percent(fracHe));
    return s + QStringLiteral(" use ") + usedText(cubicFeet);
}

QString GasTankDIL::gasText() const
{
    QString s = customName();
    if (!s.isEmpty())
        s += QLatin1Char(' ');
    const int o2 = percent(fracO2);
    const int he = percent(fracHe);
    if (he > 0)
        return s + QString::asprintf("%d/%d", o2, he);
    if (o2 == 21)
        return s + QStringLiteral("AIR");
    return s + QString::number(o2);
}

QString GasTankDIL::gasSizeText() const { return gasText() + QString::asprintf(" (%g/%g)", size, pressure); }

bool GasTankDIL::operator==(const GasTankDIL &o) const
{
    return GasTankO2::operator==(o) && sameAt2Decimals(fracHe, o.fracHe) && sameAt2Decimals(modO2, o.modO2)
           && sameAt2Decimals(fo2Alarm, o.fo2Alarm);
}

// ---- GasTankDILSwitch

GasTankDILSwitch::GasTankDILSwitch() : GasTankDIL(true) {}

GasTankDILSwitch::GasTankDILSwitch(const GasTankDIL &dil) : GasTankDIL(dil)
{
    clearSwitch();
}

GasTankDILSwitch::GasTankDILSwitch(double size, double pressure, double fracO2, double fracHe, double modO2,
                                   double depth, bool enabled, double used, double fo2Alarm, const QString &name)
    : GasTankDIL(size, pressure, fracO2, fracHe, modO2, depth, enabled, used, fo2Alarm, name)
{
}

void GasTankDILSwitch::set(double size, double pressure, double fracO2, double fracHe, double modO2, double depth,
                           bool enabled, double used, double fo2Alarm, const QString &name)
{
    GasTankDIL::set(size, pressure, fracO2, fracHe, modO2, depth, enabled, used, fo2Alarm, name);
    clearSwitch();
}

void GasTankDILSwitch::markSwitched(double depth, bool inUse)
{
    switchedDepth = depth;
    this->inUse = inUse;
}

void GasTankDILSwitch::clearSwitch()
{
    inUse = false;
    switchedDepth = 0.0;
}

QString GasTankDILSwitch::switchedDepthText(bool feet) const
{
    // The dive display rounds with this coarser factor; keep texts in step with it.
    if (feet)
        return fmt("%0.0f feet", switchedDepth * 3.3);
    return fmt("%0.0f meter", switchedDepth);
}

bool GasTankDILSwitch::operator==(const GasTankDILSwitch &o) const
{
    return GasTankDIL::operator==(o) && sameAt2Decimals(switchedDepth, o.switchedDepth);
}

bool gasTankDepthGreater(const GasTankDILSwitch &a, const GasTankDILSwitch &b) { return a.depth > b.depth; }

bool gasTankModGreater(const GasTankDILSwitch &a, const GasTankDILSwitch &b) { return a.mod() > b.mod(); }

// ---- GasTankDILSwitchList

void GasTankDILSwitchList::clear()
{
    tanks.clear();
    currentIndex = -1;
}

GasTankDILSwitch GasTankDILSwitchList::current() const
{
    if (currentIndex >= 0 && currentIndex < tanks.size())
        return tanks.at(currentIndex);
    return GasTankDILSwitch();
}

void GasTankDILSwitchList::addUsedToCurrent(double litres)
{
    if (currentIndex >= 0 && currentIndex < tanks.size())
        tanks[currentIndex].addUsed(litres);
}

void GasTankDILSwitchList::setModO2All(double x)
{
    for (GasTankDILSwitch &t : tanks)
        t.setModO2(x);
}

void GasTankDILSwitchList::resetUse()
{
    currentIndex = -1;
    for (GasTankDILSwitch &t : tanks) {
        t.clearSwitch();
        t.used = 0.0;
    }
}

void GasTankDILSwitchList::removeDisabled()
{
    for (int i = tanks.size() - 1; i >= 0; --i)
        if (!tanks.at(i).enabled)
            tanks.removeAt(i);
}

int GasTankDILSwitchList::nextGasIndex(double depth) const
{
    int result = -1;
    for (int i = 0; i < tanks.size(); ++i) {
        if (i <= currentIndex)
            continue;
        const GasTankDILSwitch &t = tanks.at(i);
        if (!t.enabled)
            continue;
        if (depth > t.depth)
            return result;
        result = i;
    }
    return result;
}

bool GasTankDILSwitchList::switchTo(int index, double depth)
{
    if (index < 0 || index >= tanks.size())
        return false;
    currentIndex = index;
    tanks[index].markSwitched(depth, true);
    return true;
}

bool GasTankDILSwitchList::switchForDepth(double depth)
{
    const int i = nextGasIndex(depth);
    return i != -1 && switchTo(i, depth);
}

void GasTankDILSwitchList::sortByDepth() { std::sort(tanks.begin(), tanks.end(), gasTankDepthGreater); }

void GasTankDILSwitchList::sortByMod() { std::sort(tanks.begin(), tanks.end(), gasTankModGreater); }

QString GasTankDILSwitchList::bailoutText(bool cubicFeet, bool feet)
{
    sortByDepth();
    QString lines;
    for (const GasTankDILSwitch &t : qAsConst(tanks))
        if (t.enabled && t.used > 0.0)
            lines += QStringLiteral(" ") + t.label(cubicFeet) + QStringLiteral(", ") + t.switchedDepthText(feet)
                     + QStringLiteral("\n");
    return lines.isEmpty() ? QString() : QStringLiteral("Bailout:\n") + lines;
}

// ---- streams

QDataStream &operator<<(QDataStream &s, const GasTank &t)
{
    return s << t.valid << t.enabled << t.size << t.pressure << t.used << t.name;
}

QDataStream &operator>>(QDataStream &s, GasTank &t)
{
    return s >> t.valid >> t.enabled >> t.size >> t.pressure >> t.used >> t.name;
}

QDataStream &operator<<(QDataStream &s, const GasTankO2 &t)
{
    return s << static_cast<const GasTank &>(t) << t.fracO2;
}

QDataStream &operator>>(QDataStream &s, GasTankO2 &t) { return s >> static_cast<GasTank &>(t) >> t.fracO2; }

QDataStream &operator<<(QDataStream &s, const GasTankDIL &t)
{
    return s << static_cast<const GasTankO2 &>(t) << t.fracHe << t.modO2 << t.depth << t.fo2Alarm;
}

QDataStream &operator>>(QDataStream &s, GasTankDIL &t)
{
    return s >> static_cast<GasTankO2 &>(t) >> t.fracHe >> t.modO2 >> t.depth >> t.fo2Alarm;
}

QDataStream &operator<<(QDataStream &s, const GasTankDILSwitch &t)
{
    return s << static_cast<const GasTankDIL &>(t) << t.inUse << t.switchedDepth;
}

QDataStream &operator>>(QDataStream &s, GasTankDILSwitch &t)
{
    return s >> static_cast<GasTankDIL &>(t) >> t.inUse >> t.switchedDepth;
}

// ---- debug texts

namespace {

const char *tf(bool b) { return b ? "true" : "false"; }

void tankBody(QDebug &d, const GasTank &t)
{
    d << t.name << ", Valid=" << tf(t.valid) << ", Enabled=" << tf(t.enabled) << ", " << t.pressure << " bar, "
      << t.size << " liter) use=" << t.used << " liter, volume=" << t.volume() << " liter";
}

void switchBody(QDebug &d, const GasTankDILSwitch &t)
{
    d << t.pressure << " bar, " << t.size << " liter) use=" << t.used << " liter, volume=" << t.volume()
      << " liter" << ", modO2=" << t.modO2 << ", fracO2=" << t.fracO2 << ", fracHe=" << t.fracHe
      << ", Enabled=" << tf(t.enabled) << ", Depth=" << t.depth << ", MOD=" << t.mod() << ", Used=" << tf(t.inUse)
      << ", Switched=" << t.switchedDepth;
}

} // namespace

QDebug operator<<(QDebug d, const GasTank &t)
{
    QDebugStateSaver saver(d);
    d.nospace().noquote() << "GasTank ( ";
    tankBody(d, t);
    return d;
}

QDebug operator<<(QDebug d, const GasTankO2 &t)
{
    QDebugStateSaver saver(d);
    d.nospace().noquote() << "GasTankO2( ";
    tankBody(d, t);
    d << " fracO2=" << t.fracO2;
    return d;
}

QDebug operator<<(QDebug d, const GasTankDIL &t)
{
    QDebugStateSaver saver(d);
    d.nospace().noquote() << "GasTankDIL( ";
    tankBody(d, t);
    d << ", modO2=" << t.modO2 << ", fracO2=" << t.fracO2 << ", fracHe=" << t.fracHe << ", Depth=" << t.depth
      << ", MOD=" << t.mod() << ", SwitchDepth=" << t.switchDepth() << ", fo2_alarm=" << t.fo2Alarm;
    return d;
}

QDebug operator<<(QDebug d, const GasTankDILSwitch &t)
{
    QDebugStateSaver saver(d);
    d.nospace().noquote() << "GasTankDILSwitch (";
    switchBody(d, t);
    return d;
}

QDebug operator<<(QDebug d, const GasTankDILSwitchList &l)
{
    QDebugStateSaver saver(d);
    d.nospace().noquote() << "GasTankDILSwitchList(index=" << l.currentIndex << " count=" << l.tanks.size() << ")";
    for (const GasTankDILSwitch &t : l.tanks) {
        d << " (";
        switchBody(d, t);
    }
    return d;
}
