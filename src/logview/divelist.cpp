#include "logview/divelist.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTime>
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

QString rtcText(const QString &stored)
{
    // The stored form "yyyy.MM.ddThh:mm:ssZ" of a valid time maps onto the
    // cell text digit for digit; anything else takes the table's own reading.
    auto digits = [&stored](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            const QChar c = stored.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            v = v * 10 + (c.unicode() - '0');
        }
        return v;
    };
    if (stored.size() == 20 && (stored.at(4) == QLatin1Char('.') || stored.at(4) == QLatin1Char('-'))
        && stored.at(7) == stored.at(4) && stored.at(10) == QLatin1Char('T') && stored.at(13) == QLatin1Char(':')
        && stored.at(16) == QLatin1Char(':') && stored.at(19) == QLatin1Char('Z')) {
        const int y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2);
        const int h = digits(11, 2), mi = digits(14, 2), se = digits(17, 2);
        if (y >= 1000 && QDate::isValid(y, mo, d) && QTime::isValid(h, mi, se)) {
            QString t = stored.left(19);
            t[4] = t[7] = QLatin1Char('-');
            t[10] = QLatin1Char(' ');
            return t;
        }
    }
    return sqlstore::dateTimeFromText(stored).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

namespace {

// What the list shows of a Dives row.
struct ListDive
{
    int key = 0;
    int diveNumber = 0;
    int redboxKey = 0;
    int idxStart = 0;
    int idxEnd = 0;
    int uHide = 0;
    QString rtc;
    double duration = 0.0;
    double maxDepth = 0.0;
    double maxCeiling = 0.0;
    int diveMode = -1;
};

// The list reads the few columns it shows by position: a whole record per
// row costs a name lookup per field and three date parses.
class ListDivesTable : public DivesTable
{
public:
    using DivesTable::DivesTable;
    bool readAll(QVector<ListDive> &out) const
    {
        QSqlQuery q(m_db);
        if (!run(q, QStringLiteral("SELECT fkDiveItem, diveNumber, fkRedboxItem, idxStart, idxEnd, uHide, sysRTC, "
                                   "duration, maxDepth, maxCeiling, diveMode FROM '%1'")
                        .arg(m_tableName)))
            return false;
        while (q.next()) {
            ListDive d;
            d.key = q.value(0).toInt();
            d.diveNumber = q.value(1).toInt();
            d.redboxKey = q.value(2).toInt();
            d.idxStart = q.value(3).toInt();
            d.idxEnd = q.value(4).toInt();
            d.uHide = q.value(5).toInt();
            d.rtc = rtcText(q.value(6).toString());
            d.duration = q.value(7).toDouble();
            d.maxDepth = q.value(8).toDouble();
            d.maxCeiling = q.value(9).toDouble();
            d.diveMode = q.value(10).toInt();
            out.append(d);
        }
        return !out.isEmpty();
    }
};

// What the list shows of a Redbox row.
struct ListFile
{
    int dup = 0;
    int rType = 0;
    QString sn;
    QString fwVer;
};

class ListRedboxTable : public RedboxTable
{
public:
    using RedboxTable::RedboxTable;
    void readAll(QHash<int, ListFile> &out) const
    {
        QSqlQuery q(m_db);
        if (!run(q, QStringLiteral("SELECT fkRedbox, DUP, rType, sn, fwVer FROM '%1'").arg(m_tableName)))
            return;
        while (q.next()) {
            const int key = q.value(0).toInt();
            if (out.contains(key))
                continue;
            ListFile f;
            f.dup = q.value(1).toInt();
            f.rType = q.value(2).toInt();
            f.sn = q.value(3).toString();
            f.fwVer = q.value(4).toString();
            out.insert(key, f);
        }
    }
};

QVector<Row> buildRows(const QVector<ListDive> &dives, const QHash<int, ListFile> &files)
{
    const ListFile cleared;
    QVector<Row> rows;
    rows.reserve(dives.size());
    for (const ListDive &d : dives) {
        const auto found = files.constFind(d.redboxKey);
        const ListFile &r = found == files.constEnd() ? cleared : *found;
        if (r.dup != 0 || d.uHide != 0)
            continue;
        Row row;
        row.diveKey = d.key;
        row.texts[ColumnNum] = QString::number(rows.size() + 1);
        row.texts[ColumnSnIdx] = logKindLabel(r.rType, r.sn, d.diveNumber);
        row.texts[ColumnMode] = diveModeName(d.diveMode);
        row.texts[ColumnRtc] = d.rtc;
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

} // namespace

bool readRows(const QString &databaseFile, QVector<Row> &rows)
{
    rows.clear();
    bool ok = false;
    {
        ListDivesTable divesTable(databaseFile, kDivesConnection);
        ListRedboxTable redboxTable(databaseFile, kRedboxConnection);
        QVector<ListDive> dives;
        if (divesTable.readAll(dives)) {
            // One read of every Redbox row instead of one query per dive.
            QHash<int, ListFile> files;
            redboxTable.readAll(files);
            rows = buildRows(dives, files);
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
