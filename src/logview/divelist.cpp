#include "logview/divelist.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTime>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace divelist {

namespace {

const QString kDivesConnection = QStringLiteral("myDivesDB3");

// Qt's number reading goes through its locale machinery, too slow for the
// hundred thousand cells a sort reads. The texts the list writes are plain
// digits: those are read here, exactly as Qt reads them; anything else
// (signs, blanks, prefixes, long numbers) is left to Qt.
bool plainDigits(const QChar *p, int n, int most, int base)
{
    if (n < 1 || n > most)
        return false;
    for (int i = 0; i < n; ++i) {
        const ushort c = p[i].unicode();
        const bool digit = c >= '0' && c <= '9';
        const bool hex = base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!digit && !hex)
            return false;
    }
    return true;
}

quint32 digitsValue(const QChar *p, int n, int base)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i) {
        const ushort c = p[i].unicode();
        const quint32 d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * quint32(base) + d;
    }
    return v;
}

// A text that starts with a letter that is no digit of the base is no
// number to Qt either (it allows only blanks and a sign before the digits).
bool startsWithLetter(const QStringRef &s, int base)
{
    if (s.isEmpty())
        return false;
    const ushort c = s.at(0).unicode() | 0x20;
    return c >= 'a' && c <= 'z' && !(base == 16 && c <= 'f');
}

// QStringRef::toInt(): a minus and at most nine digits directly.
int readInt(const QStringRef &s)
{
    if (startsWithLetter(s, 10))
        return 0;
    const QChar *p = s.unicode();
    const bool minus = s.size() > 1 && p[0] == QLatin1Char('-');
    if (plainDigits(p + minus, s.size() - minus, 9, 10)) {
        const int v = int(digitsValue(p + minus, s.size() - minus, 10));
        return minus ? -v : v;
    }
    return s.toInt();
}

// QStringRef::toUInt(nullptr, base): at most eight digits (of base 10 or 16).
quint32 readUInt(const QStringRef &s, int base)
{
    if (startsWithLetter(s, base))
        return 0;
    if (plainDigits(s.unicode(), s.size(), base == 16 ? 8 : 9, base))
        return digitsValue(s.unicode(), s.size(), base);
    return s.toUInt(nullptr, base);
}

// QString::toFloat(): at most seven digits, exact in a float.
float readFloat(const QString &s)
{
    const QChar *p = s.unicode();
    const bool minus = s.size() > 1 && p[0] == QLatin1Char('-');
    if (plainDigits(p + minus, s.size() - minus, 7, 10)) {
        const float v = float(digitsValue(p + minus, s.size() - minus, 10));
        return minus ? -v : v;
    }
    return s.toFloat();
}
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

// labelParts without a list or a copy per part, for a sort that reads every
// row's label: the same folding in one pass into `folded`, whose first three
// parts come back as references (a missing part is null). Spaces go first,
// then each "-" turns into the part break, taking an "r" or "d" just before
// it along: the replacements above cannot build a new "r-" or "d-" out of
// one another, so the one pass gives the same text. Returns the part count.
int foldedLabelParts(const QString &text, QString &folded, QStringRef *parts)
{
    folded.resize(0);
    for (const QChar c : text) {
        if (c == QLatin1Char(' '))
            continue;
        if (c == QLatin1Char('-')) {
            if (!folded.isEmpty() && (folded.endsWith(QLatin1Char('r')) || folded.endsWith(QLatin1Char('d'))))
                folded.chop(1);
            folded.append(QLatin1Char(':'));
            continue;
        }
        folded.append(c);
    }
    int count = 0;
    int start = 0;
    for (int i = 0; i <= folded.size(); ++i) {
        if (i < folded.size() && folded.at(i) != QLatin1Char(':'))
            continue;
        if (count < 3)
            parts[count] = QStringRef(&folded, start, i - start);
        ++count;
        start = i + 1;
    }
    for (int i = count; i < 3; ++i)
        parts[i] = QStringRef();
    return count;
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

// durationSeconds without a list, for a sort that reads every row.
int durationKey(const QString &text)
{
    // Parts split at ":" (empty ones kept); parts past the third are not read.
    quint32 v = 0;
    int start = 0;
    for (int part = 0; part < 3; ++part) {
        int end = text.indexOf(QLatin1Char(':'), start);
        const bool last = end < 0;
        if (last)
            end = text.size();
        const quint32 n = quint32(readInt(QStringRef(&text, start, end - start)));
        v = part == 0 ? n : v * 60u + n;
        if (last)
            break;
        start = end + 1;
    }
    return qint32(v);
}

bool localeLess(const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; }

void labelKey(const QString &text, QString &folded, SortKey &k)
{
    QStringRef p[3];
    // A split keeps at least one (possibly empty) part.
    k.parts = foldedLabelParts(text, folded, p);
    k.text = text;
    k.whole = readInt(p[0]);
    k.hex0 = readUInt(p[0], 16);
    k.kind = p[0].toString();
    k.hexSerial = hexSerialKind(k.kind);
    if (k.parts > 1) {
        k.dec1 = readUInt(p[1], 10);
        k.hex1 = readUInt(p[1], 16);
    }
    if (k.parts > 2)
        k.dec2 = readUInt(p[2], 10);
}

// Ranks from 0 of the rows [0, n) in the order of less, equal for rows
// that less leaves unordered. Stable, as the tree's own sort is.
template <typename Less>
std::vector<qint64> denseRanks(int n, Less less)
{
    std::vector<int> order(size_t(qMax(n, 0)));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<qint64> rank(order.size());
    qint64 r = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            ++r;
        rank[size_t(order[i])] = r;
    }
    return rank;
}

