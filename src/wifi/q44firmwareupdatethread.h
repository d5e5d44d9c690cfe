#pragma once
#include "core/workerthread.h"
#include "web/networkconfig.h"
#include "wifi/q44cansnapshot.h"
#include "wifi/q44webfilehandling.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

class CanHandler;

// Brings a whole Q44 system up to date in ten steps: the CAN link and both
// boards, the power board's firmware (flashed by the owner over CAN when it
// differs from the package), its application, the clock, the main board, then
// over the unit's Wi-Fi the serial check, the system image (uploaded when the
// unit runs another one), the reboot and the wait for the system.
//
// The worker never calls CanHandler: it reads a snapshot kept in the GUI
// thread and sends through queued calls. Everything it tells the owner goes
// out as queued signals. After "Done!" or a failure it pauses until the next
// startUpdate; the destructor ends it, cutting the HTTP call in flight.
class Q44FirmwareUpdateThread : public WorkerThread
{
    Q_OBJECT
public:
    static constexpr int StepCount = 10;

    explicit Q44FirmwareUpdateThread(QObject *parent = nullptr);
    ~Q44FirmwareUpdateThread() override;

    // GUI thread. Starts a run, or makes a running worker start over with
    // these paths at its next check between steps.
    void startUpdate(const QString &mainFile, const QString &pmicFile, CanHandler *can);
    // GUI thread: the owner's answers.
    void acceptSerialNumber();
    // The owner's CAN update of the power board has ended; a failed one ends
    // the run instead of waiting for a version that will not come.
    void pmicUpdateDone(bool succeeded = true);

    // Pauses of the run; the defaults are the unit's real pace, tests shrink them.
    struct Timing {
        int failPauseMs = 2000;      // after a missing port or board
        int settleMs = 1000;         // the fixed pauses of steps 2, 7, 8 and 10
        int canPollMs = 1000;        // waiting for the power board or the main board to come up
        int wifiPollMs = 500;        // waiting for the unit's Wi-Fi and for the owner's answer
        int rebootPollMs = 200;      // watching the main board go down and come back
        int onlineSettleMs = 5000;   // after the system is back
        int pmicVersionWaitMs = 60000; // the flashed power board must report the package in this time
    };
    void setTiming(const Timing &t);
    void setNetworkConfig(const NetworkConfig &config);
    void setWebTimeouts(const Q44WebFileHandling::Timeouts &t);

    Q44CanSnapshot &snapshot() { return m_snapshot; }

    // Rounds of the worker's wait loops so far; lets a test see that it is
    // still waiting without timing it.
    int waitRounds() const { return m_waitRounds.loadAcquire(); }

    // The pieces of the run that need no unit, public for their tests.
    static QString pmicPackageVersionText(const QString &path);
    static QString infoValue(const QString &text, const QString &label);
    static quint32 webSerial(const QString &info);
    static QString imageVersionText(const QString &path);
    static QString imageSystemName(const QString &path);
    static QDateTime imageBuildTime(const QString &path);
    // True when the unit's system information says it runs this image.
    static bool runsImage(const QString &info, const QString &mainFile);
    // Whether the CAN firmware dialog's result text tells of a run in which
    // every unit took its image (or none needed one).
    static bool canUpdateSucceeded(const QString &resultText);
    // Upload percentage, halves rounded up; -1 when nothing can be told.
    static int uploadPercent(qlonglong bytesSent, qlonglong bytesTotal);

signals:
    void progressText(QString str);
    void progress(int curr, int tot);
    void done();
    // The run ended on this error and waits; the same text follows as the
    // last progressText.
    void failed(QString text);
    void update_pmic();
    void serialNumberDifferQuestion();

public slots:
    void webUploadProgress(qlonglong bytesSent, qlonglong bytesTotal);

protected:
    void run() override;
    void onStopRequested() override;

private:
    enum class End { Pause, Abort };
    End runOnce(Q44WebFileHandling &client);
    // Between steps: false when the run must end (*end says how).
    bool check(End *end);
    // check(), then the step's progress; false as check() is.
    bool beginStep(int step, End *end);
    // Keeps a restarting board in its boot mode for one poll; false when stopped.
    bool nudgeIntoBoot(int pollMs);
    // Polls a member flag set from the GUI thread (read under m_mutex);
    // false when stopped first.
    bool waitForFlag(const bool &flag, int pollMs);
    // Sleeps ms or until stopped; false when stopped.
    bool sleepMs(int ms);
    // Ends a run on an error that the user has to see.
    End fail(const QString &text);
    Timing timing() const;

    mutable QMutex m_mutex; // guards everything below up to m_client
    QWaitCondition m_wait;
    bool m_restart = false;
    bool m_serialAccepted = false;
    bool m_pmicDone = false;
    bool m_pmicFailed = false;
    QString m_stepText;
    QString m_mainFile;
    QString m_pmicFile;
    Timing m_timing;
    NetworkConfig m_config;
    Q44WebFileHandling::Timeouts m_webTimeouts;
    Q44WebFileHandling *m_client = nullptr; // lives on run()'s stack

    QAtomicInt m_waitRounds{0};
    Q44CanSnapshot m_snapshot; // GUI thread
};
