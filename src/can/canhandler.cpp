#include "can/canhandler.h"

#include "can/canmessagecodec.h"
#include "can/handlerbt.h"
#include "can/handlerdaxo.h"
#include "can/handlerlawicel.h"
#include "core/datetime2000.h"

#include <QSettings>

namespace {
const QString KeyPortName = QStringLiteral("canPortName");
const QString KeyPortType = QStringLiteral("canPortType");

// One presence tick: held at PresenceHold while the unit is seen; once it is
// gone the count runs down, and at 0 the cache is marked unread.
template <class Read, class Clear>
void presenceTick(bool present, bool busy, uint8_t parsed, int &count, Read read, Clear clear)
{
    if (present) {
        count = CanHandler::PresenceHold;
        if (!busy && !parsed)
            read();
    } else if (parsed) {
        if (count > 0)
            --count;
        else
            clear();
    }
}
} // namespace

QDataStream &operator<<(QDataStream &s, const CanPortSettings &p)
{
    return s << p.m_port_name << p.m_port_type;
}

QDataStream &operator>>(QDataStream &s, CanPortSettings &p)
{
    return s >> p.m_port_name >> p.m_port_type;
}

CanHandler::CanHandler(QObject *parent) : HandlerCan(parent)
{
    QCanMsg::registerMetaType();
    connect(&m_firmware, &CanFirmwaredownload::sigCanMsg, this, &CanHandler::sendFirmwareWriteCanMsg);
    connect(&m_firmware, &CanFirmwaredownload::sigDownloadStatus, this, &CanHandler::handleDownloadStatus);
    connect(&m_ping_timer, &QTimer::timeout, this, &CanHandler::handlePingTimeout);
    m_ping_timer.start(PingIntervalMs);
    loadSettings();
}

CanHandler::~CanHandler()
{
    saveSettings();
    m_ping_timer.stop();
    // The adapters go with the handler: a deferred deletion would never run.
    // Their closing words would only reach a handler that is going away.
    for (QObject *adapter : {static_cast<QObject *>(m_daxo), static_cast<QObject *>(m_bt),
                             static_cast<QObject *>(m_lawicel)})
        if (adapter)
            adapter->disconnect(this);
    delete m_daxo;
    delete m_bt;
    delete m_lawicel;
    m_daxo = nullptr;
    m_bt = nullptr;
    m_lawicel = nullptr;
}

void CanHandler::loadSettings()
{
    QSettings settings;
    m_port_settings.m_port_name = settings.value(KeyPortName, m_port_settings.m_port_name).toString();
    const int type = settings.value(KeyPortType, QStringLiteral("0")).toInt();
    if (type >= 0 && type <= 1)
        m_port_settings.m_port_type = qint8(type);
}

void CanHandler::saveSettings() const
{
    QSettings settings;
    settings.setValue(KeyPortName, m_port_settings.m_port_name);
    settings.setValue(KeyPortType, QString::number(m_port_settings.m_port_type));
}

void CanHandler::setPort(const CanPortSettings &settings)
{
    m_port_settings.m_port_name = settings.m_port_name;
    m_port_settings.m_port_type = settings.m_port_type;
    saveSettings();
}

bool CanHandler::setPort(const QString &name, int type)
{
    if (type < 0 || type > 1)
        return false;
    m_port_settings.m_port_name = name;
    m_port_settings.m_port_type = qint8(type);
    saveSettings();
    return true;
}

// ---- port ----

void CanHandler::openPort()
{
    const QString name = m_port_settings.m_port_name.trimmed();
    if (m_port_settings.m_port_name.isEmpty() || !noAdapter())
        return;
    m_reg_kavri.invalidate();
    if (m_port_settings.m_port_type == CanPortSettings::Lawicel) {
        m_lawicel = new HandlerLawicel(name, this);
        connect(m_lawicel, &CanSerialAdapter::onMessageReceivedCan, this, &CanHandler::onMessageReceivedCan);
        connect(m_lawicel, &CanSerialAdapter::onMessageReceivedText, this, &CanHandler::onMessageReceivedText);
        connect(m_lawicel, &CanSerialAdapter::sigPortStatusText, this, &CanHandler::portStatusText);
    } else {
        m_daxo = new HandlerDaxo(name, this);
        connect(m_daxo, &CanSerialAdapter::onMessageReceivedCan, this, &CanHandler::onMessageReceivedCan);
        connect(m_daxo, &CanSerialAdapter::onMessageReceivedText, this, &CanHandler::onMessageReceivedText);
        connect(m_daxo, &CanSerialAdapter::sigPortStatusText, this, &CanHandler::portStatusText);
    }
}

