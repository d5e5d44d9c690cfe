#pragma once
#include "bluetooth/btfirmwarelink.h"
#include "bluetooth/btinfo.h"
#include "formats/chunkfile.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// Pacing and limits of a Bluetooth firmware update. The defaults are the real
// ones; tests shrink them, or stretch the timers and call tick() themselves.
struct BtFirmwarePlannerTimings {
    int startDelayMs = 100;        // from opening the dialog to the first run (the dialog's timer)
    int firstTickMs = 1000;        // from the start of a run to its first task
    int tickMs = 200;
    int writerLimitMs = 15000;     // backpack and CAN writers without progress
    int batteryLimitMs = 25000;
    int sequenceLimitMs = 120000;  // reboots into the boot loader or the application
    int settleMs = 500;            // after a writer has finished
    int reconnectDelayMs = 1000;   // from a reboot command to the reconnect
    int batteryClockWaitMs = 10000; // longest wait for the unit after a battery write
};

// Plans and runs the update of every unit of a Kavri rebreather from one
// firmware package over the Bluetooth link: picks the image for each unit
// kind, drops the units that already run it, then works through fourteen
// tasks on a timer, starting the link's writers, watching their state
// numbers, retrying and rebooting the unit where a task needs it. Widget-free:
// the firmware dialog shows what it holds and forwards the buttons.
class BtFirmwarePlanner : public QObject
{
    Q_OBJECT
public:
    static constexpr int SlotCount = 15;
    static constexpr int TaskCount = 14;
    static constexpr int RebootTask = 13;
    static constexpr int MaxRetries = 3;
    // Images at or below this flash address are second-stage boot loaders.
    static constexpr quint32 BootLoaderEnd = 0x0800BFFFu;
    // A unit clock later than this (2013-01-01, seconds since 2000) has been set.
    static constexpr quint32 ClockSetLimit = 410313600u;

    struct ImageSlot {
        bool enabled = true;
        int position = -1; // chunk position in the package
        quint32 version = 0;
    };

    enum Routine { BackpackWriter, ApplicationUpdate, CanWriter, BatteryWriter, Reboot };
    struct Task {
        const char *name;
        int slot;    // -1: none
        Routine routine;
        quint16 node; // CAN writer's node (0: the image's own)
        const char *unit; // the unit it writes, as a result names it
    };
    static const Task &task(int index);

    enum StartResult { Started, FileError };

    explicit BtFirmwarePlanner(BtFirmwareLink &link,
                               const BtFirmwarePlannerTimings &timings = BtFirmwarePlannerTimings(),
                               QObject *parent = nullptr);
    // Hands the relay back to the unit ("r0").
    ~BtFirmwarePlanner() override;

    void setPackagePath(const QString &path) { m_packagePath = path; }
    QString packagePath() const { return m_packagePath; }
    // Milliseconds of a monotonic clock; tests drive it.
    void setClock(std::function<qint64()> nowMs) { m_now = std::move(nowMs); }
    const BtFirmwarePlannerTimings &timings() const { return m_timings; }

    // Fills the slots from the package for the unit the snapshot describes;
    // false when the package does not load.
    bool pickImages(const BtInfo &info);
    // Clears the enable flags of the slots that need no update.
    void dropTasks(const BtInfo &info);

    const ImageSlot &imageSlot(int i) const { return m_slots[i]; }
    const ChunkFile &package() const { return m_package; }

    bool isRunning() const { return m_running; }
    int currentTask() const { return m_task; }
    int applicationStep() const { return m_appStep; }
    int writerStep() const { return m_writerStep; }
    int retries() const { return m_retries; }
    int kavriFailures() const { return m_kavriFailures; }
    int kavriPlusFailures() const { return m_kavriPlusFailures; }
    bool rebootNeeded() const { return m_rebootNeeded; }
    // Tasks passed over after a failure in the current run, by name.
    QStringList failedTasks() const { return m_failedTasks; }
    // Tasks with an image that a run begun in a boot loader could not do.
    QList<int> unreachedTasks() const { return m_unreached; }
    // The units among those that info shows at a version other than their
    // image's: the ones the run left behind.
    QStringList unitsBehind(const BtInfo &info) const;
    // A run's last line: done, or the units failed and left behind by name
    // with the advice to run the update again.
    static QString closingText(double seconds, const QStringList &failed, const QStringList &behind);

    QString heading() const { return m_heading; }
    QString statusText() const { return m_statusText; }
    QString engineText() const;
    int writerPercent() const;
    int progress() const { return m_progress; }
    QString resultText() const { return m_resultText; }

    // 7 per finished task plus the writer's share of the next seven, rounded.
    static int overallProgress(int task, int writerPercent);

    // The "VER:" tests.
    static bool applicationRunning(const QString &ver);
    static bool inBootLoader2(const QString &ver);
    static bool firstGeneration(const QString &ver);
    static bool kavriPlus(const QString &ver);

signals:
    // Something the view shows has changed.
    void changed();
    // The package could not be read; text is for a message box.
    void fileError(QString text);
    // A run has ended: done closes the dialog, otherwise it stays for a retry.
    void stopped(bool done);

public slots:
    void handleStatusInfo(QString text, int progress);
    StartResult start();
    void stop(bool done);
    // The user gives a run up: its writer stops too, and the result says so.
    void abort();
    void tick();

private:
    int runTask(const Task &t, const ImageSlot &slot);
    int backpackWriter(int position);
    int canWriter(int position, quint16 node);
    int batteryWriter(int position);
    int enterBootLoader2();
    void restartStep(const QByteArray &command);
    int reboot(bool noApplicationCheck, bool doneAfterReconnect);
    int applicationUpdate(int position);
    void nextTask();
    void failRun();
    void finishRun();
    void restartTaskTime() { m_taskStart = m_now(); }
    void toWriterStep(int step)
    {
        m_writerStep = step;
        restartTaskTime();
    }
    qint64 taskElapsed() const { return m_now() - m_taskStart; }
    double overallSeconds() const { return double(m_now() - m_overallStart) / 1000.0; }
    void send(const QByteArray &line) { m_link.sendWriteEvent(line); }
    void clearSlots();

    BtFirmwareLink &m_link;
    BtFirmwarePlannerTimings m_timings;
    std::function<qint64()> m_now;
    QString m_packagePath;
    ChunkFile m_package;
    ImageSlot m_slots[SlotCount];
    BtInfo m_info; // snapshot of the current tick

    mutable QMutex m_mutex; // the two below, written from the writers' reports
    QString m_engineText;
    int m_writerPercent = 0;

    QString m_heading;
    QString m_statusText;
    QString m_resultText;
    int m_progress = 0;
    int m_task = 0;
    int m_appStep = 0;
    int m_writerStep = 0;
    int m_retries = 0;
    int m_kavriFailures = 0;
    int m_kavriPlusFailures = 0;
    bool m_running = false;
    bool m_rebootNeeded = false;
    QStringList m_failedTasks;
    QList<int> m_unreached;
    qint64 m_overallStart = 0;
    qint64 m_taskStart = 0;
    QTimer m_tickTimer;
};
