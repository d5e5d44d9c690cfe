#pragma once
#include <QDateTime>
#include <QVector>
#include <QString>
#include <QtGlobal>

// Names of the ".hvrb" log files: what a name says about its log, and the
// names the download writers give new logs.
//
//   backpack controller:  rb<serial, 8 hex digits>_<log number>_<events>[_yyyyMMdd_hhmmss]
//                         rb<serial>_<index>_yyyyMMdd_hhmm       (no log number in the log)
//   Q44 multi-dive log:   q44-<serial>_<log index>_...
//   Q44 single-dive log:  q44-<serial>_dive_<dive number>...
//   a log the unit ended with an error code carries "_timeout"; a taken name
//   gets "(n)" before ".hvrb".
class ChunkFile;
class EvgList2;

namespace LogFileName {

enum class Family {
    Other,
    Backpack, // "rb..."
    Q44,      // "q44-<serial>_<index>..."
    Q44Dive,  // "q44-<serial>_dive_<number>..."
};

// The fields of a name, as text; no number is read yet.
struct Fields
{
    Family family = Family::Other;
    QString serial; // the text after "rb" or "q44-" up to the first "_"
    QString number; // the log index or, for a single-dive log, the dive number
    bool hasNumber = false;
};

// Fields of a name without its extension (the part before the first ".").
// A name that starts "Dorvanik" and holds "rb" further on (a log copied with
// its download prefix) is read from that "rb".
Fields fieldsOfBaseName(const QString &fileName);

// Fields of a whole file name, extension included, as the folder list reads
// them: no prefix skipping, and the last field keeps whatever follows it.
Fields fieldsOfFullName(const QString &fileName);

// The two readings of a backpack serial field in use:
// - the dive-folder scan reads decimal digits (blanks trimmed) and keeps no
//   serial when that fails, so "rb0001A2B3" has none;
bool backpackSerialAsDecimal(const QString &field, qint64 *serial);
// - the log-folder list reads the field as hexadecimal, 0 when it is not.
quint32 backpackSerialAsHex(const QString &field);

// Unsigned decimal, 0 when the text is not one.
quint32 unsignedOrZero(const QString &text);

// Names given to new logs, without folder and extension.
QString backpackName(quint32 serial, quint32 logNumber, quint32 eventCount);
QString backpackName(quint32 serial, quint32 logNumber, quint32 eventCount, const QDateTime &startUtc);
QString backpackFallbackName(quint32 serial, quint32 index, const QDateTime &nowUtc);
QString q44Name(int serial, quint32 logNumber, quint32 eventCount);
QString q44Name(int serial, quint32 logNumber, quint32 eventCount, const QDateTime &startUtc);
QString q44FallbackName(int serial, quint32 index, const QDateTime &nowUtc);
// Appended to the name of a log the unit ended with an error code.
QString timeoutSuffix();

// Stamps: a log's start time to the second, the download time to the minute (UTC).
QString startStamp(const QDateTime &utc);
QString downloadStamp(const QDateTime &utc);

// base + extension when no such file exists, else base + "(n)" + extension
// with the first free n from 1 to 99; empty when all are taken, so an existing
// log is never written over.
QString uniqueFilePath(const QString &basePath, const QString &extension);

// Which writer names a new log: each reads the log's own entries a little
// differently.
enum class Writer {
    CanBackpack, // start time from 0x1B4/0x1E8, serial from 0x5002 unless erased
    CanQ44,      // start time from 0x8051/0x800D, serial from 0x8050
    Bluetooth,   // start time from 0x1B4 alone; "_timeout" when the unit ended in error
};

struct NewLogName
{
    QString base;        // without folder and extension
    quint32 serial = 0;  // the serial the name carries; a log may name its own
    bool fromLog = false; // false: the log holds no log number, the fallback name stands
};

// The name a freshly downloaded log gets from its entries. index is the log
// index that was asked for (the fallback name carries it), nowUtc the download
// time, timeout true when the unit ended the log with an error code.
NewLogName newLogName(Writer writer, const EvgList2 &events, quint32 serial, quint32 index, const QDateTime &nowUtc,
                      bool timeout = false);

// Result of writing one new log.
struct SaveResult
{
    int rc = 0;     // 0, NamesTaken, or the container writer's code
    QString path;   // the file written
    QString error;  // for the user, empty on success
};
constexpr int NamesTaken = -30;

// Saves a container as a new log base(+"(n)").hvrb in folder. The whole file
// is written beside the target first and only then moved to a free name, a
// move that never replaces a file: an existing log is never overwritten, and a
// failed write leaves no partial log behind.
SaveResult saveNewLog(ChunkFile &file, const QString &folder, const QString &base);

// The Q44 synchronisation's reading: log index of a file name of the unit with
// that serial ("q44-<serial>_<index>_..."); false when the name is not one.
bool q44LogIndex(const QString &fileName, quint32 serial, quint32 *index);
// Folder filter of one Q44 unit's logs.
QString q44NameFilter(quint32 serial);

} // namespace LogFileName
