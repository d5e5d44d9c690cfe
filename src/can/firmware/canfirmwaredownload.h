#pragma once
#include "can/canid.h"
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QTimer>

// Writes one firmware image into a unit over CAN: a handshake that asks the
// unit to accept a download, an optional erase descriptor, the image in blocks
// of at most 128 bytes, and a final command. Frames leave through sigCanMsg;
// the unit's transport frames come in through recCanMsg while the owner lends
// it the link. It carries its own small segmented sender, so a download never
// depends on the state of the register transport.
class CanFirmwaredownload : public QObject
{
    Q_OBJECT
public:
    // Steps of a download; 1-13 are running, everything above Done failed.
    enum State {
        Idle = 0,
        Announce = 1,
        StartHandshake = 2,
        EraseBegin = 3,
        EraseSend = 4,
        EraseWait = 5,
        WriteBegin = 6,
        WriteSend = 7,
        WriteWait = 8,
        SlaveHandshake = 9,
        SlaveBegin = 10,
        SlaveSend = 11,
        SlaveWait = 12,
        Finish = 13,
        Done = 14,
        Failed = 15,
        Aborted = 16,
        StartRefused = 17,
        FinishRefused = 18,
    };

    // Sender states.
    enum SenderStatus {
        SendIdle = 0,
        SendStart = 1,
        SendWaitFirstFc = 2,
        SendConsecutive = 3,
        SendWaitFinalFc = 4,
        SendAccepted = 5,
        SendTimedOut = 6,
        SendRefused = 7,
    };

    static constexpr int BlockSize = 128;
    static constexpr quint8 OwnNode = UnitTA::Tool;
    static constexpr int MaxEraseRetries = 4;
    // Refusals of image blocks in a row before the download is given up.
    static constexpr int MaxImageRestarts = 4;
    static constexpr int TransferTimeoutMs = 30000;

    // Pacing of the steps, in ms: the step timer's interval after each step.
    static constexpr int IdleStepMs = 1000;      // no download running
    static constexpr int AnnounceStepMs = 700;   // the unit's time to enter its loader
    static constexpr int HandshakeStepMs = 100;  // start command repeated until answered
    static constexpr int ShortStepMs = 200;      // a pass begins, a wait, the finish command
    static constexpr int LongStepMs = 1000;      // a block went out; every step of the slave path
    static constexpr int AnswerStepMs = 2;       // the unit answered a block: go on at once
    // The sender's pacing: from a block's start to its first frame, and
    // between frames once the unit asked for them.
    static constexpr int FirstFrameMs = 25;
    static constexpr int FrameGapMs = 2;
    // Deadlines of a step (the write timer), in ms.
    static constexpr int StartDeadlineMs = 3000;       // start answered, erase pass
    static constexpr int BlockDeadlineMs = 7000;       // erase or image block accepted
    static constexpr int SlavePassDeadlineMs = 30000;  // slave path begun
    static constexpr int SlaveBlockDeadlineMs = 60000; // slave image block accepted

    explicit CanFirmwaredownload(QObject *parent = nullptr);

    int state() const { return m_state; }
    quint16 target() const { return m_target; }
    const FirmwareImage &image() const { return m_image; }
    int senderStatus() const;
    int stepInterval() const { return m_stepTimer.interval(); }
    bool stepTimerActive() const { return m_stepTimer.isActive(); }
    int writeTimerInterval() const { return m_writeTimer.interval(); }
    bool writeTimerActive() const { return m_writeTimer.isActive(); }

    // Builds the 8 data bytes of a single frame [target, length, bytes].
    static QCanMsg singleFrame(quint32 id, quint8 target, const QByteArray &bytes);
    // The flow control the engine would send: [target, 0x30 | code, 0 ...].
    static QCanMsg flowControlFrame(quint32 id, quint8 target, quint8 code);

public slots:
    void writeFirmware(qbbchunks fw, ushort unit_TA);
    // Gives a running download up at once: no further frame leaves, the
    // unit's answers are no longer taken, and the state ends in Aborted. The
    // owner calls it before it takes the link back, so a closed dialog never
    // leaves a download talking on a bus that the register task uses again.
    void abort();
    bool recCanMsg(QCanMsg msg);
    void writeTimeout();
    void stepHandling();
    void writeCanMsg(QCanMsg cmd);
    void mfmt_handleTick();
    void mfmt_handleTransferTimeout();

signals:
    void sigCanMsg(QCanMsg msg);
    void sigDownloadStatus(QString str, int progress);
    void sigExitError();
    void sigExitDone();

private:
    void restartStep(int ms);
    void sendCommand(int service);
    void sendAnnouncement();
    void sendProgress(quint8 node, int size);
    void sendBlock(quint8 kind, quint32 sizeField, const QByteArray &bytes);
    int progressPercent() const;
    void beginPass(int writeMs, const QByteArray &data, State send, State skip, int stepMs);
    void writeStep(bool slave);
    void status(const QString &text, int progress);

    void mfmt_start(int service, quint16 target, const QByteArray &data);
    void mfmt_reset();
    void mfmt_listen();
    void mfmt_flowControl(const QCanMsg &msg);

    FirmwareImage m_image;
    quint16 m_target = 0;
    int m_state = Idle;
    int m_sent = 0;
    int m_block = 0;
    int m_retries = 0;
    int m_imageRestarts = 0;
    QTimer m_stepTimer;
    QTimer m_writeTimer;

    quint16 mfmt_target = 0;
    int mfmt_service = 0xFF;
    QByteArray mfmt_data;
    int mfmt_sent = 0;
    int mfmt_sequence = 0;
    int mfmt_status = SendIdle;
    bool m_senderArmed = false; // holds a block to send, not only listening
    mutable QMutex mfmt_mutex;
    QTimer mfmt_tick;
    QTimer mfmt_transfer;
};
