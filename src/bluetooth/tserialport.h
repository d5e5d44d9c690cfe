#pragma once
#include "core/workerthread.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QSerialPort;

// Protocol intervals of the port thread. The defaults are the link's real
// ones; tests shrink them.
struct TSerialPortTimings {
    int keepAliveMs = 2000;       // "v\n" after this long without a written block
    int lossMs = 8000;            // link lost after this long without a received line
    int retryMs = 3000;           // from the end of one attempt to the next
    int reconnectPauseMs = 1200;  // extra pause when a reconnect request races a new cycle
    int attemptPollMs = 100;      // how often a waiting attempt looks at the flags
    int writeWaitMs = 250;        // longest wait for written bytes to leave
    int stopWaitMs = 10000;       // how long the destructor waits for run to end
};

// The Bluetooth virtual serial port of a Kavri unit, held by a thread of its
// own. run connects (and keeps retrying), sends "v\n" as keep-alive, hands
// every received non-empty line to the thread this object lives in (the GUI
// thread) through sigRecEvent and, per burst, sigRecLines, writes what is
// queued, and declares the link lost after lossMs of silence. It runs no
// event loop.
//
// Port status: 0 offline, 1 creating the port, 2 trying to open it,
// 3 connected, 4 leaving the connected loop, 5 closed, 6 dropping the port.
class TSerialPort : public WorkerThread
{
    Q_OBJECT
public:
    // Longest line accepted, well above the longest legitimate unit line.
    // Longer data is dropped up to the next "\n" and counted, so a unit that
    // never ends its line cannot make the buffer grow without bound.
    static constexpr int MaxLineLength = 4096;

    explicit TSerialPort(const TSerialPortTimings &timings = TSerialPortTimings());
    ~TSerialPort() override;

    // Takes the first blank-separated word of name; starts the thread, or
    // makes a running one reconnect to the new name.
    void setPort(const QString &name);
    void requestStop();
    void requestReconnect();

    int portStatus() const;
    bool isActive() const;
    bool isConnected() const;
    QString portName() const;
    const TSerialPortTimings &timings() const { return m_timings; }

    // Over-long lines dropped, and the bytes they held, since construction.
    quint64 droppedLines() const { return m_droppedLines; }
    quint64 droppedBytes() const { return m_droppedBytes; }
    // Most received bytes ever held at once while waiting for a line end.
    qint64 receiveBufferPeak() const { return m_rxPeak; }
    // The blocks queued and not yet taken by the port thread, in order.
    QList<QByteArray> waitingBlocks() const;
    // Between these two, what the calling thread queues goes to the port as
    // one block at the end: lines sent in answer to one received line cost
    // one wake-up of the port thread and one write, not one each. Other
    // threads' blocks are queued at once meanwhile. One thread at a time;
    // pairs may nest.
    void beginBatch();
    void endBatch();

    void setPortStatus(int status);

    // Runs on the port thread for every received line, before the line is
    // handed over; a line it returns true for is its own and is not handed
    // over. For a reply the unit waits on, such as the next block of a log:
    // answering it here saves two thread hops per line. It must take its own
    // locks and queue its answers with writeToPortQueue. Set it before the
    // port is first opened.
    using LineHandler = std::function<bool(const QByteArray &line)>;
    void setLineHandler(LineHandler handler) { m_lineHandler = std::move(handler); }

    // For an answer the unit waits on, sent by the line handler before the
    // rest of its work on the line: on the port thread, inside the handler and
    // with no further received line waiting to be handled, the queue goes to
    // the port before this returns, so that work overlaps the unit's turn
    // instead of delaying it. Anywhere else it is writeToPortQueue. The write
    // may wait up to writeWaitMs for a full line: call it holding no lock
    // another thread waits on.
    void answerNow(const QByteArray &ba);

public slots:
    // Any thread, port open or not: a block queued while no port is open
    // waits for the next connection of this run.
    void writeToPortQueue(QByteArray ba);

signals:
    // Emitted from the port thread.
    void sigPortStatusChanged(int portStatus);
    void sigPortStatusText(QString str);
    // Emitted in the thread this object lives in: the lines a pass of the
    // connected loop read reach it in one queued call, then go out one by one
    // (sigRecEvent) and together (sigRecLines), in order, before any status
    // the port thread reported after reading them. Connect either, directly.
    void sigRecEvent(QByteArray ba);
    void sigRecLines(QList<QByteArray> lines);

protected:
    void run() override;
    void onStopRequested() override;

private:
    void setStatus(int status, const QString &text);
    bool stopOrReconnect() const;
    bool connectedLoop(QSerialPort &port);
    bool sendQueuedBlocks(QSerialPort &port);
    bool writeBlock(QSerialPort &port, const QByteArray &block);
    void flush(QSerialPort &port, int ms);
    // Hands over what is buffered, or waits up to waitUs for the unit.
    bool readPortLine(QSerialPort &port, int waitUs, bool *waited, bool *gone);
    bool takeBufferedLine(QByteArray &line);
    int handOverBufferedLines(QSerialPort &port);
    void deliverLines(const QList<QByteArray> &lines);
    void pullFromPort(QSerialPort &port);
    // Reads what the line holds past the port object; false when that is
    // for the port object to do (it holds bytes, or the line ended or failed).
    bool readFromLine(QSerialPort &port, int fd);
    // Sleeps up to us microseconds, waking early when a block is queued or a
    // request arrives. With fd >= 0 it also wakes when fd is readable; the
    // result then says whether it is (bit 0) or has hung up (bit 1); bit 2
    // says a wake-up came through the pipe.
    int waitWake(int us, int fd = -1);
    // Like waitWake on fd for up to us, but without sleeping: for the moment
    // after lines were handed over, when their answer is due within
    // microseconds and a sleeping thread would take longer to wake than the
    // answer takes to come.
    int spinWake(int us, int fd);
    void wake();

    const TSerialPortTimings m_timings;

    mutable QMutex m_stateMutex;
    bool m_active = false;
    bool m_reconnect = false;
    bool m_connected = false;
    int m_status = 0;
    QString m_portName = QStringLiteral("COM1");
    const QByteArray m_keepAlive = QByteArrayLiteral("v\n");

    mutable QMutex m_queueMutex;
    QList<QByteArray> m_writeQueue;
    std::atomic<bool> m_queued{false}; // the write queue holds something

    // Port-thread only: received bytes not yet handed on.
    QByteArray m_rx;
    int m_rxHead = 0;        // first byte not yet taken
    int m_rxScanned = 0;     // bytes after m_rxHead already known to hold no "\n"
    bool m_discarding = false; // inside an over-long line, dropping up to its "\n"
    std::atomic<quint64> m_droppedLines{0};
    std::atomic<quint64> m_droppedBytes{0};
    std::atomic<qint64> m_rxPeak{0};
    qint64 m_handedOverNs = -1; // port thread: when lines last went to the GUI thread

    int m_wakeFd[2] = {-1, -1};
    LineHandler m_lineHandler;
    // Port thread only: the open port while the line handler runs, and
    // whether answerNow wrote since the connected loop last looked.
    QSerialPort *m_handlerPort = nullptr;
    bool m_answeredNow = false;

    // The thread gathering a batch, or none; the batch is that thread's alone.
    std::atomic<Qt::HANDLE> m_batchThread{nullptr};
    int m_batchDepth = 0;
    QByteArray m_batch;
};
