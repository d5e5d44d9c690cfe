#include "btfirmwaretestlink.h"

#include "can/adapters/canlinecodec.h"

BtFirmwareTestLink::BtFirmwareTestLink(const BtFirmwareTestTimings &t)
    : port(t.port), task(t.task), zvk(nullptr, t.zvk), can(nullptr, t.can), battery(nullptr, t.battery)
{
    connect(&port, &TSerialPort::sigRecEvent, this, &BtFirmwareTestLink::onLine);
    connect(&port, &TSerialPort::sigPortStatusChanged, this, [this](int s) {
        if (s >= 4 && s <= 6) {
            task.stopPolling();
            parser.clear();
            m_started = false;
        }
    });
    connect(&task, &BtInfoTask::writeData, this, [this](const QByteArray &b) { port.writeToPortQueue(b); });
    connect(&zvk, &bt_zvk_firmwaredownload::sigBtCmd, this, [this](const QByteArray &b) { port.writeToPortQueue(b); });
    connect(&battery, &BtBatteryFirmwaredownload::sigBtCmd, this,
            [this](const QByteArray &b) { port.writeToPortQueue(b); });
    connect(&can, &BtCanFirmwaredownload::sigCanMsg, this,
            [this](const QCanMsg &m) { port.writeToPortQueue(CanLineCodec().canFrameToLine(m)); });
    connect(&zvk, &bt_zvk_firmwaredownload::sigDownloadStatus, this, &BtFirmwareTestLink::sigDownloadStatus);
    // As the link does: a backpack block's answer is taken on the port thread.
    port.setLineHandler([this](const QByteArray &line) {
        return zvk.answerOnOtherThread(line, [this](const QByteArray &b) { port.writeToPortQueue(b); });
    });
    connect(&battery, &BtBatteryFirmwaredownload::sigDownloadStatus, this, &BtFirmwareTestLink::sigDownloadStatus);
    connect(&can, &BtCanFirmwaredownload::sigDownloadStatus, this, &BtFirmwareTestLink::sigDownloadStatus);
}

BtFirmwareTestLink::~BtFirmwareTestLink()
{
    task.stopPolling();
    task.wait();
    port.requestStop();
    port.wait();
}

void BtFirmwareTestLink::onLine(QByteArray line)
{
    // As the link does: what the writers send in answer goes out as one block.
    port.beginBatch();
    const CanLineCodec codec;
    for (const QByteArray &raw : line.replace(';', '\n').split('\n')) {
        const QByteArray part = raw.trimmed();
        if (!m_started && pollOnFirstLine) {
            m_started = true;
            task.startPolling();
        }
        if (part.startsWith('t')) {
            can.recCanMsg(codec.canFrameFromLine(part));
            task.setSlowModePing();
            continue;
        }
        zvk.recBtString(part);
        battery.recBtString(part);
        parser.handleWriteData(part);
        task.readData(part);
    }
    port.endBatch();
}
