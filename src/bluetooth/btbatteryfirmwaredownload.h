#pragma once
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"
#include "formats/firmwareimage.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

// The battery writer's pacing. The defaults are the real ones: the unit and
// the battery's boot loader need the waits that the step counts make of them.
// Tests shrink them, or stretch them and call stepHandling themselves.
struct BtBatteryFirmwareTimings {
    int idleStepMs = 1000;  // step timer with nothing to write
    int stepMs = 200;       // one step of the machine
    int blockStepMs = 50;   // steps while a block waits for its answer
    int answerMs = 12000;   // longest wait for any answer
};

// Writes one firmware image into the battery, reached through the backpack
// controller: the battery is put into its boot loader ("r1", "i2", "BS1"),
// given time to start it, sent its program data as "BW" lines of 128 bytes,
// restarted ("BS0") and handed back ("BP1", "i0"). A step machine on its own
// timer drives it; the unit's answers only change its state, and the next
// step acts on them. Every line therefore leaves on a step, a whole step
// after the one before it: the battery's boot loader is paced by those
// steps, not by its answers.
class BtBatteryFirmwaredownload : public QObject
{
    Q_OBJECT
public:
    enum State {
        Idle = 0,
        Start = 1,
        WaitIdent = 2,
        AfterIdent = 3,
        BootStart = 4,
        WaitBoot = 5,
        BootWait = 6,
        NextBlock = 7,
        WaitBlock = 8,
        BlockAccepted = 9,
        Restart = 10,
        WaitRestart = 11,
        AfterRestart = 12,
        Done = 13,
        TimedOut = 14,
        NoProgram = 15,
        Refused = 16,
    };

    static constexpr int BlockSize = 128;
    static constexpr quint32 NotificationId = 0x14403CF0u;
    // Steps waited after each answer: about 1.2 s, 9.2 s and 3.2 s at 200 ms a step.
    static constexpr int IdentWait = 5;
    static constexpr int BootWaitSteps = 45;
    static constexpr int RestartWait = 15;

    explicit BtBatteryFirmwaredownload(QObject *parent = nullptr,
                                       const BtBatteryFirmwareTimings &timings = BtBatteryFirmwareTimings());
    ~BtBatteryFirmwaredownload() override;

    int state() const { return m_state; }
    int offset() const { return m_offset; }

    void setTimings(const BtBatteryFirmwareTimings &timings);
    const BtBatteryFirmwareTimings &timings() const { return m_timings; }

signals:
    void sigBtCmd(QByteArray cmd);
    void sigDownloadStatus(QString str, int progress);

public slots:
    void writeFirmware(qbbchunks fw);
    // Drops the image in progress: nothing more is sent, later answers are ignored.
    void abort();
    void recBtString(QByteArray event);
    void stepHandling();
    void writeTimeout();

private:
    void send(const QByteArray &line);
    void notify(int block, int bytes);
    int sendNextBlock();

    FirmwareImage m_image;
    int m_state = Idle;
    int m_wait = 0;
    int m_offset = 0;
    int m_block_count = 0;
    const int m_block_size = BlockSize;
    BtBatteryFirmwareTimings m_timings;
    QTimer m_answerTimer;
    QTimer m_stepTimer;
};
