#pragma once
#include "bluetooth/bthandler.h"

// The link's intervals shrunk so a test against the simulated unit runs in
// moments; the task's watchdog keeps its real length.
inline BtHandlerTimings fastLinkTimings()
{
    BtHandlerTimings t;
    t.port.retryMs = 200;
    t.port.lossMs = 2500;
    t.task.spacingMs = 5;
    t.task.answerPauseMs = 2;
    t.task.stepPauseMs = 2;
    t.task.acceptedPauseMs = 10;
    t.task.cyclePeriodMs = 250;
    t.task.minCyclePauseMs = 50;
    t.task.longCyclePauseMs = 100;
    return t;
}
