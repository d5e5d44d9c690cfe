#pragma once
#include "core/can_msg.h"
#include "core/qcanmsg.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <cstdint>

// A scripted unit on the CAN bus. It speaks the segmented transport and the
// services from the unit's side: register reads, writes and commits (writes
// only at level 3), level requests, version and mode-switch replies, the
// log-file service, and the challenge a unit may demand before it grants
// level 3. Frames go in through receiveFrame/receiveCanMsg and come out,
// always from the event loop, through frameOut/canMsgOut, so it can sit
// behind a recording transport or behind an adapter on a serial line.
class SimUnit : public QObject
{
    Q_OBJECT
public:
    explicit SimUnit(uint8_t node, QObject *parent = nullptr);

    uint8_t node() const { return m_node; }

    // Registers as the unit holds them (committed values).
    QMap<quint8, quint32> registers;
    // Written but not yet committed.
    QMap<quint8, quint32> staged;

    // Version words: BL, DATE, PCB, FW and the eight extended words.
    uint32_t version[4] = {0x0101, 0x12345678, 3, 0x0205};
    uint32_t versionExt[8] = {3, 0x12345678, 0x0101, 0x0102, 0x0205, 1, 0, 0};

    // Log-file service: index range and the content of each log.
    uint32_t logFirst = 1;
    uint32_t logLast = 0;
    QMap<quint32, QByteArray> logs;
    int chunkSize = 1000;      // content bytes per chunk message
    uint32_t logLengthOverride = 0; // non-zero: announce this length L instead
    int stallAfterChunks = 0;       // non-zero: a log's content stops after this many chunks
    int64_t stallOnlyLog = -1;      // >= 0: only the read of this log index stops

    // Switches.
    bool silent = false;            // ignore everything
    bool refuseLevel = false;       // answer level requests with 0x31
    int dropRegisterReplies = 0;    // leave this many register requests unanswered (-1: all)
    bool shortRegisterReply = false; // answer register reads with a 3-byte message
    bool requireChallenge = false;  // demand the challenge answer before granting level 3
    bool refuseCommit = false;      // answer commits with a negative answer, keeping the old values
    bool ignoreCommit = false;      // leave commits unanswered, keeping the old values
    uint32_t challenge = 0xA5C3E10F;
    int replyDelayMs = 0;

    // What the unit saw.
    int level = 0;
    QList<int> levelHistory;
    int commits = 0;
    // Every register write request, answered or not, with the level it came at.
    struct RegisterWrite
    {
        int reg;
        quint32 value;
        int level;
    };
    QList<RegisterWrite> writeLog;
    QList<can_msg_t> received;                 // every frame addressed to this unit
    QList<QPair<int, int>> finalAnswers;       // (service, 0x3N) the tool sent for our messages
    QByteArray challengeAnswer;                // last 32-byte answer received
    bool challengeAccepted = false;

    // Sends a challenge of the unit's own accord.
    void sendChallenge(uint32_t value);
    // Sends a whole message on a service (segmented as needed).
    void sendMessage(uint32_t service, const QByteArray &payload);

    static QByteArray expectedChallengeAnswer(uint32_t challenge);

public slots:
    void receiveFrame(const can_msg_t &frame);
    void receiveCanMsg(const QCanMsg &msg);

signals:
    void frameOut(const can_msg_t &frame);
    void canMsgOut(const QCanMsg &msg);
    void committed();

private:
    uint32_t idFor(uint32_t service) const;
    void queueFrame(uint32_t service, const uint8_t (&bytes)[8]);
    void flush();
    void flowControl(uint32_t service, uint8_t code);
    void handleMessage(uint32_t service, const QByteArray &m);
    void handleRegister(const QByteArray &m);
    void handleLogRequest(const QByteArray &m);
    void sendNextChunk();
    void onFinalAnswer(uint32_t service, uint8_t code);

    uint8_t m_node;
    QList<can_msg_t> m_out;
    QTimer m_flush;

    // Receiving a segmented message from the tool.
    uint32_t m_rxService = 0;
    QByteArray m_rx;
    int m_rxTotal = 0;
    uint8_t m_rxSeq = 0;

    // Sending a segmented message to the tool.
    bool m_txActive = false;
    uint32_t m_txService = 0;
    QByteArray m_tx;

    // Log content being delivered.
    QByteArray m_logData;
    int m_logOffset = 0;
    uint8_t m_logSeq = 0;
    bool m_logActive = false;
    uint32_t m_logIndex = 0;
};
