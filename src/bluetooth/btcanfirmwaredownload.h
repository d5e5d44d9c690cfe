#pragma once
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

// The tunnelled writer's pacing and time limits. The defaults are the real
// ones; tests shrink them, or stretch them and call the timer slots themselves.
struct BtCanFirmwareTimings {
    int idleStepMs = 1000;      // step timer with nothing to do
    int announceStepMs = 100;   // after the start broadcasts
    int requestStepMs = 10;     // boot loader request repeated this often
    int prepareStepMs = 10;     // a pass begins
    int eraseStepMs = 1000;     // after the erase record
    int waitStepMs = 100;       // while a record waits for its acceptance
    int writeStepMs = 50;       // after a write record
    int slowStepMs = 1000;      // write pass complete; every slave record
    int slaveRequestStepMs = 100;
    int endStepMs = 100;
    int requestAnswerMs = 4000; // boot loader or slave request answered
    int recordAnswerMs = 7000;  // record accepted
    int slavePassAnswerMs = 20000;
    int transferMs = 10000;     // the sender's own limit for one message
    int tickMs = 10;            // from a message's start to its first frame
};

// Writes one firmware image to a unit on the rebreather's CAN bus while the
// tool is connected only over Bluetooth: the backpack passes frames between
// the bus and the line, each frame a "T" (to the bus) or "t" (from it) line.
// It asks the unit into its boot loader (or, for an image with a slave target,
// the slave path), sends one erase record and the program data in records of
// up to 64 bytes through its own segmented sender, and ends with the command
// that starts the application. Frames leave through sigCanMsg; the link hands
// it every received frame through recCanMsg.
class BtCanFirmwaredownload : public QObject
{
    Q_OBJECT
public:
    enum State {
        Idle = 0,
        Start = 1,
        BootRequest = 2,
        ErasePrepare = 3,
        EraseSend = 4,
        EraseWait = 5,
        WritePrepare = 6,
        WriteSend = 7,
        WriteWait = 8,
        SlaveRequest = 9,
        SlavePrepare = 10,
        SlaveSend = 11,
        SlaveWait = 12,
        End = 13,
        Done = 14,
        TimedOut = 15,
        TransferRefused = 16,
        BootRefused = 17,
        SlaveRefused = 18,
    };

    enum SenderState {
        SendIdle = 0,
        SendStart = 1,
        SendFirstFrame = 2,
        SendConsecutive = 3,
        SendAllSent = 4,
        SendAccepted = 5,
        SendTimedOut = 6,
        SendRefused = 7,
    };

    static constexpr int BlockSize = 64;
    static constexpr int RecordHeader = 7;

    explicit BtCanFirmwaredownload(QObject *parent = nullptr,
                                   const BtCanFirmwareTimings &timings = BtCanFirmwareTimings());
    ~BtCanFirmwaredownload() override;

    int state() const { return m_state; }
    int senderState() const;
    quint16 target() const { return m_target; }

    void setTimings(const BtCanFirmwareTimings &timings);
    const BtCanFirmwareTimings &timings() const { return m_timings; }

signals:
    void sigCanMsg(QCanMsg msg);
    void sigDownloadStatus(QString str, int progress);
    void sigExitError();
    void sigExitDone();

public slots:
    void writeFirmware(qbbchunks fw, ushort unit_TA);
    // Drops the image in progress and the message being sent.
    void abort();
    void recCanMsg(QCanMsg msg);
    void stepHandling();
    void writeTimeout();
    void writeCanMsg(QCanMsg cmd);
    void mfmt_handleTick();
    void mfmt_handleTransferTimeout();

private:
    void startBroadcast();
    void notify(quint8 node, int size);
    void singleFrame(quint16 service, quint16 target);
    void sendRecord(quint8 kind, quint32 sizeField, const QByteArray &part);
    void startPass(int answerMs, State next);
    void writePass(quint8 kind, quint8 notifyNode, bool withNotification, State waitState, int stepMs);
    bool isAnswer(const QCanMsg &msg, quint32 service) const;

    void mfmt_send(quint16 service, quint16 target, const QByteArray &bytes);
    void mfmt_checkFlowControl(const QCanMsg &msg);

    BtCanFirmwareTimings m_timings;
    FirmwareImage m_image;
    quint16 m_target = 0;
    int m_state = Idle;
    int m_offset = 0;
    int m_block_count = 0;
    const int m_block_size = BlockSize;
    QTimer m_answerTimer;
    QTimer m_stepTimer;

    mutable QMutex mfmt_mutex;
    const quint8 mfmt_own_node = 0xFE;
    quint16 mfmt_target = 0;
    quint16 mfmt_service = 0;
    QByteArray mfmt_buffer;
    int mfmt_position = 0;
    int mfmt_frame_count = 0;
    int mfmt_state = SendIdle;
    QTimer mfmt_transferTimer;
    QTimer mfmt_tickTimer;
};
