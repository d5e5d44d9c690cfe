#pragma once
// The pieces of the Bluetooth link a firmware update uses, wired as the link
// object wires them: the real port thread, status parser, polling task and
// the three writers on a pseudo-terminal. Received lines are split at ';';
// "t" lines are CAN frames for the tunnelled writer, every other line goes
// to the backpack and battery writers, the parser and the polling task; the
// writers' lines and frames go into the port's write queue.
#include "bluetooth/btbatteryfirmwaredownload.h"
#include "bluetooth/btcanfirmwaredownload.h"
#include "bluetooth/btfirmwarelink.h"
#include "bluetooth/btinfoparser.h"
#include "bluetooth/btinfotask.h"
#include "bluetooth/btzvkfirmwaredownload.h"
#include "bluetooth/tserialport.h"

#include <QObject>

struct BtFirmwareTestTimings {
    TSerialPortTimings port;
    BtInfoTaskTimings task;
    BtZvkFirmwareTimings zvk;
    BtBatteryFirmwareTimings battery;
    BtCanFirmwareTimings can;
};

class BtFirmwareTestLink : public QObject, public BtFirmwareLink
{
    Q_OBJECT
public:
    explicit BtFirmwareTestLink(const BtFirmwareTestTimings &timings = BtFirmwareTestTimings());
    ~BtFirmwareTestLink() override;

    void open(const QString &path) { port.setPort(path); }
    bool started() const { return m_started; }
    // The polling task starts with the first received line unless this is off.
    bool pollOnFirstLine = true;

    void getBtInfo(BtInfo &out) override { parser.getBtInfo(out); }
    void clearBtInfo() override { parser.clear(); }
    bool isUserListValid() override { return task.isUserListValid(); }
    void sendWriteEvent(const QByteArray &line) override { port.writeToPortQueue(line); }
    void reconnectPort() override { port.requestReconnect(); }
    void writeFirmwareZVK(const qbbchunks &fw) override { zvk.writeFirmwareBtCmd(fw); }
    void writeFirmwareCAN(const qbbchunks &fw, ushort ta) override { can.writeFirmware(fw, ta); }
    void writeFirmwareBattery(const qbbchunks &fw) override { battery.writeFirmware(fw); }
    int zvkFirmwareState() override { return zvk.state(); }
    int canFirmwareState() override { return can.state(); }
    int batteryFirmwareState() override { return battery.state(); }

    TSerialPort port;
    BtInfoTask task;
    BtInfoParser parser;
    bt_zvk_firmwaredownload zvk;
    BtCanFirmwaredownload can;
    BtBatteryFirmwaredownload battery;

signals:
    void sigDownloadStatus(QString str, int progress);

private:
    void onLine(QByteArray line);

    bool m_started = false;
};
