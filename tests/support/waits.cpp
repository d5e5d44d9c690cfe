#include "waits.h"

bool waitUntil(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    deadline.start(ms);
    loop.exec();
    return done();
}

bool waitForPrefix(QSignalSpy &spy, const QString &prefix, int ms)
{
    return waitUntil(
        [&spy, &prefix] {
            for (const auto &args : qAsConst(spy))
                if (args.at(0).toString().startsWith(prefix))
                    return true;
            return false;
        },
        ms);
}
