#pragma once

#include "formats/redboxlogfile.h"
#include "logview/divegraphwalk.h"
#include "logview/divesummary.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Walks an opened dive on a second thread while its log is still being read:
// the pre-dive walk and then the graph walk follow the reader piece by piece,
// so opening a long dive costs about the longer of the two instead of both.
// Only a long event chunk read by a process that may use two cores is
// followed; everything else is read and walked on the caller's thread as
// before. The results are those of the one-thread walks, bit for bit.
//
// One open at a time, all calls from one thread: prepareGraph, then
// followRead before the read and endRead after it. endRead always waits for
// the thread's walks, so nothing the thread writes is in use once it returns.
class DiveWalkThread final : public EventReadFollower
{
public:
    // Logs with fewer events are walked after the read: a second thread
    // would cost more than it saves.
    static constexpr int DefaultMinEvents = 20000;

    DiveWalkThread();
    ~DiveWalkThread() override;
    DiveWalkThread(const DiveWalkThread &) = delete;
    DiveWalkThread &operator=(const DiveWalkThread &) = delete;

    // The graph walk of the next read: events [from, to) into buffers (see
    // walkDiveGraph).
    void prepareGraph(int from, int to, DiveGraphBuffers *buffers);
    // Follows the reader's next read: the pre-dive walk into header and
    // summary, which then starts the graph walk. The caller leaves header,
    // summary, buffers and the reader's events alone until endRead.
    void followRead(RedboxLogFile *reader, PreDiveHeader *header, DiveSummaryRecord *summary);
    // The read is over: stops following and waits for the walks. Returns
    // whether they ran on the thread; then header and summary are walked
    // and takeWalk gives the graph walk.
    bool endRead();
    // Whether the last read's graph walk waits to be taken.
    bool hasWalk() const { return m_hasResult; }
    DiveGraphWalk takeWalk();

    // The cores the calling thread may run on.
    static int usableCores();
    void setMinEvents(int events) { m_minEvents = events; }
    // Opens walked on the thread so far.
    int walksRun() const { return m_walksRun; }

    bool started(const EventRecord *first, int most, int kind) override;
    void published(int count) override;
    void ended(int count) override;

private:
    struct Job
    {
        const EventRecord *events = nullptr;
        PreDiveHeader *header = nullptr;
        DiveSummaryRecord *summary = nullptr;
        DiveGraphBuffers *buffers = nullptr;
        int from = 0;
        int to = 0;
    };
    void run();
    void walk(const Job &job);
    // Waits until more than seen events are final or the read ended; gives
    // the count and whether the read ended.
    int awaitEvents(int seen, bool *ended);

    // Caller's side.
    RedboxLogFile *m_reader = nullptr;
    Job m_next;
    bool m_graphPrepared = false;
    bool m_following = false;
    bool m_engaged = false;
    int m_minEvents = DefaultMinEvents;
    int m_walksRun = 0;
    DiveGraphWalk m_result;
    bool m_hasResult = false;

    // Shared with the thread.
    std::mutex m_mutex;
    std::condition_variable m_wake; // the thread: a job, more events, the end
    std::condition_variable m_doneCv;
    std::atomic<int> m_final{0};
    std::atomic<bool> m_readEnded{false};
    std::atomic<bool> m_done{false};
    bool m_jobPosted = false;
    bool m_quit = false;
    Job m_job;
    DiveGraphWalk m_walk;
    std::thread m_thread;
};
