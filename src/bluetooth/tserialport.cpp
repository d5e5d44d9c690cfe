#include "bluetooth/tserialport.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {
constexpr int MaxIdleWaitMs = 100;   // longest wait for anything to happen per pass
constexpr int IdleSleepUs = 100;     // pause of an idle pass
constexpr int BusySleepUs = 1;       // pause of a pass that wrote a block
constexpr int PullChunk = 64 * 1024; // bytes moved from the port per read
constexpr int MaxLinesPerPass = 256;
constexpr int MaxWriteBytes = 64 * 1024; // queued blocks joined into one write
// How long after handing lines over the thread stays awake for the answer.
// The GUI thread answers a unit's line within some tens of microseconds; a
// thread asleep in poll() takes about as long again to be woken for it.
constexpr int AnswerSpinUs = 300;
// Staying awake pays only with a core to spare: on two, the spinning thread
// takes the core the unit's side and the answering thread need (a backpack
// firmware write on two cores: 1.6-1.9 times its blocking peer spinning,
// 1.4-1.45 sleeping).
constexpr int SpinMinCpus = 4;
constexpr int WakeDrain = 64; // wake-up bytes read from the pipe per read

bool spareCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= SpinMinCpus;
}

// Out of line: inlined into a growing QByteArray, the compiler takes the
// buffer for the shared empty one and warns about every read into it.
[[gnu::noinline]] ssize_t readFd(int fd, char *into, int bytes)
{
    ssize_t n;
    do {
        n = ::read(fd, into, size_t(bytes));
    } while (n < 0 && errno == EINTR);
    return n;
}

qint64 nowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

TSerialPort::TSerialPort(const TSerialPortTimings &timings) : WorkerThread(nullptr), m_timings(timings)
{
    if (::pipe(m_wakeFd) == 0) {
        for (int fd : m_wakeFd) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        m_wakeFd[0] = m_wakeFd[1] = -1;
    }
}

TSerialPort::~TSerialPort()
{
    // Every step of run is bounded; a port that hangs in the operating
    // system's open is the one thing that can hold it beyond the bound.
    finish(ulong(m_timings.stopWaitMs));
    for (int fd : m_wakeFd)
        if (fd >= 0)
            ::close(fd);
}

void TSerialPort::setPort(const QString &name)
{
    const QString first = name.split(QLatin1Char(' ')).first().trimmed();
    {
        QMutexLocker lock(&m_stateMutex);
        m_portName = first;
        if (m_active) {
            m_reconnect = true;
            lock.unlock();
            wake();
            return;
        }
    }
    // A run that has just left its loop still has to return; then start anew.
    wait();
    {
        QMutexLocker lock(&m_queueMutex);
        m_writeQueue.clear();
    }
    // The base's start() clears the stop flag on this side. It is called under
    // the state lock that marks the run active, so whoever sees the port active
    // asks a stop after the clearing; a stop racing this call unseen counts as
    // one asked before it. The base never takes this lock under its own.
    QMutexLocker lock(&m_stateMutex);
    m_reconnect = false;
    m_connected = false;
    m_active = true;
    start(QThread::NormalPriority);
}

void TSerialPort::requestStop() { stop(); }

void TSerialPort::onStopRequested() { wake(); }

void TSerialPort::requestReconnect()
{
    {
        QMutexLocker lock(&m_stateMutex);
        m_reconnect = true;
    }
    wake();
}

int TSerialPort::portStatus() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_status;
}

bool TSerialPort::isActive() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_active;
}

bool TSerialPort::isConnected() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_connected;
}

QString TSerialPort::portName() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_portName;
}

void TSerialPort::setPortStatus(int status)
{
    {
        QMutexLocker lock(&m_stateMutex);
        m_status = status;
    }
    emit sigPortStatusChanged(status);
}

void TSerialPort::setStatus(int status, const QString &text)
{
    setPortStatus(status);
    emit sigPortStatusText(text);
}

