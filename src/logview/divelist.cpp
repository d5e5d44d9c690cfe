#include "logview/divelist.h"

#include <QSqlDatabase>
#include <climits>
#include <cmath>

namespace divelist {

namespace {

const QString kDivesConnection = QStringLiteral("myDivesDB3");
const QString kRedboxConnection = QStringLiteral("myRedboxDB3");

// Log labels carry the kind before the serial; the "d" variants of a unit
// family fold onto their family so both sort together.
QStringList labelParts(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char(' '));
    s.replace(QLatin1String("r-"), QLatin1String(":"));
    s.replace(QLatin1String("d-"), QLatin1String(":"));
    s.replace(QLatin1Char('-'), QLatin1Char(':'));
    return s.split(QLatin1Char(':'), Qt::KeepEmptyParts);
}

// Backpack serials are written in hexadecimal, the others in decimal.
bool hexSerialKind(const QString &kind)
{
    return kind.startsWith(QLatin1String("ZVK")) || kind.startsWith(QLatin1String("KAVRI"));
}

int durationSeconds(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    // Wraps like the 32-bit counter it is, rather than overflowing.
    quint32 v = quint32(parts.at(0).toInt());
    for (int i = 1; i < std::min(int(parts.size()), 3); ++i)
        v = v * 60u + quint32(parts.at(i).toInt());
    return qint32(v);
}

bool localeLess(const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; }

bool labelLess(const QString &a, const QString &b)
{
    const QStringList pa = labelParts(a);
    const QStringList pb = labelParts(b);
    const int na = pa.size(), nb = pb.size();
    // A split keeps at least one (possibly empty) part.
    if (na == 1 || nb == 1)
        return pa.at(0).toInt() < pb.at(0).toInt();
    if (na == 2 || nb == 2) {
        const quint32 ka = pa.at(0).toUInt(nullptr, 16), kb = pb.at(0).toUInt(nullptr, 16);
        if (ka != kb)
            return ka < kb;
        return pa.at(1).toUInt(nullptr, 10) < pb.at(1).toUInt(nullptr, 10);
    }
    if (QString::localeAwareCompare(pa.at(0), pb.at(0)) != 0)
        return localeLess(a, b);
    const int base = hexSerialKind(pa.at(0)) ? 16 : 10;
    const quint32 sa = pa.at(1).toUInt(nullptr, base), sb = pb.at(1).toUInt(nullptr, base);
    if (sa != sb)
        return sa < sb;
    return pa.at(2).toUInt(nullptr, 10) < pb.at(2).toUInt(nullptr, 10);
}

bool versionLess(const QString &a, const QString &b)
{
    const QStringList va = a.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QStringList vb = b.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (va.size() == 1 || vb.size() == 1)
        return va.at(0).toInt() < vb.at(0).toInt();
    const quint32 ma = va.at(0).toUInt(nullptr, 16), mb = vb.at(0).toUInt(nullptr, 16);
    if (ma != mb)
        return ma < mb;
    return va.at(1).toUInt(nullptr, 16) < vb.at(1).toUInt(nullptr, 16);
}

} // namespace

QStringList headerLabels()
{
    return {QStringLiteral("Num"),      QStringLiteral("SN:idx"),   QStringLiteral("Mode"),
            QStringLiteral("RTC"),      QStringLiteral("Duration"), QStringLiteral("MaxDepth"),
            QStringLiteral("Ceiling"),  QStringLiteral("FW"),       QStringLiteral("Events")};
}

QString logKindLabel(int rType, const QString &sn, int diveNumber)
{
    static const char *const kinds[] = {"ZVK", "ZVKd", "Q44", "Q44d", "TORNIB"};
    const QString kind = (rType >= 1 && rType <= 5) ? QString::fromLatin1(kinds[rType - 1])
                                                    : QStringLiteral("Unknown");
    return QStringLiteral("%1-%2 : %3").arg(kind, sn, QString::number(diveNumber));
}

QString diveModeName(int diveMode)
{
    static const char *const modes[] = {"OC", "CCR-Q44", "CCR-KAVRI", "Gauge", "MIL", "FreeDive"};
    if (diveMode >= 0 && diveMode <= 5)
        return QString::fromLatin1(modes[diveMode]);
    return QStringLiteral("--");
}

int nearestInt(double v)
{
    if (std::isnan(v))
        return 0;
    // qRound adds or subtracts a half (and one) before converting.
    if (v >= double(INT_MAX) - 0.5)
        return INT_MAX;
    if (v <= double(INT_MIN) + 1.0)
        return INT_MIN;
    return qRound(v);
}

QString durationText(double minutes)
{
    const int s = nearestInt(minutes * 60.0);
    const int h = s / 3600, r = s % 3600;
    if (h > 0)
        return QString::asprintf("%d:%02d:%02d", h, r / 60, r % 60);
    return QString::asprintf("%d:%02d", r / 60, r % 60);
}

QString firmwareText(const QString &fwVer)
{
    return QStringLiteral("%1.%2").arg(fwVer.mid(6, 2).toInt(nullptr, 10)).arg(fwVer.mid(8).toInt(nullptr, 10));
}

