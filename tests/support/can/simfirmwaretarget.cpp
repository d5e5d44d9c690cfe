#include "simfirmwaretarget.h"

#include "can/canid.h"
#include "formats/firmwareimage.h"

namespace {
int service(const QCanMsg &m) { return int(CanId::number(m.id)); }
int frameClass(const QCanMsg &m) { return int(CanId::frameClass(m.id)); }
} // namespace

qbbchunks firmwareChunk(quint16 ta, const QByteArray &erase, const QByteArray &image, quint16 slaveTa)
{
    FirmwareImage img;
    img.m_unit_TA = ta;
    img.m_unit_slave_TA = slaveTa;
    img.m_fw_version = 0x0102;
    img.m_erase_image = erase;
    img.m_firmware_image = image;
    return img.toChunk();
}

QCanMsg SimFirmwareTarget::reply(int svc, const QByteArray &data) const
{
    QCanMsg m;
    m.id = 0x14200000u | (quint32(svc) << 8) | m_node;
    for (int i = 0; i < data.size() && i < 8; ++i)
        m.data[i] = quint8(data.at(i));
    return m;
}

QList<QCanMsg> SimFirmwareTarget::handle(const QCanMsg &f)
{
    ++framesFromTool;
    if (frameClass(f) == 4) {
        const int number = service(f);
        if (number == 0xFFF)
            ++announcements;
        else if (number == 0x03C)
            progressFrames.append(f);
        return {};
    }
    if (frameClass(f) != 2 || f.data[0] != m_node || CanId::node(f.id) != UnitTA::Tool)
        return {};
    const int svc = service(f);
    const int type = f.data[1] >> 4;
    QList<QCanMsg> out;
    if (svc == 2 && type == 0) {
        ++startRequests;
        if (!silent)
            out.append(reply(3, QByteArray::fromRawData("\xFE\x01", 2) + char(refuseStart ? 0 : 1)));
    } else if (svc == 4 && type == 0) {
        ++finishRequests;
        if (!silent)
            out.append(reply(5, QByteArray::fromRawData("\xFE\x01", 2) + char(refuseFinish ? 0 : 1)));
        // The finish after image blocks ends a download (the one before them
        // is the slave path's handshake).
        if (!silent && !refuseFinish && m_imageBlocks > 0) {
            flashedImages.append(image);
            m_imageBlocks = 0;
            m_newImage = true;
        }
    } else if (svc == 6) {
        if (type == 1) {
            m_rxTotal = ((f.data[1] & 0xF) << 8) | f.data[2];
            m_rx = QByteArray(reinterpret_cast<const char *>(f.data + 3), qMin(5, m_rxTotal));
            m_rxSequence = 1;
            if (!silent)
                out.append(reply(6, QByteArray::fromRawData("\xFE\x30", 2)));
        } else if (type == 2 && m_rxTotal >= 0) {
            if ((f.data[1] & 0xF) != (m_rxSequence & 0xF))
                return out; // out of order: the block stays incomplete
            ++m_rxSequence;
            const int n = qMin(6, m_rxTotal - m_rx.size());
            m_rx.append(reinterpret_cast<const char *>(f.data + 2), n);
            if (m_rx.size() >= m_rxTotal)
                out += blockComplete();
        }
    }
    return out;
}

QList<QCanMsg> SimFirmwareTarget::blockComplete()
{
    const QByteArray b = m_rx;
    m_rxTotal = -1;
    m_rx.clear();
    if (b.size() < 7 || b.at(0) != 2)
        return {reply(6, QByteArray::fromRawData("\xFE\x31", 2))};
    const int kind = quint8(b.at(1));
    const int counter = quint8(b.at(2));
    const quint32 size = quint32(quint8(b.at(3))) | quint32(quint8(b.at(4))) << 8
                         | quint32(quint8(b.at(5))) << 16 | quint32(quint8(b.at(6))) << 24;
    const QByteArray payload = b.mid(7);

    bool refuse = false;
    if (kind == 2 && refuseErase > 0) {
        --refuseErase;
        refuse = true;
    } else if (kind != 2 && refuseImageBlocks > 0) {
        --refuseImageBlocks;
        refuse = true;
    }
    if (!refuse) {
        blockCounters.append(counter);
        blockKinds.append(kind);
        blockPayloadSizes.append(payload.size());
        lastSizeField = size;
        if (kind == 2) {
            eraseDescriptor = payload;
        } else if (m_newImage && counter == 0) {
            image = payload;
            m_imageBlocks = 1;
            m_newImage = false;
        } else if (counter == (m_imageBlocks & 0xFF)) {
            // The counter is one byte: it wraps after 256 blocks.
            image.append(payload);
            ++m_imageBlocks;
        } else if (counter == 0) {
            // The tool starts the image again from its first block.
            image = payload;
            m_imageBlocks = 1;
        }
    }
    if (silent)
        return {};
    if (!refuse && dropFinalFc > 0) {
        --dropFinalFc;
        return {};
    }
    return {reply(6, QByteArray::fromRawData(refuse ? "\xFE\x31" : "\xFE\x32", 2))};
}
