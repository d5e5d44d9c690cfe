#pragma once
#include "can/firmware/canfirmwaredownload.h"
#include "can/handlercan.h"
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"

#include <QByteArray>
#include <QDataStream>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

class CanSerialAdapter;
class HandlerDaxo;
class HandlerLawicel;
class HandlerBt;

// The CAN adapter the user chose: the serial port and which driver speaks on it.
struct CanPortSettings
{
    enum Type : qint8 { Daxo = 0, Lawicel = 1 };

    QString m_port_name = QStringLiteral("COM1");
    qint8 m_port_type = Daxo;
};

QDataStream &operator<<(QDataStream &s, const CanPortSettings &p);
QDataStream &operator>>(QDataStream &s, CanPortSettings &p);

// The one CAN object: the adapter, the transmit path with the own node, the
// routing of received frames, the firmware download engine and the presence
// ping that keeps the register caches of the units on the bus filled.
class CanHandler : public HandlerCan
{
    Q_OBJECT
public:
    static constexpr int PingIntervalMs = 500;
    static constexpr int PresenceHold = 5;
    static constexpr int SnibCount = 8;

    explicit CanHandler(QObject *parent = nullptr);
    ~CanHandler() override;

    int send_frame(const can_msg_t *frame, int flag) override;

    bool isOpen() const;
    bool noAdapter() const;
    void setPort(const CanPortSettings &settings);
    bool setPort(const QString &name, int type);
    int firmwareDownloadState() const;
    // A download is under way (states 1-13), so held transport frames are its.
    bool firmwareDownloadRunning() const;

    HandlerDaxo *daxoAdapter() const { return m_daxo; }
    HandlerLawicel *lawicelAdapter() const { return m_lawicel; }
    HandlerBt *btAdapter() const { return m_bt; }
    CanFirmwaredownload &firmwareEngine() { return m_firmware; }
    QTimer &pingTimer() { return m_ping_timer; }

    int kavriCount() const { return m_kavri_count; }
    int zvk2Count() const { return m_zvk2_count; }
    int q44PmicCount() const { return m_q44pmic_count; }
    int q44MainCount() const { return m_q44main_count; }
    int snibCount(int idx) const { return idx >= 0 && idx < SnibCount ? m_snib_count[idx] : 0; }

    // Read directly by the port dialog to preset it.
    CanPortSettings m_port_settings;

signals:
    void sigPortStatusText(QString str);
    void sigDownloadStatus(QString str, int progress);

public slots:
    void openPort();
    void closePort();

    void onMessageTransmitCan(QCanMsg msg);
    void onMessageTransmitCan(can_msg_t msg);
    void onMessageTransmitText(QByteArray msg);
    void sendFirmwareWriteCanMsg(QCanMsg msg);

    void msg_send_dummy();
    void msg_send_systemmode_boot();
    void msg_send_systemmode_redy_to_dive();
    void msg_send_start_kavri(int cmd);
    void msg_set_rtc();

    void onMessageReceivedCan(QCanMsg msg);
    void onMessageReceivedText(QByteArray msg);
    void portStatusText(QString str);

    void writeFirmware(qbbchunks fw, ushort unit_TA);
    void abortFirmware();
    void handleDownloadStatus(QString str, int progress);

    void handlePingTimeout();
    void ask_for_kavri_register_list();
    void ask_for_zvk2_register_list();
    void ask_for_q44pmic_register_list();
    void ask_for_q44main_register_list();
    void ask_for_snib_register_list(int idx);
    void ask_for_snib_register_list_all();
    void ask_for_kavri_register_list_clear();
    void ask_for_zvk2_register_list_clear();
    void ask_for_q44pmic_register_list_clear();
    void ask_for_q44main_register_list_clear();
    void ask_for_snib_register_list_all_clear();

private:
    QVector<CanSerialAdapter *> adapters() const;
    void loadSettings();
    void saveSettings() const;
    void transmit(const QCanMsg &msg);
    void sendSystemMode(uint8_t mode);

    HandlerDaxo *m_daxo = nullptr;
    HandlerBt *m_bt = nullptr;
    HandlerLawicel *m_lawicel = nullptr;
    CanFirmwaredownload m_firmware;
    QTimer m_ping_timer;
    int m_kavri_count = 0;
    int m_zvk2_count = 0;
    int m_q44pmic_count = 0;
    int m_q44main_count = 0;
    int m_snib_count[SnibCount] = {};
};
