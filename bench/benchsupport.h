#pragma once
#include "can/canhandler.h"
#include "support/waits.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <ctime>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// A serial line opened for a blocking peer: raw, so bytes pass untouched and
// read() returns as soon as any arrive. -1 when it cannot be opened.
inline int openRaw(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Opens the handler on the adapter's end of a pty with its ping stopped, so
// the bus carries only the measured traffic; skips the benchmark when the
// adapter does not come up.
inline bool openQuietCan(benchmark::State &state, CanHandler &h, const QString &adapterPath)
{
    h.pingTimer().stop();
    h.setPort(adapterPath, 0);
    h.openPort();
    if (!waitUntil([&] { return h.isOpen(); }, 5000)) {
        state.SkipWithError("adapter did not open");
        return false;
    }
    return true;
}

// Runs the event loop of the calling thread for ms.
inline void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// GUI-thread CPU seconds per wall second while the event loop runs for ms.
inline double cpuPerWall(int ms)
{
    timespec w0{}, w1{};
    clock_gettime(CLOCK_MONOTONIC, &w0);
    const double c0 = threadCpuSeconds();
    runEventLoop(ms);
    const double c1 = threadCpuSeconds();
    clock_gettime(CLOCK_MONOTONIC, &w1);
    const double wall = double(w1.tv_sec - w0.tv_sec) + double(w1.tv_nsec - w0.tv_nsec) * 1e-9;
    return (c1 - c0) / wall;
}
