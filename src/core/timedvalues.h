#pragma once
#include "core/valuerecords.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>

// An integer whose validity lapses a fixed time after it was last set; every
// change and every lapse is announced with changed().
class TimeoutInt : public QObject
{
    Q_OBJECT
public:
    TimeoutInt(QObject *parent, int timeout);

    bool valid = false;
    int data = 0;
    int timeoutMs;
    QTimer timer;

public slots:
    void setData(int data, bool valid = true);
    void valueTimeout();

signals:
    void changed(int data, bool valid);
};

struct Sample {
    double time;
    double value;
};

// A time window of samples with exponential smoothing and short-span readings.
class SampleWindow
{
public:
    SampleWindow(double window, double factor);

    void setFactor(double f);
    double add(double value, double time);
    double addSmoothed(double value, double time);

    double last() const;
    double minimum() const;
    double maximum() const;
    double minimumLast(double span) const;
    double maximumLast(double span) const;
    double averageLast(double span) const;
    double lerp(double a, double b) const { return a + (b - a) * factor; }

    void trim(double time);
    void clear() { samples.clear(); }
    void setState(double start, double last, double windowLength);
    void lowerStart(double t);
    void raiseLast(double t);

    int count() const { return samples.size(); }
    double startTime() const { return windowStart; }
    double lastSampleTime() const { return lastTime; }

private:
    template <typename Visit> void visitSpan(double span, Visit visit) const;

    QList<std::shared_ptr<Sample>> samples; // oldest first
    double window;
    double windowStart = 0.0;
    double lastTime = 0.0;
    double factor = 1.0;
};

// Count, first, last, extremes and sum of float samples.
struct RunningStats {
    RunningStats() = default;
    RunningStats(float value, bool isValid);
    explicit RunningStats(const m_float &v);

    // Inline: a dive walk adds one sample per event of logs of millions.
    void add(float v)
    {
        if (!valid) {
            valid = 1;
            count = 1;
            first = last = min = max = sum = v;
            return;
        }
        last = v;
        ++count;
        min = qMin(min, v);
        max = qMax(max, v);
        sum += v;
    }

    uint8_t valid = 0;
    uint32_t count = 0;
    float first = 0, last = 0, min = 0, max = 0, sum = 0;
};
