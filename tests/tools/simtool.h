#pragma once
// What the simulator programs share: once their line or server is up they
// print the "name: value" lines a starter waits for, then run until SIGINT
// or SIGTERM (so each stops its pty pair on the way out) or for a number of
// seconds.
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace simtool {

inline void quitOnSignal(int)
{
    QCoreApplication::quit();
}

// seconds 0 runs until a signal.
inline int serve(QCoreApplication &app, const QStringList &lines, int seconds)
{
    std::signal(SIGTERM, quitOnSignal);
    std::signal(SIGINT, quitOnSignal);
    for (const QString &line : lines)
        std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace simtool
