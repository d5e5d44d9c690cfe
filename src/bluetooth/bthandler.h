#pragma once
#include "bluetooth/btbatteryfirmwaredownload.h"
#include "bluetooth/btcanfirmwaredownload.h"
#include "bluetooth/btinfo.h"
#include "bluetooth/btinfoparser.h"
#include "bluetooth/btinfotask.h"
#include "bluetooth/btredboxparser.h"
#include "bluetooth/btzvkfirmwaredownload.h"
#include "bluetooth/tserialport.h"
#include "bluetooth/unitsettingsrecord.h"
#include "core/qcanmsg.h"
#include "core/valuerecords.h"
#include "formats/chunkfile.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

// Intervals of the two worker threads; the defaults are the link's real ones.
struct BtHandlerTimings {
    TSerialPortTimings port;
    BtInfoTaskTimings task;
    int firmwareBusyMs = 10000; // the link counts as busy this long after a firmware line
};

// The one Bluetooth link to a Kavri unit. It owns everything that speaks the
// unit's text protocol, hands every received line to each of them in a fixed
// order, and sends the few commands that need no state machine of their own.
// Lives in the GUI thread; the port thread and the polling task reach it
// through queued signals, but for the lines of a log and the answers to a
// backpack firmware's blocks, which the port thread hands the redbox parser
// and the backpack writer itself.
class BtHandler : public QObject
{
    Q_OBJECT
public:
    // Longest I2C payload; with header and CRC the message fits 44 bytes.
    static constexpr int MaxI2cData = 40;
    // Frame that sets the unit clock: seconds since 2000, little-endian.
    static constexpr quint32 RtcFrameId = 0x0C4023F0u;

    explicit BtHandler(const BtHandlerTimings &timings = BtHandlerTimings(), QObject *parent = nullptr);
    ~BtHandler() override;

    bool isConnected() const;
    bool isOffline() const;
    void reconnectPort();
    void getBtInfo(BtInfo &out);
    void clearBtInfo();
    bool gasChangeLocked() const;
    bool isUserListValid() const;
    void getUserSettings(UnitSettingsRecord &out);
    void setUserSettings(UnitSettingsRecord record);
    m_uint getServiceDate();
    void setSlowModePing();
    bool isFirmwareBusy();
    int zvkFirmwareState() const;
    int canFirmwareState() const;
    int batteryFirmwareState() const;
    void setRedboxFolder(const QString &folder);
    QString getRedboxFolder() const;

    // Declared in the order they are built; destroyed the other way round, so
    // the polling task stops before the port thread.
    TSerialPort m_port;
    BtInfoTask m_infoTask;
    BtInfoParser m_infoParser;
    BtRedboxParser m_redboxParser;
    bt_zvk_firmwaredownload m_zvkFirmware;
    BtCanFirmwaredownload m_canFirmware;
    BtBatteryFirmwaredownload m_batteryFirmware;

    // Read and written directly by the main window (settings key "bt_port").
    QString m_portName = QStringLiteral("COM1");

signals:
    void sigDownloadStatus(QString str, int progress);
    // A settings record handed to setUserSettings was lost with the link or
    // a restart of the polling before the unit was read back. sent: lines of
    // it had gone out, so whether the unit kept them is not known; otherwise
    // nothing of it was written.
    void sigUserSettingsLost(bool sent);
    // The unit read the record back after its store: text says whether it
    // holds the values written or refused them.
    void sigUserSettingsResult(QString text);

public slots:
    void openPort();
    void closePort();
    void sendWriteCanMsg(QCanMsg msg);
    void sendWriteEvent(QByteArray event);
    void sendFirmwareWriteCanMsg(QCanMsg msg);
    void sendFirmwareWriteEvent(QByteArray event);
    void setRtcClock();
    void rebootSystem();
    void rebootToBL2();
    void sendClearTissue();
    void sendClearServiceDate();
    void writeFirmwareZVK(qbbchunks fw);
    void writeFirmwareCAN(qbbchunks fw, ushort unit_TA);
    void writeFirmwareBattery(qbbchunks fw);
    // False, and nothing sent, for a len above MaxI2cData or missing data.
    bool sendI2C_msg(uchar address, uchar cmd, quint8 *data, int len);
    void handlePortStatusChanged(int portStatus);
    void handleRecEvent(QByteArray event_in);
    void handlePortStatusText(QString str);
    void handleDownloadStatus(QString str, int progress);
    void handleFirmwareTimeout();

    // What the user is told of a lost settings write (sigUserSettingsLost):
    // the box's text and the status-bar line.
    static QString lostWriteText(bool sent);
    static QString lostWriteStatus(bool sent);

    // The unit clock frame for a given time; setRtcClock sends it for now.
    static QCanMsg rtcFrame(quint32 secondsSince2000);
    // The I2C line ("I" + hex + "\n"), empty when refused.
    static QByteArray i2cLine(uchar address, uchar cmd, const quint8 *data, int len);

    // How many deliveries brought the redbox parser's statuses from the port
    // thread to this one; each carries every status that waited.
    quint64 redboxStatusBatches() const;

private slots:
    void checkSettingsWrite();

private:
    void sendRedboxLine(const QByteArray &line);
    void markFirmwareBusy();
    void reportLostWrite(bool sent);
    void relayRedboxStatus(const QString &text, int progress);
    void flushRedboxStatus();

    const int m_firmwareBusyMs;
    bool m_taskStarted = false;
    QMutex m_mutex; // the firmware-busy mark and its watchdog
    QTimer m_firmwareWatchdog;
    bool m_firmwareBusy = false;
    // A record handed over and not yet known to be written or lost.
    bool m_writeWatched = false;

    // The redbox parser's statuses from the port thread, waiting for the
    // next delivery to this thread.
    mutable QMutex m_statusMutex;
    QList<QPair<QString, int>> m_pendingStatus;
    bool m_statusFlushPending = false;
    quint64 m_statusBatches = 0;
};
