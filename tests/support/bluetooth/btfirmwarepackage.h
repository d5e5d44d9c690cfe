#pragma once
// Firmware packages for the Bluetooth update's tests, written by the
// independent container writer (hvrb_fixture.py), so the program's own reader
// and image decoder are checked rather than trusted.
#include "support/formats/hvrbfixture.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace btfwpackage {

// Flash addresses of the backpack's boot loader 2 and application.
constexpr quint32 BootLoaderAddress = 0x08004000u;
constexpr quint32 ApplicationAddress = 0x0800C000u;

struct Image {
    quint16 ta = 0;
    quint16 slave = 0;
    quint16 cpu = 0;
    quint16 pcb = 0;
    quint32 address = 0;
    quint32 version = 0;
    QByteArray erase;
    QByteArray program;

    quint32 identity() const { return quint32(slave ? slave : ta) << 24 | quint32(cpu) << 16 | pcb; }
    QJsonObject chunk() const
    {
        return QJsonObject{{"tag", "FWG2"},
                           {"image", QJsonObject{{"unit_TA", ta},
                                                 {"unit_slave_TA", slave},
                                                 {"unit_cpu", cpu},
                                                 {"unit_pcb", pcb},
                                                 {"flash_address", double(address)},
                                                 {"fw_version", double(version)},
                                                 {"erase_hex", QString::fromLatin1(erase.toHex())},
                                                 {"fw_hex", QString::fromLatin1(program.toHex())}}}};
    }
};

// Bytes that differ from image to image and from block to block.
inline QByteArray pattern(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed * 17 + (i >> 8) * 3) & 0xFF);
    return b;
}

// Writes a package of the images in this order; a TEXT chunk leads, as in the
// maker's packages, so chunk positions and image numbers differ.
inline bool build(const QString &path, const QList<Image> &images, QString *error = nullptr)
{
    QJsonArray chunks{QJsonObject{{"tag", "TEXT"}, {"text", "package for the Bluetooth update tests"}}};
    for (const Image &img : images)
        chunks.append(img.chunk());
    return hvrbfixture::build(QJsonArray{QJsonObject{{"path", path}, {"chunks", chunks}}}, error);
}

} // namespace btfwpackage
