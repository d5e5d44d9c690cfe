#pragma once
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

// Reads dive logs out of the unit over the Bluetooth line: formats the "D0"
// requests, takes the "RB..." replies, paces the unit with "D0N" after each,
// checks every data block's CRC-8 and writes a finished log as a ".hvrb" file.
// Lives in the GUI thread, but the Bluetooth link hands it the unit's lines on
// its port thread: every field is read and written under m_mutex, and its
// signals reach receivers in other threads queued.
class BtRedboxParser : public QObject
{
    Q_OBJECT
public:
    explicit BtRedboxParser(QObject *parent = nullptr);
    ~BtRedboxParser() override;

    // A log longer than this is no log of a unit; its transfer fails.
    static constexpr int MaxLogBytes = 64 * 1024 * 1024;

    mutable QMutex m_mutex; // everything below
    QString m_folder;
    quint32 m_index_first = 0;
    quint32 m_index_last = 0;
    bool m_index_valid = false;
    quint32 m_info_seq = 0;
    quint32 m_info_size = 0;
    bool m_info_valid = false;
    QByteArray m_data;
    quint32 m_remaining = 0;
    quint32 m_serial = 0;
    // The serial the download knows the unit by; when not 0 it names the
    // logs written, so they are found again as this unit's local copies.
    quint32 m_unit_serial = 0;
    quint32 m_log_number = 0;
    quint32 m_total = 0;
    qint32 m_end_code = 0;
    bool m_file_written = false; // the current transfer has ended, with a file or without
    QString m_last_file;
    bool m_transfer_active = false;
    // The current transfer failed (a bad block, a log too long): it ends
    // without a file once the unit closes it.
    bool m_transfer_failed = false;
    // Why the last transfer left no file; empty when it wrote one.
    QString m_last_error;
    // Every "RB..." line taken; a waiting reader sees the unit is still talking.
    quint32 m_lines = 0;

    // Writes the collected log; the container writer's result, or a negative
    // code when the data does not decipher or no free name is left.
    int writeRedboxFile(int timeout, const QString &folder);

signals:
    void sigWriteData(QByteArray data);
    void eventRedboxIndexUpdate();
    void eventRedboxFileUpdate();
    void eventRedboxFileBlock(int blockNr);
    void eventRedboxFileStatus(QString str, int progress);

public slots:
    void handleWriteData(QByteArray event);
    void clear();
    void request_redbox_index(uint idx);
    void request_redbox_index() { request_redbox_index(0xFFFFFFFFu); }
    void request_redbox_file(uint idx, uint eventnr = 0, uint len = 0xFFFFFFFFu);
    void ask_for_next_block();
    // Drops the transfer under way: what has arrived is discarded and the
    // unit's later lines for it write nothing.
    void cancel_transfer();

private:
    // Under m_mutex: moves on whenever a transfer begins, is dropped or ends,
    // so a block decoded outside the lock is kept only by the transfer it
    // came in.
    quint64 m_transfer = 0;

    void send(const QString &line);
    void finishLog(bool write);
    float percent() const;
};
