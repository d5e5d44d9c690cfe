#pragma once
// Logs of a Kavri unit as the tests hand them to the Bluetooth side: the
// event rows and the enciphered image the unit sends for them.
#include "core/cryptkeys.h"
#include "support/formats/hvrbfixture.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

namespace btlogfixture {

constexpr quint32 kStart = 762949230u; // 2024-03-05 10:20:30 UTC, seconds since 2000

// count rows: the log number, the start time, then filler rows whose values
// climb by step.
inline QJsonArray logRows(quint32 number, int count, int step)
{
    QJsonArray rows;
    rows.append(QJsonArray{0, 0x100, double(number)});
    rows.append(QJsonArray{30, 0x1B4, double(kStart + 30)});
    while (rows.size() < count)
        rows.append(QJsonArray{double(100 + rows.size()), 0x200, double(rows.size() * step)});
    return rows;
}

inline QByteArray btLog(const QJsonArray &rows)
{
    return hvrbfixture::hex(QStringLiteral("btlog"), QJsonObject{{QStringLiteral("entries"), rows}},
                            CryptKeys::btLogKey());
}

} // namespace btlogfixture
