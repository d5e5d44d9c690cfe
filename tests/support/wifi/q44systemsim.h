#pragma once
// A whole Q44 system for update runs: the two boards on a simulated CAN bus
// behind a pty adapter (power board 0x2B with a firmware target, main board
// 0x2C) and the unit's web server on loopback, linked as the real unit links
// them:
//   - a completed flash of the power board makes its message 28 report
//     flashVersion;
//   - an image uploaded over Wi-Fi is what the system page reports from then on
//     (name, tag and build time taken from the image's file name);
//   - "reboot" silences the main board for rebootSilenceMs, then brings it back.
#include "support/can/simbus.h"
#include "support/serial/ptypair.h"
#include "support/wifi/q44httpsim.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class CanHandler;

namespace testsupport {

class Q44SystemSim : public QObject
{
    Q_OBJECT
public:
    static constexpr quint8 PmicNode = 0x2B;
    static constexpr quint8 MainNode = 0x2C;
    // Identity word of the power board: node, processor 0x0F (the processor
    // of the forced "Q44" kind), board 0x0042.
    static constexpr quint32 PmicIdentity = 0x2B0F0042;

    explicit Q44SystemSim(QObject *parent = nullptr);
    ~Q44SystemSim() override;

    // Starts the pty pair in dir, the bus and the web server.
    bool start(const QString &dir);
    // What the unit holds when run by hand and in the walk: the boards'
    // registers, the power board at stock firmware (tests/support/can/simstock.h)
    // knowing the stock package's images (and those of the packages in
    // packageFolder, when given), and the stock dive logs on the web server.
    // Before start(); false with the reason when the logs could not be written.
    bool loadStock(const QString &packageFolder = QString(), QString *error = nullptr);
    quint32 webSerial() const { return m_webSerial; }
    QString adapterPath() const;
    QString address() const { return http.address(); }

    void setPmicVersion(quint16 version);
    quint16 pmicVersion();
    // The serial the main board sends on CAN and the one its web page shows.
    void setSerials(quint32 canSerial, quint32 webSerial);
    // What the system page reports as the running system.
    void setSystem(const QString &name, const QString &tag, const QDateTime &build);
    static QByteArray systemPage(quint32 serial, const QString &name, const QString &tag, const QDateTime &build);

    // Switches.
    quint16 flashVersion = 0;    // version after a completed flash; 0 keeps the old one
    int rebootSilenceMs = 8000;  // longer than the tool's 6 s message validity
    bool ignoreReboot = false;
    // The main board comes back from a reboot after an image upload reporting
    // the image's version (v1.4.0 as 0x0140) on CAN; off keeps its word.
    bool mainTakesImageVersion = false;
    void setPmicRefusesFlash(bool refuse);

    int completedFlashes() const { return m_flashes; }
    int reboots() const { return m_reboots; }

    SimBus bus;
    Q44HttpSim http;

private:
    void afterToolFrame();
    void onUploaded(const QString &field, const QString &fileName);
    void onCommand(const QString &command);
    void refreshPage();

    std::unique_ptr<PtyPair> m_pty;
    int m_seenFinish = 0;
    int m_flashes = 0;
    int m_reboots = 0;
    quint32 m_webSerial = 1234;
    QString m_name;
    QString m_tag;
    QDateTime m_build;
    quint16 m_uploadedVersion = 0; // of the last image uploaded, until the reboot
};

// Files for update runs. The power-board package is written by the
// independent fixture writer: one FWG2 image for the power board (identity
// 0x2B0F0042, at 0x08004000) holding image and version.
bool writePmicPackage(const QString &path, quint16 version, const QByteArray &image, QString *error = nullptr);
bool writeFile(const QString &path, const QByteArray &bytes);

// The owner's part of a power-board update done the plainest way: every image
// of the package for node goes through the CAN object's engine while the
// register task is held. True when each was taken.
bool flashPackage(CanHandler &can, const QString &package, quint8 node, int timeoutMs);

} // namespace testsupport