void TSerialPort::writeToPortQueue(QByteArray ba)
{
    if (m_batchThread.load(std::memory_order_relaxed) == QThread::currentThreadId()) {
        m_batch += ba;
        return;
    }
    // The queue holds a buffer of its own, made and settled under the lock.
    // The caller's may be shared with a thread that lets go of it whenever it
    // likes (the polling task drops its line right after the queued call
    // that carries it), and the port thread lets go of a block inside Qt when
    // it joins it to the next: the last two touches of one buffer would be
    // ordered by nothing but Qt's count.
    {
        QMutexLocker lock(&m_queueMutex);
        m_writeQueue.append(QByteArray(ba.constData(), ba.size()));
        m_queued.store(true, std::memory_order_release);
    }
    // The port thread queues only from its line handler, and its loop looks
    // at the queue right after: a wake-up through the pipe would cost it a
    // write, a pass and two reads for nothing.
    if (QThread::currentThread() != this)
        wake();
}

void TSerialPort::answerNow(const QByteArray &ba)
{
    writeToPortQueue(ba);
    if (QThread::currentThread() != this || !m_handlerPort)
        return;
    // Lines already read wait for the handler: their answers join this one
    // in the loop's single write, as a burst's always have.
    const int held = m_rx.size() - m_rxHead;
    if (held > 0 && std::memchr(m_rx.constData() + m_rxHead, '\n', size_t(held)))
        return;
    if (m_handlerPort->bytesToWrite() > 0)
        flush(*m_handlerPort, 0);
    if (sendQueuedBlocks(*m_handlerPort))
        m_answeredNow = true;
}

void TSerialPort::beginBatch()
{
    if (m_batchDepth++ == 0)
        m_batchThread.store(QThread::currentThreadId(), std::memory_order_relaxed);
}

void TSerialPort::endBatch()
{
    if (m_batchDepth == 0 || --m_batchDepth > 0)
        return;
    m_batchThread.store(nullptr, std::memory_order_relaxed);
    if (!m_batch.isEmpty()) {
        writeToPortQueue(m_batch);
        m_batch.clear();
    }
}

QList<QByteArray> TSerialPort::waitingBlocks() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_writeQueue;
}

bool TSerialPort::stopOrReconnect() const
{
    if (stopRequested())
        return true;
    QMutexLocker lock(&m_stateMutex);
    return m_reconnect;
}

void TSerialPort::wake()
{
    if (m_wakeFd[1] >= 0) {
        const char b = 1;
        // A full pipe already holds a wake-up; nothing is lost.
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd[1], &b, 1);
    }
}

int TSerialPort::spinWake(int us, int fd)
{
    const qint64 end = nowNs() + qint64(us) * 1000;
    for (;;) {
        const int r = waitWake(0, fd);
        if (r != 0 || m_queued.load(std::memory_order_acquire))
            return r;
        if (nowNs() >= end)
            return 0;
        // Lets whatever else wants this core run first: on a busy machine
        // that may well be the thread that is to answer.
        sched_yield();
    }
}

int TSerialPort::waitWake(int us, int fd)
{
    pollfd fds[2];
    int n = 0;
    if (m_wakeFd[0] >= 0)
        fds[n++] = {m_wakeFd[0], POLLIN, 0};
    const int portAt = n;
    if (fd >= 0)
        fds[n++] = {fd, POLLIN, 0};
    if (n == 0) {
        QThread::usleep(ulong(us));
        return 0;
    }
    const timespec ts{us / 1000000, long(us % 1000000) * 1000};
    if (::ppoll(fds, nfds_t(n), &ts, nullptr) <= 0)
        return 0;
    int result = 0;
    if (m_wakeFd[0] >= 0 && (fds[0].revents & POLLIN)) {
        char sink[WakeDrain];
        // A short read emptied the pipe: no need to ask again.
        while (::read(m_wakeFd[0], sink, sizeof sink) == ssize_t(sizeof sink)) {
        }
        result |= 4;
    }
    if (fd >= 0) {
        if (fds[portAt].revents & POLLIN)
            result |= 1;
        if (fds[portAt].revents & (POLLHUP | POLLERR | POLLNVAL))
            result |= 2;
    }
    return result;
}