QVector<Row> buildRows(const QVector<DiveRecord> &dives, const QHash<int, RedboxRecord> &redbox)
{
    const RedboxRecord cleared;
    const QString rtcFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    QVector<Row> rows;
    rows.reserve(dives.size());
    for (const DiveRecord &d : dives) {
        const auto found = redbox.constFind(d.fkRedboxItem);
        const RedboxRecord &r = found == redbox.constEnd() ? cleared : *found;
        if (r.DUP != 0 || d.uHide != 0)
            continue;
        Row row;
        row.diveKey = d.fkDiveItem;
        row.texts[ColumnNum] = QString::number(rows.size() + 1);
        row.texts[ColumnSnIdx] = logKindLabel(r.rType, r.sn, d.diveNumber);
        row.texts[ColumnMode] = diveModeName(d.diveMode);
        row.texts[ColumnRtc] = d.sysRTC.toString(rtcFormat);
        row.texts[ColumnDuration] = durationText(d.duration);
        row.texts[ColumnMaxDepth] = QString::number(nearestInt(d.maxDepth));
        row.texts[ColumnCeiling] = QString::number(nearestInt(d.maxCeiling));
        row.texts[ColumnFw] = firmwareText(r.fwVer);
        // Difference of two stored ints: wraps rather than overflows.
        row.texts[ColumnEvents] = QString::number(qint32(quint32(d.idxEnd) - quint32(d.idxStart)));
        rows.append(row);
    }
    return rows;
}

bool readRows(const QString &databaseFile, QVector<Row> &rows)
{
    rows.clear();
    bool ok = false;
    {
        DivesTable divesTable(databaseFile, kDivesConnection);
        RedboxTable redboxTable(databaseFile, kRedboxConnection);
        QVector<DiveRecord> dives;
        if (divesTable.selectAll(dives) && !dives.isEmpty()) {
            // One read of every Redbox row instead of one query per dive.
            QVector<RedboxRecord> files;
            redboxTable.selectAll(files);
            QHash<int, RedboxRecord> byKey;
            byKey.reserve(files.size());
            for (const RedboxRecord &r : qAsConst(files))
                if (!byKey.contains(r.fkRedbox))
                    byKey.insert(r.fkRedbox, r);
            rows = buildRows(dives, byKey);
            ok = true;
        }
    }
    QSqlDatabase::removeDatabase(kDivesConnection);
    QSqlDatabase::removeDatabase(kRedboxConnection);
    return ok;
}

bool textLess(int column, const QString &a, const QString &b)
{
    switch (column) {
    case ColumnNum:
    case ColumnEvents:
        return a.toInt() < b.toInt();
    case ColumnSnIdx:
        return labelLess(a, b);
    case ColumnDuration:
        return durationSeconds(a) < durationSeconds(b);
    case ColumnMaxDepth:
    case ColumnCeiling:
        return a.toFloat() < b.toFloat();
    case ColumnFw:
        return versionLess(a, b);
    default:
        return localeLess(a, b);
    }
}

SortKey sortKey(int column, const QString &text)
{
    SortKey k;
    switch (column) {
    case ColumnNum:
    case ColumnEvents:
        k.whole = text.toInt();
        break;
    case ColumnDuration:
        k.whole = durationSeconds(text);
        break;
    case ColumnMaxDepth:
    case ColumnCeiling:
        k.real = text.toFloat();
        break;
    case ColumnSnIdx: {
        const QStringList p = labelParts(text);
        // A split keeps at least one (possibly empty) part.
        k.parts = p.size();
        k.text = text;
        k.whole = p.at(0).toInt();
        k.hex0 = p.at(0).toUInt(nullptr, 16);
        k.kind = p.at(0);
        k.hexSerial = hexSerialKind(k.kind);
        if (k.parts > 1) {
            k.dec1 = p.at(1).toUInt(nullptr, 10);
            k.hex1 = p.at(1).toUInt(nullptr, 16);
        }
        if (k.parts > 2)
            k.dec2 = p.at(2).toUInt(nullptr, 10);
        break;
    }
    case ColumnFw: {
        const QStringList v = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        k.parts = v.size();
        k.whole = v.at(0).toInt();
        k.hex0 = v.at(0).toUInt(nullptr, 16);
        if (k.parts > 1)
            k.hex1 = v.at(1).toUInt(nullptr, 16);
        break;
    }
    default:
        k.text = text;
        break;
    }
    return k;
}

bool keyLess(int column, const SortKey &a, const SortKey &b)
{
    switch (column) {
    case ColumnNum:
    case ColumnEvents:
    case ColumnDuration:
        return a.whole < b.whole;
    case ColumnMaxDepth:
    case ColumnCeiling:
        return a.real < b.real;
    case ColumnSnIdx: {
        if (a.parts == 1 || b.parts == 1)
            return a.whole < b.whole;
        if (a.parts == 2 || b.parts == 2)
            return a.hex0 != b.hex0 ? a.hex0 < b.hex0 : a.dec1 < b.dec1;
        if (QString::localeAwareCompare(a.kind, b.kind) != 0)
            return localeLess(a.text, b.text);
        const quint32 sa = a.hexSerial ? a.hex1 : a.dec1;
        const quint32 sb = a.hexSerial ? b.hex1 : b.dec1;
        if (sa != sb)
            return sa < sb;
        return a.dec2 < b.dec2;
    }
    case ColumnFw:
        if (a.parts == 1 || b.parts == 1)
            return a.whole < b.whole;
        return a.hex0 != b.hex0 ? a.hex0 < b.hex0 : a.hex1 < b.hex1;
    default:
        return localeLess(a.text, b.text);
    }
}

} // namespace divelist
