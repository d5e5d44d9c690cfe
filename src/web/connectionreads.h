#pragma once
#include <QHash>
#include <QtGlobal>

// The bytes a transfer has read off its connections, as the system counts
// them: whatever the HTTP library does with them (hands them over, or
// throws them away as a chunk's extension, a proxy's ignored answer, TLS
// framing). A socket is counted from when the transfer first watches it; a
// socket it watches again is counted on from where it was, unless it is
// another connection by then (the same number, reused).
class ConnectionReads
{
public:
    // The transfer watches fd (again).
    void watch(int fd);
    // The transfer no longer watches fd: what was read on it so far stays counted.
    void unwatch(int fd);
    // Every socket let go.
    void unwatchAll();
    // Read off every socket the transfer watched, up to now.
    qint64 total() const;

    // Bytes taken off a connected TCP socket by its reader, since it
    // connected; -1 when the system cannot tell.
    static qint64 readOff(int fd);

private:
    struct Socket {
        quint64 identity = 0; // the connection's two ends
        qint64 base = 0;      // readOff when counting began, less what was counted before
        bool watched = false;
    };
    static quint64 identityOf(int fd);

    QHash<int, Socket> m_sockets;
    qint64 m_let = 0; // counted on sockets no longer watched
};