void CanHandler::closePort()
{
    if (m_daxo)
        m_daxo->deleteLater();
    if (m_bt)
        m_bt->deleteLater();
    if (m_lawicel)
        m_lawicel->deleteLater();
    m_daxo = nullptr;
    m_bt = nullptr;
    m_lawicel = nullptr;
}

bool CanHandler::isOpen() const
{
    if (m_daxo)
        return m_daxo->isOpen();
    if (m_bt)
        return m_bt->isOpen();
    if (m_lawicel)
        return m_lawicel->isOpen();
    return false;
}

bool CanHandler::noAdapter() const
{
    return !m_daxo && !m_bt && !m_lawicel;
}

// ---- sending ----

void CanHandler::transmit(const QCanMsg &in)
{
    QCanMsg msg(in);
    msg.id = (msg.id & ~0xFFu) | UnitTA::Tool;
    if (m_daxo)
        m_daxo->onMessageTransmitCan(msg);
    if (m_bt)
        m_bt->onMessageTransmitCan(msg);
    if (m_lawicel)
        m_lawicel->onMessageTransmitCan(msg);
}

void CanHandler::onMessageTransmitCan(QCanMsg msg)
{
    transmit(msg);
}

void CanHandler::onMessageTransmitCan(can_msg_t msg)
{
    transmit(QCanMsg(msg));
}

int CanHandler::send_frame(const can_msg_t *frame, int flag)
{
    Q_UNUSED(flag)
    if (frame)
        transmit(QCanMsg(*frame));
    return 1;
}

void CanHandler::onMessageTransmitText(QByteArray msg)
{
    if (m_daxo)
        m_daxo->onMessageTransmitText(msg);
    if (m_bt)
        m_bt->onMessageTransmitText(msg);
    if (m_lawicel)
        m_lawicel->onMessageTransmitText(msg);
}

void CanHandler::sendFirmwareWriteCanMsg(QCanMsg msg)
{
    transmit(msg);
}

void CanHandler::msg_send_dummy()
{
    QCanMsg msg;
    msg.id = make_id(CanId::ClassApplication, CanId::Priority3, 0xFFF);
    transmit(msg);
}

void CanHandler::sendSystemMode(uint8_t mode)
{
    capp_00E_t rec{};
    rec.f0 = mode;
    can_msg_t frame;
    capp_pack_00E(&rec, &frame);
    transmit(QCanMsg(frame));
}

void CanHandler::msg_send_systemmode_boot()
{
    sendSystemMode(0);
}

void CanHandler::msg_send_systemmode_redy_to_dive()
{
    sendSystemMode(3);
}

void CanHandler::msg_send_start_kavri(int cmd)
{
    capp_01F_t rec{};
    rec.f0 = uint8_t(cmd);
    can_msg_t frame;
    capp_pack_01F(&rec, &frame);
    transmit(QCanMsg(frame));
}

void CanHandler::msg_set_rtc()
{
    capp_023_t rec{};
    rec.f0 = DateTime2000::nowSeconds();
    can_msg_t frame;
    capp_pack_023(&rec, &frame);
    transmit(QCanMsg(frame));
}

// ---- receiving ----

void CanHandler::onMessageReceivedCan(QCanMsg msg)
{
    if (((msg.id >> 20) & 0xF) == 2 && run_held()) {
        // The link is lent out. During a firmware download the transport
        // frames are the engine's; any other borrower (the log-file service
        // of the dive-log download) talks through the transport.
        if (firmwareDownloadRunning()) {
            m_firmware.recCanMsg(msg);
        } else {
            can_msg_t frame = msg.toCanMsg();
            mfm_tx_flow_control(&frame);
            mfm_rec_frame(&frame);
        }
        return;
    }
    handleFrame(msg);
}

void CanHandler::onMessageReceivedText(QByteArray msg)
{
    Q_UNUSED(msg)
}

