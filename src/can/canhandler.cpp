#include "can/canhandler.h"

#include "can/messages/canmessagecodec.h"
#include "can/adapters/handlerbt.h"
#include "can/adapters/handlerdaxo.h"
#include "can/adapters/handlerlawicel.h"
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

// With the port closed a unit still counted is marked unread once.
template <class Clear>
void presenceDrop(int &count, Clear clear)
{
    if (count != 0) {
        count = 0;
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
    for (CanSerialAdapter *a : adapters()) {
        a->disconnect(this);
        delete a;
    }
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
    CanSerialAdapter *adapter = nullptr;
    if (m_port_settings.m_port_type == CanPortSettings::Lawicel)
        adapter = m_lawicel = new HandlerLawicel(name, this);
    else
        adapter = m_daxo = new HandlerDaxo(name, this);
    connect(adapter, &CanSerialAdapter::onMessageReceivedCan, this, &CanHandler::onMessageReceivedCan);
    connect(adapter, &CanSerialAdapter::onMessageReceivedText, this, &CanHandler::onMessageReceivedText);
    connect(adapter, &CanSerialAdapter::sigPortStatusText, this, &CanHandler::portStatusText);
}

void CanHandler::closePort()
{
    for (CanSerialAdapter *a : adapters())
        a->deleteLater();
    m_daxo = nullptr;
    m_bt = nullptr;
    m_lawicel = nullptr;
}

QVector<CanSerialAdapter *> CanHandler::adapters() const
{
    // Every send goes to every adapter in this order.
    QVector<CanSerialAdapter *> out;
    for (CanSerialAdapter *a : {static_cast<CanSerialAdapter *>(m_daxo), static_cast<CanSerialAdapter *>(m_bt),
                                static_cast<CanSerialAdapter *>(m_lawicel)})
        if (a)
            out.append(a);
    return out;
}

bool CanHandler::isOpen() const
{
    // The first adapter there is speaks for the link.
    const QVector<CanSerialAdapter *> list = adapters();
    return !list.isEmpty() && list.first()->isOpen();
}

bool CanHandler::noAdapter() const
{
    return adapters().isEmpty();
}

// ---- sending ----

void CanHandler::transmit(const QCanMsg &in)
{
    QCanMsg msg(in);
    msg.id = CanId::withNode(msg.id, UnitTA::Tool);
    for (CanSerialAdapter *a : adapters())
        a->onMessageTransmitCan(msg);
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
    for (CanSerialAdapter *a : adapters())
        a->onMessageTransmitText(msg);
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
    if (CanId::isTransport(msg.id) && run_held()) {
        // The link is lent out. During a firmware download the transport
        // frames are the engine's; any other borrower (the log-file service
        // of the dive-log download) talks through the transport.
        if (firmwareDownloadRunning()) {
            m_firmware.recCanMsg(msg);
        } else {
            mfm_handleFrame(msg.toCanMsg());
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

void CanHandler::abortFirmware()
{
    m_firmware.abort();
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
    presenceDrop(m_kavri_count, [this] { clearRegisterKavri(); });
}

void CanHandler::ask_for_zvk2_register_list_clear()
{
    presenceDrop(m_zvk2_count, [this] { clearRegisterZVK2(); });
}

void CanHandler::ask_for_q44pmic_register_list_clear()
{
    presenceDrop(m_q44pmic_count, [this] { clearRegisterQ44Pmic(); });
}

void CanHandler::ask_for_q44main_register_list_clear()
{
    presenceDrop(m_q44main_count, [this] { clearRegisterQ44Main(); });
}

void CanHandler::ask_for_snib_register_list_all_clear()
{
    for (int i = 0; i < SnibCount; ++i)
        presenceDrop(m_snib_count[i], [this, i] { clearRegisterSnib(i); });
}
