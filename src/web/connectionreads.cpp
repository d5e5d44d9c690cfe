#include "web/connectionreads.h"

// The kernel's own TCP counters (glibc's copy of the structure stops short
// of them), in a translation unit of its own.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// Received in order by the system, since the connection opened; -1 when it
// cannot tell.
qint64 bytesReceived(int fd)
{
    struct tcp_info info;
    std::memset(&info, 0, sizeof info);
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < socklen_t(offsetof(struct tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received))
        return -1;
    return qint64(info.tcpi_bytes_received);
}

} // namespace

qint64 ConnectionReads::readOff(int fd)
{
    // Received, less what still waits to be read: two answers of the
    // system, between which a segment may arrive (64 KiB on loopback) and
    // count in the second alone. What was read only changes when the
    // reader reads, so an answer framed by two equal counts of what was
    // received is exact; a peer that sends without pause is asked again.
    qint64 received = bytesReceived(fd);
    for (int attempt = 0; received >= 0; ++attempt) {
        int waiting = 0;
        if (::ioctl(fd, SIOCINQ, &waiting) != 0)
            waiting = 0;
        const qint64 after = bytesReceived(fd);
        if (after == received || after < 0 || attempt == 15)
            return received - qMax(0, waiting);
        received = after;
    }
    return -1;
}

quint64 ConnectionReads::identityOf(int fd)
{
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
        return 0;
    const auto port = [](const sockaddr_storage &a) -> quint64 {
        if (a.ss_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
        if (a.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
        return 0;
    };
    // This machine's port tells its connections apart; the peer's is added
    // for a port reused towards another peer.
    return port(local) << 16 | port(peer) | quint64(fd + 1) << 32;
}

void ConnectionReads::watch(int fd)
{
    const qint64 now = readOff(fd);
    if (now < 0)
        return;
    const quint64 identity = identityOf(fd);
    auto it = m_sockets.find(fd);
    if (it != m_sockets.end() && it->watched)
        return;
    if (it != m_sockets.end() && it->identity == identity) {
        // The same connection again: counted on from where it was let go.
        it->watched = true;
        return;
    }
    // A connection new to this transfer: what others read on it is theirs.
    m_sockets.insert(fd, Socket{identity, now, true});
}

void ConnectionReads::unwatch(int fd)
{
    auto it = m_sockets.find(fd);
    if (it == m_sockets.end() || !it->watched)
        return;
    const qint64 now = readOff(fd);
    if (now >= it->base) {
        m_let += now - it->base;
        it->base = now;
    }
    it->watched = false;
}

void ConnectionReads::unwatchAll()
{
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it)
        unwatch(it.key());
}

qint64 ConnectionReads::total() const
{
    qint64 sum = m_let;
    for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it) {
        if (!it->watched)
            continue;
        const qint64 now = readOff(it.key());
        if (now > it->base)
            sum += now - it->base;
    }
    return sum;
}
