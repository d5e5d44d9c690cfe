#pragma once

#include <QDataStream>
#include <QString>
#include <QVector>

class QDebug;

// Breathing-gas tanks as plain values; every setter applies the field's limits.
class GasTank
{
public:
    GasTank();
    GasTank(double size, double pressure, double used, bool valid, bool enabled, const QString &name);

    void set(double size, double pressure, double used, bool valid, bool enabled, const QString &name);
    void setSize(double x);
    void setPressure(double x);
    void setUsed(double x) { used = x; }
    void addUsed(double x) { used += x; }
    void setName(const QString &n) { name = n.trimmed(); }
    double volume() const { return size * pressure; }
    bool isSize(double size, double pressure) const;
    QString usedText(bool cubicFeet) const;

    bool operator==(const GasTank &o) const;
    bool operator!=(const GasTank &o) const { return !(*this == o); }

    bool valid = true;
    bool enabled = true;
    double size = 3.0;
    double pressure = 300.0;
    double used = 0.0;
    QString name;
};

class GasTankO2 : public GasTank
{
public:
    GasTankO2();
    explicit GasTankO2(double fracO2);
    GasTankO2(double size, double pressure, double fracO2, double used, const QString &name);

    void set(double size, double pressure, double fracO2, double used, const QString &name);
    void assign(const GasTankO2 &o);
    void setFracO2(double x);
    QString customName() const;
    QString label(bool cubicFeet) const;

    bool operator==(const GasTankO2 &o) const;
    bool operator!=(const GasTankO2 &o) const { return !(*this == o); }

    double fracO2 = 1.0;
};

class GasTankDIL : public GasTankO2
{
public:
    explicit GasTankDIL(bool enabled = true);
    GasTankDIL(double fracO2, double fracHe, double modO2, double depth, bool enabled, double used, double fo2Alarm,
               const QString &name);
    GasTankDIL(double size, double pressure, double fracO2, double fracHe, double modO2, double depth, bool enabled,
               double used, double fo2Alarm, const QString &name);

    void set(double size, double pressure, double fracO2, double fracHe, double modO2, double depth, bool enabled,
             double used, double fo2Alarm, const QString &name);
    void assign(const GasTankDIL &o);
    void setFracO2(double x);
    void setFracHe(double x);
    void setModO2(double x);
    void setGas(double fracO2, double fracHe, double modO2);
    void setDepth(double x) { depth = x; }
    void setFo2Alarm(double x);
    double mod() const;
    double switchDepth() const;
    double fracN2() const;
    bool hasGas(double fracO2, double fracHe) const;
    QString customName() const;
    QString label(bool cubicFeet) const;
    QString gasText() const;
    QString gasSizeText() const;

    bool operator==(const GasTankDIL &o) const;
    bool operator!=(const GasTankDIL &o) const { return !(*this == o); }

    double fracHe = 0.0;
    double modO2 = 1.4;
    double depth = 0.0;
    double fo2Alarm = 0.2;
};

class GasTankDILSwitch : public GasTankDIL
{
public:
    GasTankDILSwitch();
    GasTankDILSwitch(const GasTankDIL &dil); // NOLINT: a diluent is switchable as it is
    GasTankDILSwitch(double size, double pressure, double fracO2, double fracHe, double modO2, double depth,
                     bool enabled, double used, double fo2Alarm, const QString &name);

    void set(double size, double pressure, double fracO2, double fracHe, double modO2, double depth, bool enabled,
             double used, double fo2Alarm, const QString &name);
    void markSwitched(double depth, bool inUse);
    void clearSwitch();
    QString switchedDepthText(bool feet) const;

    bool operator==(const GasTankDILSwitch &o) const;
    bool operator!=(const GasTankDILSwitch &o) const { return !(*this == o); }

    bool inUse = false;
    double switchedDepth = 0.0;
};

bool gasTankDepthGreater(const GasTankDILSwitch &a, const GasTankDILSwitch &b);
bool gasTankModGreater(const GasTankDILSwitch &a, const GasTankDILSwitch &b);

class GasTankDILSwitchList
{
public:
    GasTankDILSwitchList() = default;

    void clear();
    void append(const GasTankDILSwitch &t) { tanks.append(t); }
    void append(const GasTankDIL &t) { tanks.append(GasTankDILSwitch(t)); }
    GasTankDILSwitch current() const;
    void addUsedToCurrent(double litres);
    void setModO2All(double x);
    void resetUse();
    void removeDisabled();
    int nextGasIndex(double depth) const;
    bool switchTo(int index, double depth);
    bool switchForDepth(double depth);
    void sortByDepth();
    void sortByMod();
    QString bailoutText(bool cubicFeet, bool feet);

    QVector<GasTankDILSwitch> tanks;
    int currentIndex = -1;
};

// Equal when both, times 100, round (as qRound) to the same integer.
bool sameAt2Decimals(double a, double b);

QDataStream &operator<<(QDataStream &s, const GasTank &t);
QDataStream &operator>>(QDataStream &s, GasTank &t);
QDataStream &operator<<(QDataStream &s, const GasTankO2 &t);
QDataStream &operator>>(QDataStream &s, GasTankO2 &t);
QDataStream &operator<<(QDataStream &s, const GasTankDIL &t);
QDataStream &operator>>(QDataStream &s, GasTankDIL &t);
QDataStream &operator<<(QDataStream &s, const GasTankDILSwitch &t);
QDataStream &operator>>(QDataStream &s, GasTankDILSwitch &t);

QDebug operator<<(QDebug d, const GasTank &t);
QDebug operator<<(QDebug d, const GasTankO2 &t);
QDebug operator<<(QDebug d, const GasTankDIL &t);
QDebug operator<<(QDebug d, const GasTankDILSwitch &t);
QDebug operator<<(QDebug d, const GasTankDILSwitchList &l);
