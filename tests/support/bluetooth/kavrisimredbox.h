#pragma once
#include "kavrisim.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>

#include <cstdint>

// The unit's log store as the Bluetooth line reaches it: "D0?" gives the
// index range, "D0?<index>" one log's size, "D0:<index>,..." starts a log as
// "RBH:" and every "D0N" then brings the next "RBD:" block with its CRC-8,
// and finally "RBS:" or "RBE:<code>". Plug it in with KavriSim::addService, or
// drive handleLine directly from a peer of your own. Switches for the faults
// the tool must survive; any thread, any time.
class KavriSimRedbox : public KavriSimService
{
public:
    struct Log
    {
        QByteArray data;     // as the unit stores it (hvrb_fixture.py btlog)
        uint32_t events = 0; // what "D0?<index>" reports, times 8 bytes
    };

    void setSerial(uint32_t serial);
    void addLog(uint32_t index, const QByteArray &data, uint32_t events);
    // The range "D0?" reports; by default the lowest and highest log held.
    void setRange(uint32_t first, uint32_t last);
    void setBlockSize(int bytes);
    // Block n (from 1) of every log goes out with a wrong CRC.
    void setCorruptBlock(int n);
    // End every log with "RBE:<code>" instead of "RBS:".
    void setEndCode(bool useRbe, int code);
    // After block n (from 1) of a log, say nothing more about that log.
    void setStallAfterBlock(int n);
    // Numbers out of range: "RBH:" gives total as the log's length and every
    // "RBD:" gives remaining as the bytes still to come, as written, in place
    // of the true figures; an empty text keeps the true one.
    void setHostileNumbers(const QByteArray &total, const QByteArray &remaining);

    bool handleLine(const QByteArray &line, QList<QByteArray> &out) override;

    // Counts of what went out.
    int blocksSent() const;
    int logsStarted() const;

private:
    QByteArray nextLine();

    mutable QMutex m_mutex;
    uint32_t m_serial = 0x0012ABCD;
    QMap<uint32_t, Log> m_logs;
    bool m_rangeSet = false;
    uint32_t m_first = 0, m_last = 0;
    int m_blockSize = 64;
    int m_corrupt = 0;
    bool m_rbe = false;
    int m_endCode = 0;
    int m_stallAfter = 0;
    QByteArray m_hostileTotal;
    QByteArray m_hostileRemaining;

    bool m_active = false;
    uint32_t m_index = 0;
    int m_offset = 0;
    int m_block = 0;
    bool m_ended = false;
    int m_blocksSent = 0;
    int m_started = 0;
};
