#pragma once
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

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

signals:
    void sigBtCmd(QByteArray cmd);
    void sigDownloadStatus(QString str, int progress);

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
    void sendNotification(int block, int bytes);
    void stopRepeat();

    mutable QMutex m_mutex;
    FirmwareImage m_image;
    int m_state = Idle;
    int m_offset = 0;
    int m_block_count = 0;
    const int m_block_size = BlockSize;
    BtZvkFirmwareTimings m_timings;
    QTimer m_answerTimer;
    QTimer m_repeatTimer;
    QByteArray m_last_line;
};
