#pragma once

#include "formats/redboxlogfile.h"
#include "logview/divegraphwalk.h"
#include "logview/divesummary.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

// Reads a long dive's log on a second thread while the calling thread walks
// it: the pre-dive walk and then the graph walk follow the reader piece by
// piece, so opening a long dive costs about the longer of the two instead
// of both. The walks stay on the calling thread because what they write
// (the graph's points) is what that thread draws next: handing lines a
// core has read over to another core to write costs that core a round trip
// per line, more than the walk itself on some machines. Only a long event
// chunk read by a process that may use two cores is followed; everything
// else is read and walked on the calling thread as before. The results are
// those of the one-thread walks, bit for bit.
//
// One open at a time, all calls from one thread: prepareGraph, then
// readAndWalk. readAndWalk returns only once the read is over, so the
// reader and everything walked are the caller's again.
class DiveReadThread final : public EventReadFollower
{
public:
    // Logs with fewer events are read and walked on the calling thread: a
    // second thread would cost more than it saves.
    static constexpr int DefaultMinEvents = 20000;

    DiveReadThread();
    ~DiveReadThread() override;
    DiveReadThread(const DiveReadThread &) = delete;
    DiveReadThread &operator=(const DiveReadThread &) = delete;

    // The graph walk of the next read: events [from, to) into buffers (see
    // walkDiveGraph).
    void prepareGraph(int from, int to, DiveGraphBuffers *buffers);
    // reader->readLogFile(path, true), read on the thread when it pays.
    // *walked: whether header and summary were walked (the pre-dive walk)
    // and takeWalk gives the prepared graph walk; otherwise the caller
    // walks the events after the read as before. An error thrown by the
    // read is thrown here, once the read is over.
    int readAndWalk(RedboxLogFile *reader, const QString &path, PreDiveHeader *header, DiveSummaryRecord *summary,
                    bool *walked);
    // Whether the last read's graph walk waits to be taken.
    bool hasWalk() const { return m_hasResult; }
    DiveGraphWalk takeWalk();

    // The cores the calling thread may run on.
    static int usableCores();
    void setMinEvents(int events) { m_minEvents = events; }
    // Opens walked while read so far.
    int walksRun() const { return m_walksRun; }

    // The reader's side, on the thread.
    bool started(const EventRecord *first, int most, int kind) override;
    void published(int count) override;
    void ended(int count) override;

private:
    void run();
    // Whether the read is followed (the walks may start) or over.
    bool awaitStart();
    // Waits until more than seen events are final or the read ended; gives
    // the count and whether the read ended.
    int awaitEvents(int seen, bool *ended);
    void awaitReadDone();

    // Caller's side.
    int m_from = 0;
    int m_to = 0;
    DiveGraphBuffers *m_buffers = nullptr;
    bool m_graphPrepared = false;
    int m_minEvents = DefaultMinEvents;
    int m_walksRun = 0;
    DiveGraphWalk m_result;
    bool m_hasResult = false;

    // Shared with the thread. The job is handed over under the mutex; the
    // read's progress is published through the atomics.
    std::mutex m_mutex;
    std::condition_variable m_wake;     // the thread: a job, or quit
    std::condition_variable m_progress; // the caller: started, more events, end, done
    bool m_jobPosted = false;
    bool m_quit = false;
    RedboxLogFile *m_reader = nullptr;
    QString m_path;
    int m_jobMinEvents = 0;
    bool m_engaged = false; // the thread's: this read is followed
    const EventRecord *m_first = nullptr;
    std::atomic<bool> m_started{false};
    std::atomic<int> m_final{0};
    std::atomic<bool> m_readEnded{false};
    std::atomic<bool> m_readDone{false};
    int m_readResult = -1;
    std::exception_ptr m_readError;
    std::thread m_thread;
};
