// The three Bluetooth firmware writers on whatever the unit answers, mixed
// with their timers firing: none reads beyond its image, and the progress
// each reports stays within 0..100 (-1 for a time-out).
//
// Input: records split at '\n'. The first byte of the input picks the image
// (with or without erase data, its length); each record's first byte picks
// what happens: 0 a line from the unit (the rest of the record), 1..3 a timer
// of the writer, 4 a CAN frame from the target (service in the next two
// bytes, then up to 8 data bytes), 5 a CAN frame with any identifier.
#include "bluetooth/btbatteryfirmwaredownload.h"
#include "bluetooth/btcanfirmwaredownload.h"
#include "bluetooth/btzvkfirmwaredownload.h"
#include "can/canid.h"
#include "fuzzsupport.h"

#include <QCoreApplication>

#include <cstring>

namespace {

qbbchunks image(quint8 shape, quint16 ta)
{
    FirmwareImage img;
    img.m_unit_TA = ta;
    img.m_unit_slave_TA = (shape & 0x80) ? 18 : 0;
    img.m_fw_version = 0x0105;
    img.m_flash_address = 0x08004000;
    const int length = 1 + (shape & 0x3F) * 23;
    img.m_firmware_image = QByteArray(length, '\x5a');
    if (shape & 0x40)
        img.m_erase_image = QByteArray(8 + (shape & 7), '\x01');
    img.m_flash_size = quint32(length);
    return img.toChunk();
}

QCanMsg frame(quint32 id, const QByteArray &bytes)
{
    QCanMsg m;
    m.id = id;
    std::memcpy(m.data, bytes.constData(), size_t(qMin(8, int(bytes.size()))));
    return m;
}

struct Progress
{
    int bad = 0;
    void operator()(const QString &, int p)
    {
        if (p < -1 || p > 100)
            ++bad;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The writers own timers; they need an application, though none ever fires here.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 shape = data[0];
    const QList<QByteArray> records = fuzz::bytes(data + 1, size - 1).split('\n');

    Progress zvkProgress, batteryProgress, canProgress;
    const BtZvkFirmwareTimings zvkTimings;
    bt_zvk_firmwaredownload zvk(nullptr, zvkTimings);
    QObject::connect(&zvk, &bt_zvk_firmwaredownload::sigDownloadStatus, std::ref(zvkProgress));
    const qbbchunks zvkImage = image(shape, 1);
    const int zvkLength = FirmwareImage(zvkImage).m_firmware_image.size();
    zvk.writeFirmwareBtCmd(zvkImage);

    BtBatteryFirmwaredownload battery;
    QObject::connect(&battery, &BtBatteryFirmwaredownload::sigDownloadStatus, std::ref(batteryProgress));
    const qbbchunks batteryImage = image(shape, 4);
    battery.writeFirmware(batteryImage);

    BtCanFirmwaredownload can;
    QObject::connect(&can, &BtCanFirmwaredownload::sigDownloadStatus, std::ref(canProgress));
    const quint16 target = (shape & 0x80) ? 1 : 17;
    can.writeFirmware(image(shape, target), 0);

    for (const QByteArray &r : records) {
        if (r.isEmpty())
            continue;
        const quint8 op = quint8(r.at(0)) % 6;
        const QByteArray rest = r.mid(1);
        switch (op) {
        case 0:
            zvk.recBtString(rest);
            battery.recBtString(rest);
            break;
        case 1:
            zvk.handleResendTimeout();
            battery.stepHandling();
            can.stepHandling();
            can.mfmt_handleTick();
            break;
        case 2:
            zvk.writeTimeout();
            battery.writeTimeout();
            can.writeTimeout();
            break;
        case 3:
            can.mfmt_handleTransferTimeout();
            break;
        case 4: {
            const quint32 service = rest.size() >= 2 ? (quint8(rest.at(0)) | quint32(quint8(rest.at(1))) << 8) : 0;
            can.recCanMsg(frame(CanId::transport(service, quint8(can.target())), rest.mid(2)));
            break;
        }
        case 5: {
            quint32 id = 0;
            std::memcpy(&id, rest.leftJustified(4, '\0').constData(), 4);
            can.recCanMsg(frame(id, rest.mid(4)));
            break;
        }
        }
        fuzz::check(zvk.offset() >= 0 && zvk.offset() <= zvkLength, "backpack writer within its image");
        fuzz::check(battery.offset() >= 0, "battery writer offset");
    }
    fuzz::check(zvkProgress.bad == 0 && batteryProgress.bad == 0 && canProgress.bad == 0,
                "progress within -1..100");
    return 0;
}