void TSerialPort::run()
{
    // Flags and queue were reset by setPort, on the starting side.
    QElapsedTimer attemptTimer;
    attemptTimer.start();
    qint64 retryDelay = 0;

    auto nameNow = [this] {
        QMutexLocker lock(&m_stateMutex);
        return m_portName;
    };

    while (!stopRequested() && !nameNow().isEmpty()) {
        QString name;
        {
            QMutexLocker lock(&m_stateMutex);
            name = m_portName;
            m_reconnect = false;
        }
        setStatus(1, tr("Create connection %1").arg(name));
        if (stopOrReconnect() && !stopRequested()) {
            // Another new name arrived while this cycle began: let the
            // requests settle before opening anything.
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < m_timings.reconnectPauseMs && !stopRequested())
                waitWake(int(std::min<qint64>(m_timings.reconnectPauseMs - pause.elapsed(), 100)) * 1000);
        }
        m_rx.reserve(PullChunk + MaxLineLength);
        m_rx.resize(0);
        m_rxHead = m_rxScanned = 0;
        m_discarding = false;

        QSerialPort *port = new QSerialPort(name);
        // Bytes wait in the port object only until the loop takes them; the
        // bound keeps a flooding unit from growing it.
        port->setReadBufferSize(PullChunk);

        while (!stopOrReconnect()) {
            if (attemptTimer.elapsed() < retryDelay) {
                const qint64 left = retryDelay - attemptTimer.elapsed();
                waitWake(int(std::min<qint64>(left, m_timings.attemptPollMs)) * 1000);
                continue;
            }
            attemptTimer.restart();
            setStatus(2, tr("Try to connect to %1 ...").arg(name));

            port->clearError();
            const bool ok = port->open(QIODevice::ReadWrite) && port->setBaudRate(115200)
                            && port->setDataBits(QSerialPort::Data8) && port->setParity(QSerialPort::NoParity)
                            && port->setStopBits(QSerialPort::OneStop)
                            && port->setFlowControl(QSerialPort::HardwareControl) && port->isOpen();
            if (!ok) {
                if (port->isOpen())
                    port->close();
                emit sigPortStatusText(tr("Try to connect to %1 ......").arg(name));
            } else {
                {
                    QMutexLocker lock(&m_stateMutex);
                    m_reconnect = false;
                    m_connected = true;
                }
                setStatus(3, tr("Connected to %1").arg(name));
                const bool lost = connectedLoop(*port);
                {
                    QMutexLocker lock(&m_stateMutex);
                    m_connected = false;
                }
                setStatus(4, lost ? tr("Lost connection %1").arg(name) : tr("Try to close %1").arg(name));
                if (port->isOpen())
                    port->close();
                setStatus(5, lost ? tr("Lost connection %1 closed").arg(name) : tr("Connection closed %1").arg(name));
            }
            attemptTimer.restart();
            retryDelay = m_timings.retryMs;
        }

        setStatus(6, tr("Terminate connection %1").arg(name));
        if (port->isOpen())
            port->close();
        delete port;
    }

    {
        QMutexLocker lock(&m_stateMutex);
        m_active = false;
    }
    setStatus(0, tr("Offline"));
}

bool TSerialPort::connectedLoop(QSerialPort &port)
{
    QElapsedTimer writeTimer;
    QElapsedTimer receiveTimer;
    QElapsedTimer askTimer; // since the last keep-alive
    writeTimer.start();
    receiveTimer.start();
    askTimer.start();
    writeBlock(port, m_keepAlive);

    bool lost = false;
    m_handedOverNs = -1;
    m_answeredNow = false;
    while (!lost && !stopOrReconnect() && port.isOpen()) {
        // What a line that would not take more left in the port object goes
        // before anything new.
        if (port.bytesToWrite() > 0)
            flush(port, 0);
        // An answer the line handler wrote at once counts as written, for
        // the keep-alive as much as a block written here.
        bool sent = std::exchange(m_answeredNow, false);
        if (sendQueuedBlocks(port))
            sent = true;
        if (sent)
            writeTimer.restart();
        // The unit is only heard when it answers. Lines it does not answer (a
        // firmware writer's progress notifications through a long wait of the
        // unit) hold off the keep-alive written after a quiet spell; without
        // the second rule the unit would stay silent until the link counted as
        // lost, and the update would stall for a reconnect.
        const bool quietLine = !sent && writeTimer.elapsed() >= m_timings.keepAliveMs;
        const bool silentUnit = receiveTimer.elapsed() >= m_timings.keepAliveMs
                                && askTimer.elapsed() >= m_timings.keepAliveMs;
        if (quietLine || silentUnit) {
            writeBlock(port, m_keepAlive);
            writeTimer.restart();
            askTimer.restart();
        }

        // Until the next keep-alive or loss check only the unit, a queued
        // block or a request can give a pass something to do, and each of
        // them wakes the wait: an idle link sleeps instead of polling.
        const qint64 keepAliveDue = qMin(m_timings.keepAliveMs - writeTimer.elapsed(),
                                         qMax(m_timings.keepAliveMs - receiveTimer.elapsed(),
                                              m_timings.keepAliveMs - askTimer.elapsed()));
        const qint64 due = qMin(keepAliveDue, m_timings.lossMs - receiveTimer.elapsed());
        const int waitUs = int(qBound<qint64>(1, due, MaxIdleWaitMs)) * 1000;

        bool waited = false;
        bool gone = false;
        if (readPortLine(port, waitUs, &waited, &gone)) {
            receiveTimer.restart();
            continue;
        }
        if (gone || port.error() == QSerialPort::ResourceError) {
            // The far end went away: the port closed by itself.
            port.close();
            break;
        }
        if (receiveTimer.elapsed() >= m_timings.lossMs) {
            lost = true;
            continue;
        }
        if (!waited)
            waitWake(sent ? BusySleepUs : IdleSleepUs);
    }
    return lost;
}

