#pragma once
// Conversions and rules of the CAN settings dialogs, without widgets: the Q44
// main board's time zone and float registers, the Q44 power board's key
// thresholds and texts, the backpack's ADC averages and two-point
// calibration, and the factory texts.
#include "core/timedvalues.h"
#include "core/valuerecords.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

namespace settingsmath {

// Nearest integer, halves toward positive infinity (-2.5 gives -2).
int roundHalfUp(double x);

float floatFromBits(quint32 bits);
quint32 bitsFromFloat(float f);

// Time zone register: signed minutes. Shown in whole hours, halves up.
int timezoneHours(quint32 raw);
quint32 timezoneRaw(int hours);
// Fraction registers (single bits) shown as whole percent.
int percentFromBits(quint32 bits);
quint32 bitsFromPercent(int percent);

// Factory texts. A text that does not parse gives false and leaves out
// untouched: a form never turns "--" into a serial of 0 or a date far ahead.
bool parseSerial(const QString &text, quint32 *out);
QString serialText(quint32 serial);
bool parseServiceDate(const QString &text, quint32 *out);
QString serviceDateText(quint32 secondsSince2000);

} // namespace settingsmath

// One key of the Q44 power board as its raw ADC samples arrive: smoothed,
// averaged over the last 0.8 s, held as a live value that lapses after 6 s,
// and with its extremes tracked for the calibration.
class KeyChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr double WindowSeconds = 60.0;
    static constexpr double Smoothing = 0.7;
    static constexpr double AverageSpan = 0.8;
    static constexpr int LiveMs = 6000;

    explicit KeyChannel(QObject *parent = nullptr, int liveMs = LiveMs);

    // One raw sample at t seconds; returns the key value.
    int addRaw(int raw, double t);
    void clearExtremes();

    SampleWindow window{WindowSeconds, Smoothing};
    TimeoutInt live;
    m_int minimum;
    m_int maximum;

    // Missing below this.
    static constexpr int MissingBelow = 400;
    // " - missing?", " - ON", " - OFF" or " - transit" after "%d"; "--" when not valid.
    static QString stateText(int key, int on, int off, bool valid);
    // The calibration dialog's text: "%d", " - missing?" below 400; "--".
    static QString calibrationText(int key, bool valid);

    // New thresholds from the extremes: ON = min + 200, OFF = min + 300, when
    // both are valid, min is above 400 and the spread above 400.
    bool newThresholds(int *on, int *off) const;
};

// The running averages of the backpack's two analog inputs (message 21).
struct AdcAverages
{
    int average[2] = {0, 0};
    int samples = 0;

    // One frame's samples of input 1 and input 2.
    void add(int s1, int s2);
    // The next frame starts both averages afresh.
    void restart() { samples = 0; }
};

// The two-point calibration of one input: ADC values a1, a2 at the voltages
// u1, u2 (mV). ok with the gain in mV per count, else the text to show.
struct AdcCalibration
{
    bool ok = false;
    double gain = 0.0;
    QString error;

    static AdcCalibration compute(int a1, int a2, double u1, double u2);
    static QString tooLowText();
    static QString gainTooHighText();
};
