#pragma once
#include "formats/chunkfile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>

// One firmware image of an "FWG2" chunk: the target unit, its place in the
// unit's flash and the image bytes.
class FirmwareImage
{
public:
    FirmwareImage();
    explicit FirmwareImage(const qbbchunks &chunk);

    void fromChunk(const qbbchunks &chunk);
    void clear();
    bool hasData() const { return !m_firmware_image.isEmpty() || !m_erase_image.isEmpty(); }

    void parse(const QByteArray &plain);
    QByteArray serialize() const;
    qbbchunks toChunk() const;
    void setKey(const quint8 key[16]);

    // The slave type, when set, stands in for the unit type.
    quint16 unitTA() const { return m_unit_slave_TA ? m_unit_slave_TA : m_unit_TA; }
    quint32 identity() const;
    QString identityText() const;
    // "identity,0xaddress,vversion,name,index": one image of a package as the
    // firmware dialogs list it, index counting every chunk of the file.
    QString listLine(int chunkIndex) const;
    QString unitName() const { return unitTypeName(unitTA()); }
    static QString unitTypeName(quint16 type);
    quint32 eraseSize() const;

    void debugPrint(FILE *f) const;
    void printSummary(FILE *f) const;

    int loadPlainFile(const QString &path);
    int savePlainFile(const QString &path) const;

    static constexpr int FixedSize = 38; // plain form with both arrays empty

    quint32 m_tag = ChunkTag::FWG2;
    quint32 m_fw_version = 0;
    quint32 m_fw_build_time = 0;
    quint16 m_unit_TA = 0;
    quint16 m_unit_slave_TA = 0;
    quint16 m_unit_keynum = 0;
    quint16 m_unit_cpu = 0;
    quint16 m_unit_pcb = 0;
    quint32 m_flash_address = 0;
    quint32 m_flash_size = 0;
    quint32 m_flash_blocksize = 0;
    QByteArray m_erase_image;
    QByteArray m_firmware_image;
    quint8 m_key[16];
};
