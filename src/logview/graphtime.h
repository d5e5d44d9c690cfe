#pragma once

#include <QString>
#include <QVector>

// Time arithmetic of the time-series graph, where time is in minutes.
namespace graphtime {

constexpr double kSecond = 1.0 / 60.0;

// The whole second at or after t: n / 60 with n = ceil(60 t - 1e-6). The small
// tolerance keeps an exact second where it is (60 t of an exact second may come
// out a hair above the integer), so snap(snap(t)) == snap(t).
double snap(double t);

// "h:mm:ss" of |minutes| rounded up to whole seconds with the same tolerance,
// led by "-" for a negative time, else "+" when plus is set. A non-finite time
// reads as 0.
QString timeText(double minutes, bool plus);

// The times of the time-axis labels: from snap(xMin) by snap(step) while below
// xMax plus a tenth of a second. Bounded, so a degenerate step cannot loop.
QVector<double> labelTimes(double xMin, double xMax, double step);

// The grid step of a window: about half its width, whole seconds, at least one.
double gridStep(double xMin, double xMax);

// Left edge of a label a pixels wide centred on column px, kept between the
// columns of the window's first and last time.
double labelLeft(double px, int advance, double firstColumn, double lastColumn);

} // namespace graphtime
