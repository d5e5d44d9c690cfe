#pragma once
// Firmware packages for the CAN firmware tests, written by the fixture's own
// container writer (tests/support/formats/hvrb_fixture.py build), so what the
// program reads comes from an independent writer.
#include "support/formats/hvrbfixture.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport {

struct PackageImage
{
    quint16 node = 0;      // unit_TA: the kind of unit, and its node
    quint8 cpu = 0;        // processor code
    quint16 board = 0;     // board code
    quint32 address = 0;   // flash address
    quint32 version = 0;   // 0x0134 prints v1.34
    QByteArray bytes;      // the application image
    QByteArray erase;      // erase descriptor
    quint16 slaveNode = 0;

    // "i%02X%02X%04X" as the index lines and bus items spell it.
    QString identity() const { return QString::asprintf("i%02X%02X%04X", node, cpu, board); }
};

// A package holding images in order; a text chunk goes first so that chunk
// positions and image positions differ.
inline bool buildFirmwarePackage(const QString &path, const QList<PackageImage> &images, QString *error = nullptr)
{
    QJsonArray chunks;
    chunks.append(QJsonObject{{QStringLiteral("tag"), QStringLiteral("TEXT")},
                              {QStringLiteral("text"), QStringLiteral("firmware package")}});
    for (const PackageImage &i : images) {
        const QJsonObject image{{QStringLiteral("fw_version"), double(i.version)},
                                {QStringLiteral("fw_build_time"), 1000.0},
                                {QStringLiteral("unit_TA"), double(i.node)},
                                {QStringLiteral("unit_slave_TA"), double(i.slaveNode)},
                                {QStringLiteral("unit_cpu"), double(i.cpu)},
                                {QStringLiteral("unit_pcb"), double(i.board)},
                                {QStringLiteral("flash_address"), double(i.address)},
                                {QStringLiteral("flash_size"), double(i.bytes.size())},
                                {QStringLiteral("flash_blocksize"), 128.0},
                                {QStringLiteral("erase_hex"), QString::fromLatin1(i.erase.toHex())},
                                {QStringLiteral("fw_hex"), QString::fromLatin1(i.bytes.toHex())}};
        chunks.append(QJsonObject{{QStringLiteral("tag"), QStringLiteral("FWG2")}, {QStringLiteral("image"), image}});
    }
    return hvrbfixture::build(QJsonArray{QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("chunks"), chunks}}},
                              error);
}

} // namespace testsupport
