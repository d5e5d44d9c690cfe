#pragma once

#include "store/divestable.h"
#include "store/redboxtable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// The rows of the dive list and how they sort, without a widget: the list
// page only shows what these compute.
namespace divelist {

enum Column {
    ColumnNum = 0,
    ColumnSnIdx,
    ColumnMode,
    ColumnRtc,
    ColumnDuration,
    ColumnMaxDepth,
    ColumnCeiling,
    ColumnFw,
    ColumnEvents,
    ColumnCount
};

QStringList headerLabels();

// "<kind>-<serial> : <dive number>".
QString logKindLabel(int rType, const QString &sn, int diveNumber);
QString diveModeName(int diveMode);
// Minutes as "m:ss", or "h:mm:ss" from one hour on.
QString durationText(double minutes);
// "<major>.<minor>" of the stored "0x%08X" firmware word.
QString firmwareText(const QString &fwVer);
// qRound for values read from the database: a NaN reads 0 and anything past
// the int range is held at its edge instead of overflowing.
int nearestInt(double v);

struct Row
{
    int diveKey = 0;
    QString texts[ColumnCount];
};

// The "RTC" cell of a stored Dives date-time: the date-time the table reads
// from the text, as "yyyy-MM-dd hh:mm:ss".
QString rtcText(const QString &stored);

// The shown rows: each Dives row in rowid order with the Redbox row of its
// key (a missing one reads as a cleared record); dives of duplicate files
// and hidden dives are left out and "Num" counts the shown ones. Reads both
// tables on the list's own connections ("myDivesDB3", "myRedboxDB3"),
// removed again before it returns. False when the Dives rows could not be
// read or there are none; rows is then empty.
bool readRows(const QString &databaseFile, QVector<Row> &rows);

// True when text a sorts before text b in the column, ascending.
bool textLess(int column, const QString &a, const QString &b);

// A cell text read into what its column compares, so a sort parses each
// text once; keyLess(column, key(a), key(b)) == textLess(column, a, b).
struct SortKey
{
    int parts = 0;
    qint64 whole = 0;   // int of the text or of its first part
    float real = 0.0f;  // depth columns
    quint32 hex0 = 0;   // first part in base 16
    quint32 hex1 = 0;   // second part in base 16
    quint32 dec1 = 0;   // second part in base 10
    quint32 dec2 = 0;   // third part in base 10
    bool hexSerial = false;
    QString kind;       // first part of a log label
    QString text;       // the whole text, for locale order
};

SortKey sortKey(int column, const QString &text);
bool keyLess(int column, const SortKey &a, const SortKey &b);

// One column's keys for many rows, ready to compare as plain numbers, so a
// sort of thousands of rows compares no texts: row a's key is below row b's
// exactly when textLess puts a's text before b's, and the keys are equal
// when it puts neither first. The depth columns keep their floats (a text
// reading as NaN stays unordered, as in textLess); every other column gets
// whole numbers, for the locale-ordered texts and the log labels their
// ranks among the rows.
struct ColumnKeys
{
    bool real = false;
    std::vector<qint64> whole;
    std::vector<float> reals;
};
ColumnKeys columnKeys(int column, const QVector<QString> &texts);

// Puts slots in the order of their keys exactly as std::stable_sort with
// keys[a] < keys[b] (keys[b] < keys[a] descending) does: ties keep the
// places they had. A radix sort over the bytes in which the keys differ:
// a header click on 100,000 dives costs a few passes over the rows instead
// of a comparison sort's million comparisons. Keeps its buffers for the
// next sort.
class KeyOrder
{
public:
    void sort(std::vector<int> &order, const qint64 *keys, bool ascending);
    // Keys holding a NaN leave it unordered, as the comparison does: those
    // go through the comparison sort.
    void sort(std::vector<int> &order, const float *keys, bool ascending);

private:
    template <typename Key>
    struct Entry
    {
        Key key;
        int slot;
    };
    // Sorts order by key(slot), unsigned and already turned so that
    // ascending order is wanted.
    template <typename KeyOf>
    void sortBy(std::vector<int> &order, KeyOf key);

    std::vector<Entry<quint32>> m_narrow[2];
    std::vector<Entry<quint64>> m_wide[2];
};

} // namespace divelist
