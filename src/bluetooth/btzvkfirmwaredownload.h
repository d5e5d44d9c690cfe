#pragma once
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// How long the backpack writer waits. The defaults are the unit's real ones;
// tests shrink them, or stretch them and call the timer slots themselves.
struct BtZvkFirmwareTimings {
    int answerMs = 5000; // an unanswered erase (or a write no longer repeated) gives up after this
    int repeatMs = 1000; // an unanswered "W" line goes out again this often
};

// Writes one firmware image into the backpack controller over the Bluetooth
// line: the erase data as one "E" line, then the program data as "W" lines of
// 256 bytes, each answered with "EF:n" or "WF:n". Every "E" and "W" line is
// preceded by a progress notification, a CAN frame as a "T" line, which the
// unit shows on its display. The writing begins with the first line the unit
// sends after writeFirmwareBtCmd.
class bt_zvk_firmwaredownload : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, Armed = 1, EraseSent = 2, Writing = 3, Done = 4, TimedOut = 5, Refused = 6 };

    static constexpr int BlockSize = 256;
    static constexpr quint32 NotificationId = 0x14403CF0u;

    explicit bt_zvk_firmwaredownload(QObject *parent = nullptr,
                                     const BtZvkFirmwareTimings &timings = BtZvkFirmwareTimings());
    ~bt_zvk_firmwaredownload() override;

    // Read by the link from the GUI thread; guarded so a caller elsewhere is safe too.
    int state() const;
    int offset() const;
    int blockCount() const;

    void setTimings(const BtZvkFirmwareTimings &timings);
    const BtZvkFirmwareTimings &timings() const { return m_timings; }

    // Whether a "W" line waits for its answer and will be sent again.
    bool isRepeating() const { return m_repeatTimer.isActive(); }

    // Any thread (the port thread's line handler): answers a "WF:" line that
    // only asks for the next block, handing the block's notification and
    // data line to send as one, at once. Every other line, the last block's
    // answer and any failure among them, returns false and is left to
    // recBtString. The timers and the status follow in this object's thread.
    using LineSink = std::function<void(const QByteArray &)>;
    bool answerOnOtherThread(const QByteArray &line, const LineSink &send);

signals:
    void sigBtCmd(QByteArray cmd);
    void sigDownloadStatus(QString str, int progress);
    // In this object's thread, after blocks went out through answerOnOtherThread.
    void sigSentElsewhere();

public slots:
    void writeFirmwareBtCmd(qbbchunks fw);
    // Drops the image in progress: nothing more is sent, later answers are ignored.
    void abort();
    void recBtString(QByteArray event);
    void writeTimeout();
    void handleResendTimeout();

private:
    void setState(int state);
    void erase();
    int writeNextBlock();
    // Under m_mutex: the next block's two lines, or why there is none (0 no
    // image, 2 all written, -1 nothing left to cut).
    int takeNextBlockLocked(QByteArray &notification, QByteArray &line, int &percent);
    void noteSentElsewhere();
    // Under m_mutex: how much of intervalMs is left since a block last went
    // out on another thread; 0 when none did or the interval has passed.
    int waitLeftLocked(int intervalMs) const;
    // Under m_mutex: the progress notification before a block of bytes.
    QByteArray notificationLocked(int block, int bytes) const;
    void sendNotification(int block, int bytes);
    void stopRepeat();

    // Recursive: a line is sent under it (so no newer block goes out between
    // choosing a line and sending it), and a receiver of sigBtCmd may ask the
    // writer's state.
    mutable QRecursiveMutex m_mutex;
    FirmwareImage m_image;
    int m_state = Idle;
    int m_offset = 0;
    int m_block_count = 0;
    const int m_block_size = BlockSize;
    BtZvkFirmwareTimings m_timings;
    QTimer m_answerTimer;
    QTimer m_repeatTimer;
    QByteArray m_last_line;
    int m_percent = 0;
    // Under m_mutex: when a block last went out on another thread (-1: the
    // block sent last went out here, and its timers started with it), and
    // the posts that tell this thread about such blocks.
    static constexpr int NoteIntervalMs = 50;
    qint64 m_sentElsewhereMs = -1;
    qint64 m_notePostedMs = -1;
    bool m_notePending = false;
};
