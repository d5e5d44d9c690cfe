// The bytes a reader has taken off a connection, as the system counts them,
// over a real TCP connection on loopback: while the peer keeps sending and
// the reader takes nothing, the count stands still, whatever arrives between
// the system's two answers it is made of.
#include "web/connectionreads.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

class TestConnectionreads : public QObject
{
    Q_OBJECT
private slots:
    void standsStillWhileThePeerSends();
};

void TestConnectionreads::standsStillWhileThePeerSends()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 1), 0);
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
    const int reader = ::socket(AF_INET, SOCK_STREAM, 0);
    QCOMPARE(::connect(reader, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const int peer = ::accept(listener, nullptr, nullptr);
    QVERIFY(peer >= 0);
    // A large window, so the peer goes on sending while nothing is read.
    const int window = 64 << 20;
    ::setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        const QByteArray piece(4096, 'p');
        while (!stop) {
            if (::send(peer, piece.constData(), size_t(piece.size()), MSG_DONTWAIT) < 0)
                std::this_thread::yield();
        }
    });
    qint64 taken = 0;
    char buffer[1000];
    for (int round = 0; round < 4; ++round) {
        // Take a little, then count many times while the peer keeps sending.
        qint64 got = 0;
        while (got < qint64(sizeof buffer)) {
            const ssize_t n = ::recv(reader, buffer + got, sizeof buffer - size_t(got), 0);
            QVERIFY(n > 0);
            got += n;
        }
        taken += got;
        int off = 0;
        for (int i = 0; i < 20000; ++i) {
            const qint64 counted = ConnectionReads::readOff(reader);
            if (counted != taken && ++off == 1)
                qInfo("round %d, count %d: %lld counted, %lld taken", round, i, counted, taken);
        }
        QCOMPARE(off, 0);
    }
    stop = true;
    sender.join();
    ::close(reader);
    ::close(peer);
    ::close(listener);
}

QTEST_GUILESS_MAIN(TestConnectionreads)
#include "tst_connectionreads.moc"
