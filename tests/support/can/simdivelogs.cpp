#include "simdivelogs.h"

#include "core/cryptkeys.h"
#include "support/formats/hvrbfixture.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstring>

namespace simdivelogs {

namespace {

double floatBits(float f)
{
    quint32 b;
    std::memcpy(&b, &f, sizeof b);
    return double(b);
}

// Appends one dive's samples from t on: down, along the bottom, up; depth
// every 30 s. Returns the time of the last sample.
int appendProfile(QJsonArray &rows, int t, float maxDepth, int depthCode, int ceilingCode)
{
    const int samples = 20;
    for (int i = 1; i <= samples; ++i) {
        const float f = i < 5 ? i / 5.f : i > samples - 5 ? (samples - i) / 5.f : 1.f;
        rows.append(QJsonArray{double(t + 30 * i), depthCode, floatBits(maxDepth * f)});
        if (ceilingCode && f == 1.f)
            rows.append(QJsonArray{double(t + 30 * i), ceilingCode, floatBits(maxDepth / 10.f)});
    }
    return t + 30 * samples;
}

QByteArray runHex(const QString &command, const QJsonArray &rows, const QByteArray &key, QString *error, int size = -1)
{
    QJsonObject layout{{QStringLiteral("entries"), rows}};
    if (size >= 0)
        layout.insert(QStringLiteral("size"), size);
    const QByteArray hex = hvrbfixture::run(command, layout, {}, error, key).trimmed();
    return QByteArray::fromHex(hex);
}

} // namespace

QJsonArray backpackRows(quint32 number, quint32 serial, const QList<Dive> &dives)
{
    QJsonArray rows{QJsonArray{0, 0x0100, double(number)}, QJsonArray{0, 0x5002, double(serial)},
                    QJsonArray{0, 0x5001, double(0x0135)}, QJsonArray{30, 0x01B4, double(kStart + 30)}};
    int t = 120;
    for (const Dive &d : dives) {
        if (!d.backToBack)
            t += 1800;
        rows.append(QJsonArray{double(t), 0x01BB, 0});
        t = appendProfile(rows, t, d.maxDepth, 0x0129, 0x014F);
        rows.append(QJsonArray{double(t), 0x01BB, 1});
    }
    rows.append(QJsonArray{double(t + 60), 0x0129, 0});
    // The backpack's download hands over an even number of entries.
    if (rows.size() % 2)
        rows.append(QJsonArray{double(t + 90), 0x0129, 0});
    return rows;
}

QJsonArray q44Rows(quint32 number, quint32 serial, const QList<Dive> &dives)
{
    QJsonArray rows{QJsonArray{0, 0x8000, 1}, QJsonArray{0, 0x0100, double(number)},
                    QJsonArray{0, 0x8050, double(serial)}, QJsonArray{0, 0x8001, double(0x05A0)},
                    QJsonArray{3, 0x800D, double(kStart + 3)}};
    int t = 120;
    int diveNumber = int(number) * 10;
    for (const Dive &d : dives) {
        if (!d.backToBack)
            t += 1800;
        rows.append(QJsonArray{double(t), 0x8000, 10});
        rows.append(QJsonArray{double(t), 0x0100, ++diveNumber});
        t = appendProfile(rows, t, d.maxDepth, 0x8008, 0);
        rows.append(QJsonArray{double(t), 0x8000, 11});
    }
    return rows;
}

QList<Dive> stockDives(int log)
{
    switch (log) {
    case 1: return {{18.f, false}, {24.5f, false}, {9.f, true}};
    case 2: return {{32.f, false}};
    case 3: return {{12.f, false}, {6.f, true}};
    default: return {};
    }
}

int stockDiveCount()
{
    int n = 0;
    for (int log = 1; log <= kStockLogs; ++log)
        n += stockDives(log).size();
    return n;
}

QByteArray canLog(const QJsonArray &rows, QString *error)
{
    // The size field covers the cipher blocks after the 12-byte head.
    const int plain = 12 + rows.size() * 8;
    const int padded = (plain + 15) / 16 * 16;
    return runHex(QStringLiteral("canlog"), rows, CryptKeys::canLogKey(), error, padded - 12);
}

QByteArray btLog(const QJsonArray &rows, QString *error)
{
    return runHex(QStringLiteral("btlog"), rows, CryptKeys::btLogKey(), error);
}

QByteArray containerLog(const QJsonArray &rows, QString *error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.hvrb"));
    const QJsonObject chunk{{QStringLiteral("tag"), QStringLiteral("EVG2")}, {QStringLiteral("evg"), rows}};
    const QJsonObject layout{{QStringLiteral("path"), path},
                             {QStringLiteral("header"), QJsonObject{{QStringLiteral("time"), double(kStart)}}},
                             {QStringLiteral("chunks"), QJsonArray{chunk}}};
    if (!hvrbfixture::build(QJsonArray{layout}, error))
        return QByteArray();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace simdivelogs