void CanHandler::portStatusText(QString str)
{
    emit sigPortStatusText(str);
}

// ---- firmware ----

void CanHandler::writeFirmware(qbbchunks fw, ushort unit_TA)
{
    m_firmware.writeFirmware(fw, unit_TA);
}

int CanHandler::firmwareDownloadState() const
{
    return m_firmware.state();
}

bool CanHandler::firmwareDownloadRunning() const
{
    const int s = m_firmware.state();
    return s >= CanFirmwaredownload::Announce && s <= CanFirmwaredownload::Finish;
}

void CanHandler::handleDownloadStatus(QString str, int progress)
{
    emit sigDownloadStatus(str, progress);
}

// ---- presence ----

void CanHandler::handlePingTimeout()
{
    if (isOpen()) {
        if (run_held())
            return;
        if (!isKavriPresent() && !isZvk2Present() && !m_daxo) {
            // Without the DAXO adapter nothing else wakes the units up.
            msg_send_dummy();
            msg_send_systemmode_boot();
        }
        ask_for_snib_register_list_all();
        ask_for_q44pmic_register_list();
        ask_for_q44main_register_list();
        ask_for_kavri_register_list();
        ask_for_zvk2_register_list();
        return;
    }
    ask_for_kavri_register_list_clear();
    ask_for_zvk2_register_list_clear();
    ask_for_q44pmic_register_list_clear();
    ask_for_q44main_register_list_clear();
    ask_for_snib_register_list_all_clear();
}

void CanHandler::ask_for_kavri_register_list()
{
    presenceTick(isKavriPresent(), run_busy(), m_reg_kavri.m_parsed, m_kavri_count,
                 [this] { readRegisterKavri(false); }, [this] { clearRegisterKavri(); });
}

void CanHandler::ask_for_zvk2_register_list()
{
    presenceTick(isZvk2Present(), run_busy(), m_reg_zvk2.m_parsed, m_zvk2_count,
                 [this] { readRegisterZVK2(false); }, [this] { clearRegisterZVK2(); });
}

void CanHandler::ask_for_q44pmic_register_list()
{
    presenceTick(isQ44PmicPresent(0), run_busy(), m_reg_q44pmic.m_parsed, m_q44pmic_count,
                 [this] { readRegisterQ44Pmic(false); }, [this] { clearRegisterQ44Pmic(); });
}

void CanHandler::ask_for_q44main_register_list()
{
    presenceTick(isQ44MainPresent(0), run_busy(), m_reg_q44main.m_parsed, m_q44main_count,
                 [this] { readRegisterQ44Main(); }, [this] { clearRegisterQ44Main(); });
}

void CanHandler::ask_for_snib_register_list(int idx)
{
    if (idx < 0 || idx >= SnibCount)
        return;
    presenceTick(isSnibPresent(unsigned(idx)), run_busy(), m_reg_snib[idx].m_parsed, m_snib_count[idx],
                 [this, idx] { readRegisterSnib(idx); }, [this, idx] { clearRegisterSnib(idx); });
}

void CanHandler::ask_for_snib_register_list_all()
{
    for (int i = 0; i < SnibCount; ++i)
        ask_for_snib_register_list(i);
}

void CanHandler::ask_for_kavri_register_list_clear()
{
    if (m_kavri_count != 0) {
        m_kavri_count = 0;
        clearRegisterKavri();
    }
}

void CanHandler::ask_for_zvk2_register_list_clear()
{
    if (m_zvk2_count != 0) {
        m_zvk2_count = 0;
        clearRegisterZVK2();
    }
}

void CanHandler::ask_for_q44pmic_register_list_clear()
{
    if (m_q44pmic_count != 0) {
        m_q44pmic_count = 0;
        clearRegisterQ44Pmic();
    }
}

void CanHandler::ask_for_q44main_register_list_clear()
{
    if (m_q44main_count != 0) {
        m_q44main_count = 0;
        clearRegisterQ44Main();
    }
}

void CanHandler::ask_for_snib_register_list_all_clear()
{
    for (int i = 0; i < SnibCount; ++i) {
        if (m_snib_count[i] != 0) {
            m_snib_count[i] = 0;
            clearRegisterSnib(i);
        }
    }
}
