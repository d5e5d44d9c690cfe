#include "formats/firmwareimage.h"

#include "core/bytebuffer.h"
#include "core/cryptblock.h"
#include "core/cryptkeys.h"
#include "core/datetime2000.h"
#include "core/fileio.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>

FirmwareImage::FirmwareImage()
{
    CryptKeys::copyKey(CryptKeys::imageKey(), m_key);
}

FirmwareImage::FirmwareImage(const qbbchunks &chunk) : FirmwareImage()
{
    fromChunk(chunk);
}

void FirmwareImage::fromChunk(const qbbchunks &chunk)
{
    clear();
    m_tag = chunk.tag;
    CryptBlock block;
    block.setKey(QByteArray(reinterpret_cast<const char *>(m_key), 16));
    block.decode(chunk.data);
    parse(block.data());
}

void FirmwareImage::clear()
{
    m_fw_version = 0;
    m_fw_build_time = 0;
    m_unit_TA = 0;
    m_unit_slave_TA = 0;
    m_unit_keynum = 0;
    m_unit_cpu = 0;
    m_unit_pcb = 0;
    m_flash_address = 0;
    m_flash_size = 0;
    m_flash_blocksize = 0;
    m_erase_image.clear();
    m_firmware_image.clear();
}

namespace {

// Reads the plain form front to back. Where the bytes run out the reading
// ends: a field cut short reads as 0 and so does every later one, so no
// field picks up bytes that belonged to an earlier one.
struct PlainReader
{
    ByteBuffer buf;
    int index = 0;

    template <typename T>
    T number(T (ByteBuffer::*get)(int &) const)
    {
        if (buf.remaining(index) < int(sizeof(T)))
            index = buf.bytes.size();
        return (buf.*get)(index);
    }
    quint32 u32() { return number(&ByteBuffer::getU32); }
    quint16 u16() { return number(&ByteBuffer::getU16); }
    // A byte array behind its u32 count. The count comes from the file: it
    // is weighed against what is left before anything is taken, and a count
    // that runs past the end moves the index to the end (never past it,
    // never around to a negative value).
    QByteArray array()
    {
        const quint32 count = u32();
        const int left = buf.remaining(index);
        const int take = int(qMin<quint64>(count, quint64(left)));
        const QByteArray part = buf.bytes.mid(index, take);
        index = quint64(count) > quint64(left) ? buf.bytes.size() : index + take;
        return part;
    }
};

} // namespace

void FirmwareImage::parse(const QByteArray &plain)
{
    PlainReader r{ByteBuffer(plain)};
    m_fw_version = r.u32();
    m_fw_build_time = r.u32();
    m_unit_TA = r.u16();
    m_unit_slave_TA = r.u16();
    m_unit_keynum = r.u16();
    m_unit_cpu = r.u16();
    m_unit_pcb = r.u16();
    m_flash_address = r.u32();
    m_flash_size = r.u32();
    m_flash_blocksize = r.u32();
    m_erase_image = r.array();
    m_firmware_image = r.array();
}

QByteArray FirmwareImage::serialize() const
{
    ByteBuffer buf;
    buf.putU32(m_fw_version);
    buf.putU32(m_fw_build_time);
    buf.putU16(m_unit_TA);
    buf.putU16(m_unit_slave_TA);
    buf.putU16(m_unit_keynum);
    buf.putU16(m_unit_cpu);
    buf.putU16(m_unit_pcb);
    buf.putU32(m_flash_address);
    buf.putU32(m_flash_size);
    buf.putU32(m_flash_blocksize);
    buf.putU32(quint32(m_erase_image.size()));
    buf.bytes += m_erase_image;
    buf.putU32(quint32(m_firmware_image.size()));
    buf.bytes += m_firmware_image;
    return buf.bytes;
}

qbbchunks FirmwareImage::toChunk() const
{
    CryptBlock block;
    block.setKey(QByteArray(reinterpret_cast<const char *>(m_key), 16));
    block.setData(serialize());
    qbbchunks c;
    c.tag = m_tag;
    c.time = DateTime2000::nowSeconds();
    c.checksum = 0;
    c.data = block.encodeBinary();
    return c;
}

void FirmwareImage::setKey(const quint8 key[16])
{
    std::memcpy(m_key, key, sizeof m_key);
}

