#include "core/timedvalues.h"

TimeoutInt::TimeoutInt(QObject *parent, int timeout) : QObject(parent), timeoutMs(timeout)
{
    timer.setSingleShot(false);
    connect(&timer, &QTimer::timeout, this, &TimeoutInt::valueTimeout);
}

void TimeoutInt::setData(int d, bool v)
{
    timer.stop();
    data = d;
    valid = v;
    emit changed(data, valid);
    timer.start(timeoutMs);
}

void TimeoutInt::valueTimeout()
{
    timer.stop();
    valid = false;
    emit changed(data, false);
}

SampleWindow::SampleWindow(double windowLength, double f) : window(windowLength)
{
    setFactor(f);
}

void SampleWindow::setFactor(double f)
{
    factor = qBound(0.00001, f, 1.0);
}

double SampleWindow::add(double value, double time)
{
    samples.append(std::make_shared<Sample>(Sample{time, value}));
    if (windowStart > time)
        windowStart = time;
    trim(time);
    return value;
}

double SampleWindow::addSmoothed(double value, double time)
{
    if (!samples.isEmpty()) {
        const double prev = samples.last()->value;
        value = prev + (value - prev) * factor;
    }
    return add(value, time);
}

void SampleWindow::trim(double time)
{
    lastTime = time;
    if (time - windowStart > window)
        windowStart = time - window;
    while (!samples.isEmpty() && !(samples.first()->time > windowStart))
        samples.removeFirst();
}

double SampleWindow::last() const
{
    return samples.isEmpty() ? 0.0 : samples.last()->value;
}

double SampleWindow::minimum() const
{
    if (samples.isEmpty())
        return 0.0;
    double m = samples.first()->value;
    for (const auto &s : samples)
        m = qMin(m, s->value);
    return m;
}

double SampleWindow::maximum() const
{
    if (samples.isEmpty())
        return 0.0;
    double m = samples.first()->value;
    for (const auto &s : samples)
        m = qMax(m, s->value);
    return m;
}

template <typename Visit> void SampleWindow::visitSpan(double span, Visit visit) const
{
    const double newest = samples.last()->time;
    for (int i = samples.size() - 1; i >= 0; --i) {
        if (i != samples.size() - 1 && samples.at(i)->time < newest - span)
            break;
        visit(samples.at(i)->value);
    }
}

double SampleWindow::minimumLast(double span) const
{
    if (samples.isEmpty())
        return 0.0;
    double m = samples.last()->value;
    visitSpan(span, [&m](double v) { m = qMin(m, v); });
    return m;
}

double SampleWindow::maximumLast(double span) const
{
    if (samples.isEmpty())
        return 0.0;
    double m = samples.last()->value;
    visitSpan(span, [&m](double v) { m = qMax(m, v); });
    return m;
}

double SampleWindow::averageLast(double span) const
{
    if (samples.isEmpty())
        return 0.0;
    double r = samples.last()->value;
    visitSpan(span, [&r](double v) { r = (r + v) * 0.5; });
    return r;
}

void SampleWindow::setState(double start, double lastT, double windowLength)
{
    windowStart = start;
    lastTime = lastT;
    window = windowLength;
}

void SampleWindow::lowerStart(double t)
{
    if (t < windowStart)
        windowStart = t;
}

void SampleWindow::raiseLast(double t)
{
    if (t > lastTime)
        lastTime = t;
}

RunningStats::RunningStats(float value, bool isValid)
{
    if (isValid)
        add(value);
}

RunningStats::RunningStats(const m_float &v)
{
    if (v.valid)
        add(v.value);
}

