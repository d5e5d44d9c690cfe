#include "logview/graphtime.h"

#include <algorithm>
#include <cmath>

namespace graphtime {

namespace {
constexpr double kTolerance = 1e-6;
// More labels than any screen can hold; a guard against a step of 0 or NaN.
constexpr int kMaxLabels = 10000;
} // namespace

double snap(double t)
{
    return std::ceil(60.0 * t - kTolerance) / 60.0;
}

QString timeText(double minutes, bool plus)
{
    double whole = std::ceil(60.0 * std::fabs(minutes) - kTolerance);
    if (!std::isfinite(whole) || whole < 0)
        whole = 0;
    // Beyond any dive; keeps the cast defined.
    whole = std::min(whole, 3.6e15);
    const qint64 s = qint64(whole);
    const char *sign = minutes < 0 ? "-" : (plus ? "+" : "");
    return QString::asprintf("%s%lld:%02d:%02d", sign, s / 3600, int((s % 3600) / 60), int(s % 60));
}

double gridStep(double xMin, double xMax)
{
    return std::max(snap(0.5 * (xMax - xMin)), kSecond);
}

QVector<double> labelTimes(double xMin, double xMax, double step)
{
    QVector<double> out;
    const double inc = snap(step);
    if (!(inc > 0) || !std::isfinite(xMin) || !std::isfinite(xMax))
        return out;
    // t0 + k * inc rather than a running sum, so long windows do not drift.
    const double t0 = snap(xMin);
    for (int k = 0; k < kMaxLabels; ++k) {
        const double t = t0 + k * inc;
        if (!(t < xMax + kSecond / 10.0))
            break;
        out.append(t);
    }
    return out;
}

double labelLeft(double px, int advance, double firstColumn, double lastColumn)
{
    double left = px - advance / 2;
    if (left < firstColumn)
        left = firstColumn;
    if (left + advance > lastColumn)
        left = lastColumn - advance;
    return left;
}

} // namespace graphtime
