#include "cantools/settingsmath.h"

#include "core/datetime2000.h"

#include <QCoreApplication>

#include <cmath>
#include <cstring>
#include <limits>

namespace settingsmath {

int roundHalfUp(double x)
{
    const double r = std::floor(x + 0.5);
    if (std::isnan(r))
        return 0;
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

float floatFromBits(quint32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

quint32 bitsFromFloat(float f)
{
    quint32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

int timezoneHours(quint32 raw)
{
    return roundHalfUp(double(qint32(raw)) / 60.0);
}

quint32 timezoneRaw(int hours)
{
    return quint32(qint32(hours * 60));
}

int percentFromBits(quint32 bits)
{
    return roundHalfUp(double(floatFromBits(bits)) * 100.0);
}

quint32 bitsFromPercent(int percent)
{
    return bitsFromFloat(float(percent * 0.01));
}

bool parseSerial(const QString &text, quint32 *out)
{
    bool ok = false;
    const quint32 v = text.trimmed().toUInt(&ok, 16);
    if (ok)
        *out = v;
    return ok;
}

QString serialText(quint32 serial)
{
    return QString::asprintf("%X", serial);
}

bool parseServiceDate(const QString &text, quint32 *out)
{
    DateTime2000 dt;
    dt.setFromText(text.trimmed());
    if (!dt.dateTime.isValid())
        return false;
    *out = dt.toSeconds();
    return true;
}

QString serviceDateText(quint32 secondsSince2000)
{
    return DateTime2000(secondsSince2000).toLocalText();
}

} // namespace settingsmath

KeyChannel::KeyChannel(QObject *parent, int liveMs) : QObject(parent), live(this, liveMs)
{
    minimum.clear();
    maximum.clear();
}

int KeyChannel::addRaw(int raw, double t)
{
    const double v = std::abs(raw - 8192);
    // The window reaches its full length back from the first sample; left at
    // its start of 0 it would drop a first sample taken at time 0.
    if (window.count() == 0)
        window.lowerStart(t - WindowSeconds);
    window.addSmoothed(v, t);
    const int k = settingsmath::roundHalfUp(window.averageLast(AverageSpan));
    live.setData(k, true);
    if (!minimum.valid || k < minimum.value)
        minimum.set(k);
    if (!maximum.valid || k > maximum.value)
        maximum.set(k);
    return k;
}

void KeyChannel::clearExtremes()
{
    minimum.clear();
    maximum.clear();
}

QString KeyChannel::stateText(int key, int on, int off, bool valid)
{
    if (!valid)
        return QStringLiteral("--");
    QString s = QString::asprintf("%d", key);
    if (key < MissingBelow)
        return s + QCoreApplication::translate("KeyChannel", " - missing?");
    if (key < on)
        return s + QCoreApplication::translate("KeyChannel", " - ON");
    if (key > off)
        return s + QCoreApplication::translate("KeyChannel", " - OFF");
    return s + QCoreApplication::translate("KeyChannel", " - transit");
}

QString KeyChannel::calibrationText(int key, bool valid)
{
    if (!valid)
        return QStringLiteral("--");
    QString s = QString::asprintf("%d", key);
    if (key < MissingBelow)
        s += QCoreApplication::translate("KeyChannel", " - missing?");
    return s;
}

bool KeyChannel::newThresholds(int *on, int *off) const
{
    if (!minimum.valid || !maximum.valid)
        return false;
    if (minimum.value <= MissingBelow || maximum.value - minimum.value <= 400)
        return false;
    *on = minimum.value + 200;
    *off = minimum.value + 300;
    return true;
}

void AdcAverages::add(int s1, int s2)
{
    if (samples == 0) {
        average[0] = s1;
        average[1] = s2;
    } else {
        average[0] += settingsmath::roundHalfUp((s1 - average[0]) * 0.25);
        average[1] += settingsmath::roundHalfUp((s2 - average[1]) * 0.25);
    }
    ++samples;
}

AdcCalibration AdcCalibration::compute(int a1, int a2, double u1, double u2)
{
    AdcCalibration c;
    if (a1 < 200 || a2 < 200 || a2 - a1 < 200 || u1 < 6.0 || u2 < 40.0) {
        c.error = tooLowText();
        return c;
    }
    c.gain = (u2 - u1) / double(a2 - a1);
    if (c.gain > 0.1) {
        c.error = gainTooHighText();
        return c;
    }
    c.ok = true;
    return c;
}

QString AdcCalibration::tooLowText()
{
    return QCoreApplication::translate("AdcCalibration", "ADC value to low, do you have a valid sensor?");
}

QString AdcCalibration::gainTooHighText()
{
    return QCoreApplication::translate("AdcCalibration", "Gain value to high, do you have a valid sensor?");
}