// Each text's rank in locale order (localeLess), equal for texts that
// compare equal. Texts are ranked once per distinct text; when there are
// many, through collation keys, which order as localeAwareCompare does
// (which compares with the default collator), an empty text first as it
// puts empty texts before all others.
std::vector<qint64> localeRanks(const QVector<QString> &texts)
{
    QHash<QString, int> ids;
    QVector<QString> distinct;
    std::vector<int> idOf(size_t(texts.size()));
    ids.reserve(64);
    for (int i = 0; i < texts.size(); ++i) {
        auto it = ids.constFind(texts.at(i));
        if (it == ids.constEnd()) {
            it = ids.insert(texts.at(i), distinct.size());
            distinct.append(texts.at(i));
        }
        idOf[size_t(i)] = *it;
    }
    std::vector<qint64> distinctRank;
    if (distinct.size() <= 64) {
        distinctRank = denseRanks(distinct.size(), [&](int a, int b) { return localeLess(distinct.at(a), distinct.at(b)); });
    } else {
        const QCollator collator;
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(distinct.size()));
        for (const QString &t : qAsConst(distinct))
            keys.push_back(collator.sortKey(t));
        distinctRank = denseRanks(distinct.size(), [&](int a, int b) {
            const bool ea = distinct.at(a).isEmpty(), eb = distinct.at(b).isEmpty();
            if (ea || eb)
                return ea && !eb;
            return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
        });
    }
    std::vector<qint64> rank(idOf.size());
    for (size_t i = 0; i < idOf.size(); ++i)
        rank[i] = distinctRank[size_t(idOf[i])];
    return rank;
}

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
        k.whole = readInt(QStringRef(&text));
        break;
    case ColumnDuration:
        k.whole = durationKey(text);
        break;
    case ColumnMaxDepth:
    case ColumnCeiling:
        k.real = readFloat(text);
        break;
    case ColumnSnIdx: {
        QString folded;
        labelKey(text, folded, k);
        break;
    }
    case ColumnFw: {
        const int dot = text.indexOf(QLatin1Char('.'));
        const QStringRef first(&text, 0, dot < 0 ? text.size() : dot);
        k.parts = dot < 0 ? 1 : 2;
        k.whole = readInt(first);
        k.hex0 = readUInt(first, 16);
        if (dot >= 0) {
            const int next = text.indexOf(QLatin1Char('.'), dot + 1);
            k.hex1 = readUInt(QStringRef(&text, dot + 1, (next < 0 ? text.size() : next) - dot - 1), 16);
        }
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

ColumnKeys columnKeys(int column, const QVector<QString> &texts)
{
    ColumnKeys out;
    const int n = texts.size();
    switch (column) {
    case ColumnNum:
    case ColumnEvents:
        out.whole.reserve(size_t(n));
        for (const QString &t : texts)
            out.whole.push_back(readInt(QStringRef(&t)));
        break;
    case ColumnDuration:
        out.whole.reserve(size_t(n));
        for (const QString &t : texts)
            out.whole.push_back(durationKey(t));
        break;
    case ColumnMaxDepth:
    case ColumnCeiling:
        out.real = true;
        out.reals.reserve(size_t(n));
        for (const QString &t : texts)
            out.reals.push_back(readFloat(t));
        break;
    case ColumnFw: {
        std::vector<SortKey> k;
        k.reserve(size_t(n));
        for (const QString &t : texts)
            k.push_back(sortKey(column, t));
        out.whole = denseRanks(n, [&](int a, int b) { return keyLess(column, k[size_t(a)], k[size_t(b)]); });
        break;
    }
    case ColumnSnIdx: {
        std::vector<SortKey> k(static_cast<size_t>(n));
        QString folded;
        QVector<QString> kinds;
        kinds.reserve(n);
        for (int i = 0; i < n; ++i) {
            labelKey(texts.at(i), folded, k[size_t(i)]);
            kinds.append(k[size_t(i)].kind);
        }
        // The rule compares the kinds by locale, and the whole labels of
        // rows of different kinds; the whole labels are ranked only when
        // rows of more than one kind meet under that rule.
        const std::vector<qint64> kind = localeRanks(kinds);
        bool mixed = false;
        qint64 seen = -1;
        for (int i = 0; i < n && !mixed; ++i) {
            if (k[size_t(i)].parts < 3)
                continue;
            mixed = seen >= 0 && kind[size_t(i)] != seen;
            seen = kind[size_t(i)];
        }
        const std::vector<qint64> label = mixed ? localeRanks(texts) : std::vector<qint64>(size_t(n));
        out.whole = denseRanks(n, [&](int ia, int ib) {
            const SortKey &a = k[size_t(ia)], &b = k[size_t(ib)];
            if (a.parts == 1 || b.parts == 1)
                return a.whole < b.whole;
            if (a.parts == 2 || b.parts == 2)
                return a.hex0 != b.hex0 ? a.hex0 < b.hex0 : a.dec1 < b.dec1;
            if (kind[size_t(ia)] != kind[size_t(ib)])
                return label[size_t(ia)] < label[size_t(ib)];
            const quint32 sa = a.hexSerial ? a.hex1 : a.dec1;
            const quint32 sb = a.hexSerial ? b.hex1 : b.dec1;
            if (sa != sb)
                return sa < sb;
            return a.dec2 < b.dec2;
        });
        break;
    }
    default:
        out.whole = localeRanks(texts);
        break;
    }
    return out;
}

namespace {

// LSD radix sort of order by key(slot) - low, one pass per byte of span in
// which the keys differ; stable, so ties keep their places.
template <typename E, typename KeyOf>
void radixSort(std::vector<int> &order, KeyOf key, quint64 low, quint64 span, std::vector<E> (&buffers)[2])
{
    using Key = decltype(E::key);
    const size_t n = order.size();
    if (buffers[0].size() < n) {
        buffers[0].resize(n);
        buffers[1].resize(n);
    }
    E *from = buffers[0].data();
    E *to = buffers[1].data();
    for (size_t i = 0; i < n; ++i)
        from[i] = E{Key(key(order[i]) - low), order[i]};
    int bytes = 0;
    while (bytes < int(sizeof(Key)) && (span >> (8 * bytes)) != 0)
        ++bytes;
    size_t count[256];
    for (int d = 0; d < bytes; ++d) {
        const int shift = 8 * d;
        std::fill(std::begin(count), std::end(count), size_t(0));
        for (size_t i = 0; i < n; ++i)
            ++count[(from[i].key >> shift) & 0xff];
        // A byte every key shares moves nothing.
        if (count[(from[0].key >> shift) & 0xff] == n)
            continue;
        size_t sum = 0;
        for (size_t &c : count) {
            const size_t here = c;
            c = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i)
            to[count[(from[i].key >> shift) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    for (size_t i = 0; i < n; ++i)
        order[i] = from[i].slot;
}

} // namespace

template <typename KeyOf>
void KeyOrder::sortBy(std::vector<int> &order, KeyOf key)
{
    if (order.size() < 2)
        return;
    quint64 low = ~quint64(0), high = 0;
    for (const int slot : order) {
        const quint64 k = key(slot);
        low = std::min(low, k);
        high = std::max(high, k);
    }
    // Sorted by the distance from the lowest key, in as few bytes as that
    // needs; half the memory to move when it fits in 32 bits.
    if (high - low <= 0xffffffffu)
        radixSort(order, key, low, high - low, m_narrow);
    else
        radixSort(order, key, low, high - low, m_wide);
}

void KeyOrder::sort(std::vector<int> &order, const qint64 *keys, bool ascending)
{
    // Signed keys in unsigned order: the sign bit flipped.
    const quint64 top = quint64(1) << 63;
    if (ascending)
        sortBy(order, [keys, top](int slot) { return quint64(keys[slot]) ^ top; });
    else
        sortBy(order, [keys, top](int slot) { return ~(quint64(keys[slot]) ^ top); });
}

void KeyOrder::sort(std::vector<int> &order, const float *keys, bool ascending)
{
    for (const int slot : order)
        if (std::isnan(keys[slot])) {
            if (ascending)
                std::stable_sort(order.begin(), order.end(), [keys](int a, int b) { return keys[a] < keys[b]; });
            else
                std::stable_sort(order.begin(), order.end(), [keys](int a, int b) { return keys[b] < keys[a]; });
            return;
        }
    // IEEE floats in unsigned order: negatives with every bit flipped,
    // positives with the sign bit set; -0 and 0 compare equal, so both read
    // as 0.
    const auto bits = [keys](int slot) {
        const float f = keys[slot] == 0.0f ? 0.0f : keys[slot];
        quint32 b;
        std::memcpy(&b, &f, sizeof b);
        return quint64((b & 0x80000000u) ? ~b : (b | 0x80000000u));
    };
    if (ascending)
        sortBy(order, bits);
    else
        sortBy(order, [bits](int slot) { return quint64(0xffffffffu) - bits(slot); });
}

} // namespace divelist
