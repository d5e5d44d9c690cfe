#include "logview/divereadthread.h"

#include <QFileInfo>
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
// waits awake about as long as the reader takes for a few pieces. After the
// first microseconds a waiting side yields its core, in case both threads
// share one.
constexpr auto kWalkWait = std::chrono::microseconds(300);
constexpr auto kPauseOnly = std::chrono::microseconds(5);

// The fewest bytes an event takes in a log file (a record of the first
// kind): a smaller file cannot hold the events that pay for the thread.
constexpr qint64 kSmallestRecord = 4;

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

DiveReadThread::DiveReadThread() = default;

DiveReadThread::~DiveReadThread()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
}

int DiveReadThread::usableCores()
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

void DiveReadThread::prepareGraph(int from, int to, DiveGraphBuffers *buffers)
{
    m_from = from;
    m_to = to;
    m_buffers = buffers;
    m_graphPrepared = true;
    m_result = DiveGraphWalk();
    m_hasResult = false;
}

int DiveReadThread::readAndWalk(RedboxLogFile *reader, const QString &path, PreDiveHeader *header,
                                DiveSummaryRecord *summary, bool *walked)
{
    *walked = false;
    const bool prepared = m_graphPrepared;
    m_graphPrepared = false;
    if (!prepared || usableCores() < 2 || QFileInfo(path).size() < qint64(m_minEvents) * kSmallestRecord)
        return reader->readLogFile(path, true);
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            return reader->readLogFile(path, true); // no thread to be had
        }
    }
    m_started.store(false, std::memory_order_relaxed);
    m_final.store(0, std::memory_order_relaxed);
    m_readEnded.store(false, std::memory_order_relaxed);
    m_readDone.store(false, std::memory_order_relaxed);
    reader->setFollower(this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reader = reader;
        m_path = path;
        m_jobMinEvents = m_minEvents;
        m_readResult = -1;
        m_readError = nullptr;
        m_jobPosted = true;
    }
    m_wake.notify_one();

    // A walk that runs out of memory still leaves the read to end first:
    // the reader is the caller's again only then.
    std::exception_ptr walkError;
    try {
        if (awaitStart()) {
            // The pre-dive walk gives the record the graph walk starts
            // from: the graph walk begins once it stopped at the dive start
            // or the read ended.
            const EventRecord *events = m_first;
            bool ended = m_readEnded.load(std::memory_order_acquire);
            int count = m_final.load(std::memory_order_acquire);
            PreDiveWalk pre(*header, *summary);
            while (!pre.walk(events, count) && !ended)
                count = awaitEvents(count, &ended);
            DiveGraphWalker graph(m_from, m_to, *summary, m_buffers);
            while (!ended) {
                graph.walk(events, count);
                count = awaitEvents(count, &ended);
            }
            m_result = graph.finish(events, count);
            m_hasResult = true;
            ++m_walksRun;
            *walked = true;
        }
    } catch (...) {
        walkError = std::current_exception();
    }
    awaitReadDone();
    reader->setFollower(nullptr);
    std::exception_ptr error;
    int result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reader = nullptr;
        m_path.clear();
        result = m_readResult;
        error = m_readError;
        m_readError = nullptr;
    }
    if (walkError)
        std::rethrow_exception(walkError);
    if (error)
        std::rethrow_exception(error);
    return result;
}

DiveGraphWalk DiveReadThread::takeWalk()
{
    DiveGraphWalk w = std::move(m_result);
    m_result = DiveGraphWalk();
    m_hasResult = false;
    return w;
}

bool DiveReadThread::started(const EventRecord *first, int most, int kind)
{
    // Logs of the first kind are no dive logs: nothing walks them.
    if (m_engaged || kind < RedboxLogFile::KindEvg2OrRaw || most < m_jobMinEvents)
        return false;
    m_engaged = true;
    m_first = first;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started.store(true, std::memory_order_release);
    }
    m_progress.notify_one();
    return true;
}

void DiveReadThread::published(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_final.store(count, std::memory_order_release);
    }
    m_progress.notify_one();
}

void DiveReadThread::ended(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_final.store(count, std::memory_order_release);
        m_readEnded.store(true, std::memory_order_release);
    }
    m_progress.notify_one();
}

void DiveReadThread::run()
{
    for (;;) {
        RedboxLogFile *reader;
        QString path;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_jobPosted || m_quit; });
            if (m_quit)
                return;
            m_jobPosted = false;
            reader = m_reader;
            path = m_path;
        }
        m_engaged = false;
        int result = -1;
        std::exception_ptr error;
        try {
            result = reader->readLogFile(path, true);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_readResult = result;
            m_readError = error;
            m_readDone.store(true, std::memory_order_release);
        }
        m_progress.notify_one();
    }
}

bool DiveReadThread::awaitStart()
{
    const auto ready = [this] {
        return m_started.load(std::memory_order_acquire) || m_readDone.load(std::memory_order_acquire);
    };
    if (!waitAwake(kWalkWait, ready)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_progress.wait(lock, ready);
    }
    return m_started.load(std::memory_order_acquire);
}

int DiveReadThread::awaitEvents(int seen, bool *ended)
{
    const auto ready = [&] {
        // The end is read first: once it is seen, the count read after it
        // is the final one.
        *ended = m_readEnded.load(std::memory_order_acquire);
        return *ended || m_final.load(std::memory_order_acquire) > seen;
    };
    if (!waitAwake(kWalkWait, ready)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_progress.wait(lock, ready);
    }
    return m_final.load(std::memory_order_acquire);
}

void DiveReadThread::awaitReadDone()
{
    // The reader tells the end on every way out of a followed read, and the
    // thread tells it is done on every way out of the read: this returns.
    const auto ready = [this] { return m_readDone.load(std::memory_order_acquire); };
    if (!waitAwake(kWalkWait, ready)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_progress.wait(lock, ready);
    }
}