quint32 FirmwareImage::identity() const
{
    return (quint32(unitTA()) << 24) | (quint32(m_unit_cpu) << 16) | quint32(m_unit_pcb);
}

QString FirmwareImage::identityText() const
{
    return QString::asprintf("i%02X%02X%04X", unsigned(unitTA()), unsigned(m_unit_cpu), unsigned(m_unit_pcb));
}

QString FirmwareImage::listLine(int chunkIndex) const
{
    return identityText() + QLatin1Char(',') + QString::asprintf("0x%08X", m_flash_address) + QLatin1Char(',')
           + QString::asprintf("v%04X", m_fw_version) + QLatin1Char(',') + unitName().trimmed() + QLatin1Char(',')
           + QString::number(chunkIndex);
}

QString FirmwareImage::unitTypeName(quint16 type)
{
    auto tr = [](const char *s) { return QCoreApplication::translate("FirmwareImage", s); };
    switch (type) {
    case 1: return tr("Backpack");
    case 2: return tr("PLIX    ");
    case 3: return tr("Disp-AT ");
    case 4: return tr("Battery ");
    case 8: return tr("DAXO    ");
    case 10: return tr("Disp-STM");
    case 13: return tr("R310");
    case 14: return tr("R311");
    case 17: return tr("SNIB    ");
    case 33: return tr("TORNIB  ");
    case 41: return tr("Q61-PMIC");
    case 42: return tr("Q61-MAIN");
    case 43: return tr("Q44-PMIC");
    case 44: return tr("Q44-MAIN");
    case 51: return tr("ZVK2");
    case 55: return tr("FENO");
    default: break;
    }
    if (type >= 18 && type <= 24)
        return tr("SNIB#%1  ").arg(type - 17);
    if (type >= 34 && type <= 40)
        return tr("TORNIB#%1").arg(type - 33);
    if (type >= 45 && type <= 50)
        return ((type - 45) % 2 == 0 ? tr("Q44-PMIC#%1") : tr("Q44-MAIN#%1")).arg((type - 45) / 2 + 1);
    if (type >= 52 && type <= 54)
        return tr("ZVK2#%1").arg(type - 51);
    return tr("Unknown ");
}

quint32 FirmwareImage::eraseSize() const
{
    if (m_flash_blocksize == 0)
        return m_flash_size;
    const quint32 rest = m_flash_size % m_flash_blocksize;
    return rest ? m_flash_size + (m_flash_blocksize - rest) : m_flash_size;
}

void FirmwareImage::debugPrint(FILE *f) const
{
    if (!f)
        return;
    fprintf(f, "Debug print\n");
    fprintf(f, "m_fw_version \t0x%X\n", m_fw_version);
    fprintf(f, "m_fw_build_time \t%d\n", int(m_fw_build_time));
    fprintf(f, "m_unit_TA \t0x%X\n", unsigned(m_unit_TA));
    fprintf(f, "m_unit_slave_TA \t0x%X\n", unsigned(m_unit_slave_TA));
    fprintf(f, "m_unit_keynum \t0x%X\n", unsigned(m_unit_keynum));
    fprintf(f, "m_unit_cpu \t0x%X\n", unsigned(m_unit_cpu));
    fprintf(f, "m_unit_pcb \t0x%X\n", unsigned(m_unit_pcb));
    fprintf(f, "m_flash_address \t0x%X\n", m_flash_address);
    fprintf(f, "m_flash_size \t0x%X\n", m_flash_size);
    fprintf(f, "m_flash_blocksize \t0x%X\n", m_flash_blocksize);
    fprintf(f, "m_erase_image \t%d\n", m_erase_image.size());
    fprintf(f, "m_firmware_image \t%d\n", m_firmware_image.size());
}

void FirmwareImage::printSummary(FILE *f) const
{
    if (!f)
        return;
    fprintf(f, "\ti%02X%02X%04X\tv%04X", unsigned(unitTA()), unsigned(m_unit_cpu), unsigned(m_unit_pcb),
            m_fw_version);
    fprintf(f, "\t%s", unitName().toUtf8().constData());
    fprintf(f, "\t0x%08X (%d)", m_flash_address, int(m_flash_size));
}

int FirmwareImage::loadPlainFile(const QString &path)
{
    clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    parse(f.readAll());
    return 0;
}

int FirmwareImage::savePlainFile(const QString &path) const
{
    // Replaced whole or not at all.
    return fileio::writeWholeFile(path, serialize());
}
