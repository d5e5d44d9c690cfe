#pragma once
#include "store/divelogtask.h"
#include "store/logdownloadplan.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class CanHandler;

using CanLogEntry = DownloadLogEntry;

// Copies the logs of one unit that the dive folder lacks (or holds shorter)
// over the CAN log-file service. One step per tick; the view re-arms its
// timer with the period each step returns and ends when the run is done.
class CanLogDownload : public QObject, public LogDownloadRun
{
    Q_OBJECT
public:
    CanLogDownload(CanHandler *can, bool q44, quint32 serial, quint8 node, const QString &folder,
                   Timing timing = Timing(), QObject *parent = nullptr);
    ~CanLogDownload() override;

    int tick() override;

    // The two writers: 0 and the file in *path, or a negative result (the
    // content did not decipher, the file could not be saved).
    int writeZvkLog(const QString &folder, quint32 index, const QByteArray &content, int length,
                    QString *path = nullptr, QString *error = nullptr);
    int writeQ44Log(const QString &folder, quint32 index, const QByteArray &content, int length,
                    QString *path = nullptr, QString *error = nullptr);

    quint32 serial() const { return m_serial; }

private:
    int writeLog(bool q44, const QString &folder, quint32 index, const QByteArray &content, int length,
                 QString *path, QString *error);
    // True when a request may go out now: the transport is idle, or our own
    // abandoned request is what keeps it busy, or it stayed busy too long.
    bool readyToSend();
    bool transportQuiet() const;
    bool waitedTooLong() const { return m_waitClock.elapsed() > m_timing.waitLimitMs; }
    void restartWait() { m_waitClock.restart(); }

    CanHandler *m_can;
    bool m_q44;
    quint32 m_serial;
    quint8 m_node;
    QString m_folder;

    quint32 m_first = 0;
    quint32 m_last = 0;
    int m_lastReceived = 0;
    bool m_abandoned = false;
};
