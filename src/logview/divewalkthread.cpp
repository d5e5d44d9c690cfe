#include "logview/divewalkthread.h"

#include <QThread>

#include <chrono>
#include <system_error>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {

// How long a side waits awake before it sleeps. Putting a thread to sleep
// and waking it costs the waker a system call and the sleeper a slow wake-up
// (on a virtual machine far longer than a piece takes to read), so the walk
// waits awake about as long as the reader takes for a few pieces, and the
// reader waits awake for the walk's tail. After the first microseconds a
// waiting side yields its core, in case both threads share one.
constexpr auto kWalkWait = std::chrono::microseconds(300);
constexpr auto kTailWait = std::chrono::microseconds(1000);
constexpr auto kPauseOnly = std::chrono::microseconds(5);

template <typename Ready>
bool waitAwake(std::chrono::microseconds limit, Ready ready)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= limit)
            return ready();
        if (waited >= kPauseOnly)
            std::this_thread::yield();
    }
}

} // namespace

DiveWalkThread::DiveWalkThread() = default;

DiveWalkThread::~DiveWalkThread()
{
    if (m_following)
        endRead();
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
}

int DiveWalkThread::usableCores()
{
#ifdef Q_OS_LINUX
    // QThread::idealThreadCount counts the machine's cores, not the ones
    // this process is pinned to.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
#endif
    return QThread::idealThreadCount();
}

void DiveWalkThread::prepareGraph(int from, int to, DiveGraphBuffers *buffers)
{
    m_next.from = from;
    m_next.to = to;
    m_next.buffers = buffers;
    m_graphPrepared = true;
    m_result = DiveGraphWalk();
    m_hasResult = false;
}

void DiveWalkThread::followRead(RedboxLogFile *reader, PreDiveHeader *header, DiveSummaryRecord *summary)
{
    m_next.header = header;
    m_next.summary = summary;
    m_reader = reader;
    m_following = m_graphPrepared;
    m_engaged = false;
    if (m_following)
        reader->setFollower(this);
}

bool DiveWalkThread::started(const EventRecord *first, int most, int kind)
{
    if (!m_following || m_engaged || kind < RedboxLogFile::KindEvg2OrRaw || most < m_minEvents
        || usableCores() < 2)
        return false;
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            return false; // no thread to be had: walked after the read
        }
    }
    m_engaged = true;
    m_next.events = first;
    m_final.store(0, std::memory_order_relaxed);
    m_readEnded.store(false, std::memory_order_relaxed);
    m_done.store(false, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = m_next;
        m_jobPosted = true;
    }
    m_wake.notify_one();
    return true;
}

void DiveWalkThread::published(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_final.store(count, std::memory_order_release);
    }
    m_wake.notify_one();
}

void DiveWalkThread::ended(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_final.store(count, std::memory_order_release);
        m_readEnded.store(true, std::memory_order_release);
    }
    m_wake.notify_one();
}

bool DiveWalkThread::endRead()
{
    if (m_reader)
        m_reader->setFollower(nullptr);
    m_reader = nullptr;
    const bool engaged = m_engaged;
    m_following = m_engaged = m_graphPrepared = false;
    m_next = Job();
    if (!engaged)
        return false;
    // The reader tells the end on every way out of a followed read, so the
    // thread always comes to the end of its walks.
    if (!waitAwake(kTailWait, [this] { return m_done.load(std::memory_order_acquire); })) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_doneCv.wait(lock, [this] { return m_done.load(std::memory_order_acquire); });
    }
    m_result = std::move(m_walk);
    m_walk = DiveGraphWalk();
    m_hasResult = true;
    ++m_walksRun;
    return true;
}

DiveGraphWalk DiveWalkThread::takeWalk()
{
    DiveGraphWalk w = std::move(m_result);
    m_result = DiveGraphWalk();
    m_hasResult = false;
    return w;
}

void DiveWalkThread::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_jobPosted || m_quit; });
            if (m_quit)
                return;
            job = m_job;
            m_jobPosted = false;
        }
        walk(job);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done.store(true, std::memory_order_release);
        }
        m_doneCv.notify_one();
    }
}

int DiveWalkThread::awaitEvents(int seen, bool *ended)
{
    const auto ready = [&] {
        // The end is read first: once it is seen, the count read after it
        // is the final one.
        *ended = m_readEnded.load(std::memory_order_acquire);
        return *ended || m_final.load(std::memory_order_acquire) > seen;
    };
    if (!waitAwake(kWalkWait, ready)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, ready);
    }
    return m_final.load(std::memory_order_acquire);
}

void DiveWalkThread::walk(const Job &job)
{
    bool ended = m_readEnded.load(std::memory_order_acquire);
    int count = m_final.load(std::memory_order_acquire);
    // The pre-dive walk gives the record the graph walk starts from: the
    // graph walk begins once it stopped at the dive start or the read ended.
    PreDiveWalk pre(*job.header, *job.summary);
    while (!pre.walk(job.events, count) && !ended)
        count = awaitEvents(count, &ended);
    DiveGraphWalker graph(job.from, job.to, *job.summary, job.buffers);
    while (!ended) {
        graph.walk(job.events, count);
        count = awaitEvents(count, &ended);
    }
    m_walk = graph.finish(job.events, count);
}
