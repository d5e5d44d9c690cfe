#pragma once

#include <QMutex>
#include <QThread>

// Base of the tool's worker threads (scans, uploads, port threads, unit syncs).
//
// The stop flag is cleared by the side that starts the thread, never at the top
// of run(): a stop asked between start() and the first line of run() would
// otherwise be forgotten and the owner would wait for a whole job.
//
// A subclass's run() polls stopRequested() between steps. Its destructor must
// call finish() itself: by the time this base's destructor runs, the subclass's
// members are already gone while run() may still use them.
class WorkerThread : public QThread
{
public:
    // How long an owner waits for a stopped worker before it says so.
    static constexpr unsigned long DefaultStopWaitMs = 30000;

    explicit WorkerThread(QObject *parent = nullptr);
    ~WorkerThread() override;

    // Clears the stop flag and starts run(); does nothing (false) while a run is
    // under way, so a stop meant for that run is kept.
    bool start(QThread::Priority priority = QThread::InheritPriority);
    // Asks the current run to end at its next check (and ends its event loop,
    // when it runs one); a later start() clears it.
    void stop();
    bool stopRequested() const;
    // stop(), then waits at most waitMs for run() to return; true when it has
    // (or the thread was not running).
    bool stopAndWait(unsigned long waitMs = DefaultStopWaitMs);

protected:
    // For destructors: stop(), then wait until run() has returned. A worker
    // ends by its own checks only: every wait and every request of a worker
    // is bounded or cut by its stop hook. One still running after waitMs is
    // named in a warning and still awaited; killing a thread mid-way would
    // leave its locks held and its files half written, and cannot stop a
    // loop that makes no system call anyway.
    void finish(unsigned long waitMs = DefaultStopWaitMs);

    // Called by stop() after the flag is set, on the stopping thread and
    // outside this base's lock: a worker that sleeps on its own wait condition
    // or pipe, or blocks in a request, wakes or aborts it here. It may take the
    // worker's own locks; run() may then check stopRequested() while holding
    // them, since this base never holds its lock while taking theirs.
    virtual void onStopRequested() {}

private:
    mutable QMutex m_stopMutex;
    bool m_stop = false;
};
