#pragma once
#include "formats/chunkfile.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

class CanHandler;

// Which units a CAN firmware run works on: the units found on the bus (0) or
// one kind of unit, tried node after node (the menu's forced entries).
enum forced_fw_download_t : int {
    FW_BUS = 0,
    FW_KAVRI = 1,
    FW_KAVRI_ALT = 2,
    FW_DISPLAY = 3,
    FW_MORVE = 4,
    FW_DISP = 5,
    FW_PLIX = 6,
    FW_BATTERY = 7,
    FW_SNIB = 8,
    FW_TORNIB = 9,
    FW_Q61_PMIC = 10,
    FW_Q44_PMIC = 11,
    FW_KAVRI_PLUS = 12,
};

// Work items are "identity,version,instance" texts; index lines are
// ChunkFile::firmwareList lines "identity,address,version,name,chunk".
// All matching is by prefix and case-sensitive.
namespace canfw {

// The pending items of a forced run; FW_BUS and unknown commands give none
// (the bus list comes from the CAN object).
QStringList getItemList(int forced_cmd);
// "KAVRI", "SNIB", ... from the two digits after "i"; "Unknown" otherwise.
QString getIdText(const QString &id);
// The node an item is written to: 0 (the image's own node) for instance 0,
// an empty or malformed identity or an empty instance; a negative instance is
// the node itself (the battery item -51 goes through node 51); otherwise the
// kind's node plus the instance (Q44 power boards: plus twice the instance).
int getIdNumber(const QString &id, const QString &num);

// The chunk position of the start-th index line whose identity starts with
// match (and whose address starts with "0x%08lX" of adr when adr is not 0);
// -1 when there is none.
int getChunkId(const QStringList &index, const QString &match, ulong adr, int start);
// The same line's version, read from "vXXXX"; 0 when there is none.
uint getVersionNumber(const QStringList &index, const QString &match, ulong adr, int start = 0);
QString getMatchId(const QStringList &index, const QString &match, int start);

// The version of a whole package: its KAVRI application image's.
uint packageVersion(const QStringList &index);
// Drops, last to first, every item that already reports version v; nothing
// when v is 0. Returns how many were dropped; dropped (when given) receives
// them in their list order.
int dropUpToDate(QStringList &items, uint v, QStringList *dropped = nullptr);
// "<h2>Firmware update v1.34</h2>"; empty for version 0.
QString versionHeading(uint v);
// The bar of a run: total items (at least 1), items finished and the
// engine's percentage of the image in progress.
int overallPercent(int total, int done, int enginePercent);
// Boot loader and application written as a pair.
bool isPairIdentity(const QString &id);

} // namespace canfw

// What a run needs of the CAN side: start an image, and the engine's state
// (0 idle, 1-13 running, 14 done, above 14 failed).
class FirmwareWriter
{
public:
    virtual ~FirmwareWriter() = default;
    virtual void writeFirmware(const qbbchunks &image, quint16 node) = 0;
    virtual int firmwareDownloadState() const = 0;
};

class CanHandlerFirmwareWriter : public FirmwareWriter
{
public:
    explicit CanHandlerFirmwareWriter(CanHandler &can) : m_can(can) {}
    void writeFirmware(const qbbchunks &image, quint16 node) override;
    int firmwareDownloadState() const override;

private:
    CanHandler &m_can;
};

// The pacing of a run, in ms. The defaults are what a unit expects between
// items and steps; tests shrink them.
struct CanFirmwareTiming
{
    int startDelayMs = 20; // the dialog starts its run once exec() runs
    int itemMs = 1000;     // after an item was taken: its unit settles
    int stepMs = 20;       // between image steps, and how often the engine is asked
    int idleMs = 100;      // skipped items and the end of the list
    int closeMs = 250;     // a finished dialog closes itself
};

// One CAN firmware run, item by item and image by image, without widgets: the
// dialog calls tick() on its timer and shows what it leaves.
class CanFirmwareWork
{
public:
    enum TaskState { TakeNext = 0, RunItem = 1, Finished = 2 };

    // Loads the package and builds the pending list (busItems for FW_BUS);
    // 0 or ChunkFile::load's error code. A run with nothing left to do is
    // finished at once with "Firmware update all updated".
    int start(const QString &packagePath, int forced_cmd, const QStringList &busItems,
              const CanFirmwareTiming &timing = CanFirmwareTiming());

    struct Tick
    {
        int periodMs = -1;       // the next tick; -1 when the run is over
        bool clearEngine = false; // a new item begins: the engine's text is stale
        bool finished = false;   // the run ended in this tick
    };
    // One beat of the run; enginePercent is the engine's last percentage.
    Tick tick(FirmwareWriter &writer, int enginePercent);
    // Gives the run up (the caller stops the engine).
    void stop();

    bool running() const { return m_running; }
    // Ended, and not every item succeeded (or the run was stopped).
    bool failed() const { return m_failed; }
    bool allUpdated() const { return m_allUpdated; }
    int percent() const { return m_percent; }
    // What the status label shows for the tick (the elapsed line included).
    QString statusText() const { return m_statusText; }
    QString resultText() const { return m_resultText; }
    // The units left without a new image, "SNIB#2", ...
    QStringList failedUnits() const { return m_failedUnits; }
    // The units of the bus left alone because they report the package's version.
    QStringList passedOver() const { return m_passedOver; }
    uint version() const { return m_version; }
    const QStringList &pending() const { return m_items; }
    const QStringList &index() const { return m_index; }
    int itemTotal() const { return m_total; }
    int itemsDone() const { return m_done; }
    int taskState() const { return m_taskState; }
    int imageStep() const { return m_imageStep; }
    int imageCounter() const { return m_imageCounter; }
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }

private:
    void imageStepTick(FirmwareWriter &writer, const QString &identity, int node);
    void itemEnded();
    void finish();
    // The line that names the units passed over, and why; empty when none.
    QString passedOverLine() const;
    QString elapsedSeconds() const;
    QString unitName(const QStringList &item) const;

    CanFirmwareTiming m_timing;
    ChunkFile m_package;
    QStringList m_index;
    QStringList m_items;
    QStringList m_item;
    int m_forced = FW_BUS;
    uint m_version = 0;
    bool m_running = false;
    bool m_failed = false;
    bool m_allUpdated = false;
    int m_total = 1;
    int m_done = 0;
    int m_percent = 0;
    int m_taskState = TakeNext;
    int m_imageStep = 0;
    int m_imageCounter = 0;
    int m_chunk = -1;
    quint16 m_target = 0;
    QString m_statusText;
    QString m_resultText;
    QElapsedTimer m_clock;

    // Outcome of the item in progress and of the run so far.
    int m_itemNumber = 0;      // counted from 1 as items are taken
    bool m_itemTried = false;  // an image was handed to the engine
    bool m_itemOk = false;     // an image (for pairs: the pair) was taken
    bool m_anyOk = false;
    int m_firstFailed = 0;
    QStringList m_failedUnits;
    QStringList m_passedOver;
    QStringList m_kinds;       // forced runs: the kinds tried, for the failure note
};
