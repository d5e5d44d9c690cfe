#pragma once
#include <QUrl>

#include <memory>

class QNetworkCookieJar;

// What one client keeps between its requests, as a network manager of its
// own kept it: the open connections to its server, ready for the next
// request, and the cookies that server set, held in memory only and sent
// back by the jar's domain and path rules. Nothing of it is written to disk
// or shared with another client. It belongs to the thread that made it; the
// exchanges that use it share it while they run, so it goes with the last.
class HttpSession
{
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    static std::shared_ptr<HttpSession> create() { return std::make_shared<HttpSession>(); }

    // The library's shared state: the connection cache and name lookups.
    void *shareHandle() const { return m_share; }

    // The Cookie field for a request to url, empty when the jar holds none for it.
    QByteArray cookieField(const QUrl &url) const;
    // One Set-Cookie value of an answer from url.
    void takeCookies(const QByteArray &setCookie, const QUrl &url);

private:
    void *m_share = nullptr;
    std::unique_ptr<QNetworkCookieJar> m_jar;
};