bool TSerialPort::sendQueuedBlocks(QSerialPort &port)
{
    // Everything queued goes out in one write: a writer that queues a record's
    // frames, or a notification and its data line, gets them to the unit in
    // one pass instead of one pass (and one wait for data) per line.
    QByteArray out;
    {
        QMutexLocker lock(&m_queueMutex);
        if (m_writeQueue.isEmpty())
            return false;
        out = m_writeQueue.takeFirst();
        while (!m_writeQueue.isEmpty() && out.size() + m_writeQueue.first().size() <= MaxWriteBytes)
            out += m_writeQueue.takeFirst();
        m_queued.store(!m_writeQueue.isEmpty(), std::memory_order_release);
    }
    return writeBlock(port, out);
}

bool TSerialPort::writeBlock(QSerialPort &port, const QByteArray &block)
{
    if (block.isEmpty() || !port.isOpen())
        return false;
    // With nothing waiting in the port object the block goes straight to the
    // line: the port object would first poll for room and then write, one
    // call more per block for a line that nearly always has room. What the
    // line does not take at once, and any error, goes the port object's way.
    qint64 done = 0;
    if (port.bytesToWrite() == 0) {
        const int fd = int(port.handle());
        while (fd >= 0 && done < block.size()) {
            const ssize_t n = ::write(fd, block.constData() + done, size_t(block.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        if (done == block.size())
            return true;
    }
    const qint64 n = port.write(done > 0 ? block.mid(int(done)) : block);
    flush(port, m_timings.writeWaitMs);
    return done > 0 || n > 0;
}

void TSerialPort::flush(QSerialPort &port, int ms)
{
    // Without an event loop the port object moves its buffer to the line only
    // inside a wait, and one wait moves only as much as one write takes: a
    // block of several lines needs several.
    QElapsedTimer t;
    t.start();
    while (port.bytesToWrite() > 0) {
        const qint64 left = ms - t.elapsed();
        if (left < 0 || !port.waitForBytesWritten(int(left)))
            break;
    }
}

bool TSerialPort::takeBufferedLine(QByteArray &line)
{
    for (;;) {
        // A block's line is some 2 KiB: memchr looks at it a word at a time,
        // the byte array's own search a byte at a time.
        const int from = m_rxHead + m_rxScanned;
        const void *at = from < m_rx.size() ? std::memchr(m_rx.constData() + from, '\n', size_t(m_rx.size() - from))
                                            : nullptr;
        const int end = at ? int(static_cast<const char *>(at) - m_rx.constData()) : -1;
        if (end < 0) {
            m_rxScanned = m_rx.size() - m_rxHead;
            if (m_rxScanned > MaxLineLength) {
                // No line end within the limit: drop what is held and keep
                // dropping up to the next "\n".
                if (!m_discarding)
                    ++m_droppedLines;
                m_discarding = true;
                m_droppedBytes += quint64(m_rxScanned);
                m_rx.resize(0);
                m_rxHead = m_rxScanned = 0;
            }
            return false;
        }
        const int length = end - m_rxHead;
        const int head = m_rxHead;
        m_rxHead = end + 1;
        m_rxScanned = 0;
        if (m_discarding || length > MaxLineLength) {
            if (!m_discarding)
                ++m_droppedLines;
            m_droppedBytes += quint64(length + 1);
            m_discarding = false;
            continue;
        }
        line = m_rx.mid(head, length).trimmed();
        if (m_rxHead == m_rx.size()) {
            m_rx.resize(0);
            m_rxHead = 0;
        }
        if (!line.isEmpty())
            return true;
    }
}

void TSerialPort::pullFromPort(QSerialPort &port)
{
    if (m_rxHead > 0) {
        m_rx.remove(0, m_rxHead);
        m_rxHead = 0;
    }
    const qint64 avail = port.bytesAvailable();
    if (avail <= 0)
        return;
    const int chunk = int(std::min<qint64>(avail, PullChunk));
    const int old = m_rx.size();
    m_rx.resize(old + chunk);
    const qint64 n = port.read(m_rx.data() + old, chunk);
    m_rx.resize(old + int(std::max<qint64>(n, 0)));
    if (m_rx.size() > m_rxPeak)
        m_rxPeak = m_rx.size();
}

bool TSerialPort::readFromLine(QSerialPort &port, int fd)
{
    // Bytes the line holds come straight into the receive buffer when the
    // port object holds none: its own way polls the line once more and
    // copies them twice. An end of data or an error is left to it, so the
    // port reports a vanished line as it always has.
    if (fd < 0 || port.bytesAvailable() > 0)
        return false;
    if (m_rxHead > 0) {
        m_rx.remove(0, m_rxHead);
        m_rxHead = 0;
    }
    const int old = m_rx.size();
    m_rx.resize(old + PullChunk);
    const ssize_t n = readFd(fd, m_rx.data() + old, PullChunk);
    const bool nothingYet = n < 0 && errno == EAGAIN;
    m_rx.resize(old + int(std::max<ssize_t>(n, 0)));
    if (m_rx.size() > m_rxPeak)
        m_rxPeak = m_rx.size();
    return n > 0 || nothingYet;
}

int TSerialPort::handOverBufferedLines(QSerialPort &port)
{
    // All complete lines already buffered cross to the receiving thread in one
    // queued call: one event per line costs that thread an event, and often a
    // wake-up, per line. The cap keeps a long burst from holding off writes
    // and requests.
    QList<QByteArray> lines;
    QByteArray line;
    int taken = 0;
    while (taken < MaxLinesPerPass && takeBufferedLine(line)) {
        ++taken;
        if (!m_lineHandler) {
            lines.append(line);
            continue;
        }
        m_handlerPort = &port;
        const bool own = m_lineHandler(line);
        m_handlerPort = nullptr;
        if (!own)
            lines.append(line);
    }
    if (lines.isEmpty())
        return taken;
    // Posted to this object's own thread in the order read; a status the port
    // thread emits later is posted later, so it is seen after these lines.
    QMetaObject::invokeMethod(this, [this, lines] { deliverLines(lines); }, Qt::QueuedConnection);
    m_handedOverNs = nowNs();
    return taken;
}

void TSerialPort::deliverLines(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines)
        emit sigRecEvent(line);
    emit sigRecLines(lines);
}

bool TSerialPort::readPortLine(QSerialPort &port, int waitUs, bool *waited, bool *gone)
{
    if (handOverBufferedLines(port) > 0)
        return true;
    // Bytes the port object already holds (a write's wait may have read some).
    pullFromPort(port);
    if (handOverBufferedLines(port) > 0)
        return true;
    if (m_queued.load(std::memory_order_acquire)) {
        // A block waits to be written: the next pass writes it at once.
        *waited = true;
        return false;
    }
    const int fd = int(port.handle());
    int r = 0;
    static const bool spin = spareCores();
    if (spin && m_handedOverNs >= 0 && nowNs() - m_handedOverNs < qint64(AnswerSpinUs) * 1000)
        r = spinWake(AnswerSpinUs - int((nowNs() - m_handedOverNs) / 1000), fd);
    if (r == 0 && !m_queued.load(std::memory_order_acquire)) {
        m_handedOverNs = -1;
        r = waitWake(waitUs, fd);
    }
    if ((r & 3) == 0) {
        // The read wait ran out or a queued block woke it: no new data, and
        // no further sleep is needed in this pass.
        *waited = true;
        return false;
    }
    if ((r & 1) && !readFromLine(port, fd))
        port.waitForReadyRead(0); // moves the readable bytes into the port object
    pullFromPort(port);
    if (handOverBufferedLines(port) > 0)
        return true;
    if ((r & 2) && port.bytesAvailable() == 0)
        *gone = true;
    return false;
}
