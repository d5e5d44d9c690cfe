#pragma once
#include "kavrisim.h"
#include "support/can/simfirmwaretarget.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>
#include <map>
#include <memory>

// The firmware side of a simulated Kavri unit, plugged into KavriSim:
// - the backpack's flash: "E" -> "EF:n", "W" -> "WF:n", every image kept;
// - the battery behind it: "i2" -> "i:2", "BS1" -> "BS:1", "BW..." -> "BW:1",
//   "BS0" -> "BS:0"; "r1", "r0", "BP1", "i0" are taken silently;
// - the unit's CAN bus behind the tunnel: "T" frame lines go to a
//   SimFirmwareTarget per node, whose answers come back as "t" lines;
// - reboots: "Q3" and "Q1" make the unit deaf for a while (the link is
//   gone), then it answers again with the boot loader's or the
//   application's version text;
// - the status pages that say which units are there and what they run;
// - what a unit runs after an update: once a known image was written (the
//   backpack's at its reboot, the battery's at "BS0", a tunnelled unit's at
//   its loader's finish), the unit reports that image's version.
// Runs in the sim's port thread; everything is guarded by its own mutex.
class KavriSimFirmware : public KavriSimService
{
public:
    // A unit as its status line reports it (identity and version, hex).
    struct Reported {
        quint32 identity = 0;
        quint32 version = 0;
    };

    KavriSimFirmware();

    bool handleLine(const QByteArray &line, QList<QByteArray> &out) override;

    // ---- what the unit is (set before the run) ----
    void setApplicationVersion(quint16 v);     // "ZVK_v%X.%02X" and IDZVK
    void setBootLoader2Version(quint16 v, int second = 1);
    void setBackpackIdentity(quint32 id);       // second field of "BL:"; 0 leaves it out
    void setBackpackSerial(quint32 serial);     // first field of "IDZVK:"
    void setInBootLoader2(bool on);
    void setRebootSilenceMs(int ms);
    // Units reported in the status pages; a unit left out is absent.
    void setDisplay1(Reported r) { setUnit("IDMORVEST", r); }
    void setDisplay2(Reported r) { setUnit("IDMORVEAT", r); }
    void setHud(Reported r) { setUnit("IDHUD", r); }
    void setBattery(Reported r) { setUnit("IDBAT", r); }
    void setSnib(int n, Reported r) { setUnit("IDSNIB_" + QByteArray::number(n), r); }
    // A node on the CAN bus behind the tunnel, with its firmware side.
    void addCanNode(quint8 node);
    // Switches and readings of a node's target, under the lock.
    void withTarget(quint8 node, const std::function<void(SimFirmwareTarget &)> &f);

    // ---- the images it knows by content ----
    // An image of a package: its version is what the unit reports once it
    // took the image; a backpack image at or below BootLoaderEnd is its boot
    // loader 2.
    void knowImage(const QByteArray &program, quint16 version, quint32 flashAddress);
    // Every image of every package in dir, looked up when an unknown image
    // was written (hvrb_fixture.py dump).
    void knowFolder(const QString &dir);
    static constexpr quint32 BootLoaderEnd = 0x0800BFFFu;
    // Versions the unit reports now.
    quint16 applicationVersion() const;
    quint16 bootLoader2Version() const;
    Reported reported(const QByteArray &name) const;

    // ---- switches ----
    void setRefuseErase(bool on);
    void setRefuseWriteBlock(int n);  // the nth "W" line (from 1) gets "WF:0"
    void setSilentFlash(bool on);      // "E" and "W" unanswered
    // From holdWrites() on, "W" lines are taken as usual but their answers
    // are kept back: a writer waiting for one stays in Writing for as long
    // as the test needs it there. releaseWrites() ends the hold and hands
    // over the answers the unit owes, in order, for the test to send
    // (KavriSim::sendLine) or to drop.
    void holdWrites();
    QList<QByteArray> releaseWrites();

    // ---- what it received ----
    QList<QByteArray> backpackImages() const; // program data, one per image written
    QList<QByteArray> backpackErases() const;
    QByteArray batteryImage() const;
    int repeatedWriteLines() const;
    QList<QByteArray> rebootsSeen() const;     // "Q1"/"Q3" in order
    QByteArray targetImage(quint8 node) const;
    int framesFromTool() const;
    int framesToTool() const; // "t" lines the bus sent back

private:
    void setUnit(const QByteArray &name, Reported r);
    QList<QByteArray> page(const QByteArray &name) const;
    QByteArray versionText() const;
    void canFrame(const QByteArray &line, QList<QByteArray> &out);
    struct Known {
        quint16 version = 0;
        quint32 address = 0;
    };
    // Caller holds m_mutex.
    bool lookUp(const QByteArray &program, Known *known);
    void backpackRebooted();
    void targetFlashed(quint8 node, const QByteArray &program);

    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    qint64 m_deafUntil = -1;
    int m_silenceMs = 400;
    bool m_bl2 = false;
    quint16 m_appVersion = 0x0105;
    quint16 m_bl2Version = 0x0200;
    int m_bl2Second = 1;
    quint32 m_identity = 0;
    quint32 m_serial = KavriSim::DefaultSerial;
    QMap<QByteArray, Reported> m_units;
    std::map<quint8, std::unique_ptr<SimFirmwareTarget>> m_targets;

    bool m_refuseErase = false;
    int m_refuseWrite = 0;
    bool m_silentFlash = false;
    bool m_holdWrites = false;
    QList<QByteArray> m_owedAnswers;
    int m_writeLines = 0;
    bool m_blockAnnounced = false;
    bool m_freshErase = false;
    int m_lastBlock = -1;
    int m_repeats = 0;
    QList<QByteArray> m_images;
    QList<QByteArray> m_erases;
    QByteArray m_battery;
    QList<QByteArray> m_reboots;
    int m_frames = 0;
    int m_answers = 0;
    QMap<QByteArray, Known> m_known;
    QString m_packageFolder;
    int m_imagesSeen = 0;            // backpack images already taken into account
    std::map<quint8, int> m_flashed; // per node: completed downloads already taken into account
};
