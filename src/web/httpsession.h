#pragma once
#include <QUrl>

#include <memory>

class QNetworkCookieJar;
class QThread;

// What one client keeps between its requests, as a network manager of its
// own kept it: the open connections to its server, ready for the next
// request, and the cookies that server set, held in memory only and sent
// back by the jar's domain and path rules. Nothing of it is written to disk
// or shared with another client. Its handle belongs to the thread whose
// transfers use it (the network thread, for the window's exchanges); the
// exchanges that use it share it while they run, so it goes with the last.
// (Each thread also keeps one for exchanges without a session, for its
// handle alone: their connections close as they end, and they keep no
// cookie.)
class HttpSession
{
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    static std::shared_ptr<HttpSession> create() { return std::make_shared<HttpSession>(); }
    // The calling thread's own, for exchanges without a session.
    static HttpSession &ofThread();
    // Lets go of what the calling thread keeps of the libraries: the
    // exchanges it let go of with deleteLater are deleted, then its own
    // handle is closed and the TLS library's state of the thread freed.
    // Every thread that made exchanges calls it before its run returns, its
    // exchanges and sessions gone. Left to the thread's exit, that state is
    // freed after the thread's owner has stopped waiting for it, when the
    // program may be ending: its cleanup then meets the thread's (a leak, or
    // a double free).
    static void endOfThread();
    // For a worker's run(): made first, it calls endOfThread() as the run
    // returns, by any road, once the rest of the run is gone.
    struct ThreadEnd
    {
        ThreadEnd() = default;
        ThreadEnd(const ThreadEnd &) = delete;
        ThreadEnd &operator=(const ThreadEnd &) = delete;
        ~ThreadEnd() { endOfThread(); }
    };

    // The library's handle that keeps the session's connections and name
    // lookups, for one exchange at a time: null while another has it (that
    // exchange then makes a handle, and connections, of its own).
    void *takeHandle(const void *exchange);
    // Given back by the exchange that took it, its transfer removed.
    void giveBackHandle(const void *exchange);

    // The Cookie field for a request to url, empty when the jar holds none for it.
    QByteArray cookieField(const QUrl &url) const;
    // One Set-Cookie value of an answer from url.
    void takeCookies(const QByteArray &setCookie, const QUrl &url);

private:
    void *m_multi = nullptr;
    QThread *m_home = nullptr; // where m_multi was made
    const void *m_holder = nullptr;
    // Made when a cookie is first set or asked for.
    mutable std::unique_ptr<QNetworkCookieJar> m_jar;
};
