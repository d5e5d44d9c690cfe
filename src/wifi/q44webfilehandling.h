#pragma once
#include "web/networkconfig.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class MultipartFormBody;
class QIODevice;

// The one client of the Q44 unit's own web server. Every call blocks the
// calling thread in a local event loop until the reply is in, its time-out
// lapses or externalStopDownload fires; it is meant for worker threads.
// Each call opens a connection of its own and closes it before it returns,
// so nothing of one call (a connection, a cookie) reaches the next.
// The unit's address comes from NetworkConfig only.
class Q44WebFileHandling : public QObject
{
    Q_OBJECT
public:
    explicit Q44WebFileHandling(QObject *parent = nullptr);
    explicit Q44WebFileHandling(const NetworkConfig &config, QObject *parent = nullptr);

    QUrl makeUrl(const QString &path) const;

    QString getSystemInfo();
    QString getRedboxInfo();
    // *answered (when given) tells an empty list from a list that did not
    // come whole: not answered in time, cut at its cap, or refused.
    QString getRedboxList(bool *answered = nullptr);
    int getRedboxFile(int index, const QString &folder, int timeoutSeconds, bool makeUnique);
    // The same for the unit with that serial: its earlier copy of this log
    // (named "q44-<serial>_<index>_...") is the one file it may replace.
    int getRedboxFile(int index, const QString &folder, int timeoutSeconds, bool makeUnique, quint32 serial);
    int uploadFirmware(const QString &filePath);
    int systemReboot();
    int systemPoweroff();
    int systemRecovery();
    int uploadPicture(const QString &filePath);
    int uploadMap(const QString &filePath);
    QString getDivelogInfo();
    int getRedboxCount();
    int getDivelogCount();
    QString getDivelogList();
    int getDivelogFile(int index, const QString &folder, int timeoutSeconds, bool makeUnique);

    // The cores. httpGet gives the simplified body, empty unless the unit
    // answered with a clean 2xx reply (*answered, when given, says which).
    QByteArray httpGet(const QString &path, int timeoutSeconds, bool *answered = nullptr);
    // 0 after a clean 2xx reply; -1 otherwise; -2 when the file is missing.
    int postFile(const QString &path, const QString &filePath, const QString &fieldName, int timeoutSeconds,
                 bool withContentType);
    int postCommand(const QString &command);
    // A log of one unit, as the synchronisation names and finds its files.
    struct UnitLog {
        quint32 serial = 0;
        quint32 index = 0;
    };
    // Bytes received; 0 when nothing was kept (no usable name, a refused
    // name, no log, no free name, or a replacement that could lose events);
    // -1 when the exchange failed (no reply in time, an error, a non-2xx
    // status or a short body). A file already in the folder is replaced only
    // when it is own's earlier copy; any other name is taken only while free,
    // else the next free one ("name(n).hvrb").
    qint64 downloadToFolder(const QString &path, const QString &folder, int timeoutSeconds, bool makeUnique,
                            const UnitLog *own = nullptr);

    // Widget-free parsers, public so they are tested without a unit.
    static QString pageToText(const QByteArray &body);
    static QString systemInfoFromText(const QString &plainText);
    static QString sysVersionLines(const QString &value);
    static QString fwVersionLines(const QString &value);
    static QString redboxListFromText(const QString &plainText);
    static int countFromBody(const QByteArray &body);
    static QString imageContentType(const QString &suffix);
    // The name from a Content-Disposition value, or empty.
    static QString fileNameFromDisposition(const QByteArray &disposition);
    // True when name is a plain log file name that stays inside its folder.
    static bool isSafeLogName(const QString &name);
    // The events of a log file as a download keeps it and the synchronisation
    // finds it again: a log of any form the log reader reads, with or without
    // events; -1 when the file is no log.
    static int logEvents(const QString &path);
    // True when name is the file the synchronisation counts as that log.
    static bool isUnitLogName(const QString &name, const UnitLog &log);

    // Per-request time-outs, shrunk by tests.
    struct Timeouts {
        int systemInfo = 3;
        int range = 3;
        int list = 5;
        int command = 5;
        int firmware = 240;
        int picture = 30;
    };
    Timeouts timeouts;

signals:
    void s_progressText(QString);
    void s_progressData(qlonglong bytesReceived, qlonglong bytesTotal);
    void externalStopDownload();

public slots:
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);

    // Asked before each call waits: true ends the call at once, as
    // externalStopDownload does. A worker passes its stop flag, so a stop
    // told just before a call began is not missed.
    void setStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }

private:
    struct Reply {
        bool clean = false;    // the whole answer, within its cap, with a 2xx status
        QByteArray body;       // when no sink took it
        QByteArray disposition;
        qint64 received = 0;
    };
    // Sends and waits until the answer has ended, the time-out has lapsed or
    // the call is stopped; the body, at most cap bytes, goes to sink or into
    // out->body. Returns out->clean.
    bool exchange(const QString &path, MultipartFormBody *multipart, int timeoutSeconds, qint64 cap, QIODevice *sink,
                  Reply *out);
    int postMultipart(const QString &path, MultipartFormBody *multipart, int timeoutSeconds);
    int uploadFile(const QString &path, const QString &filePath, const QString &fieldName, int timeoutSeconds,
                   bool withContentType);

    QString m_address;
    std::function<bool()> m_stopCheck;
};
