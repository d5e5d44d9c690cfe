#include "web/httpsession.h"

#include "web/httptransfer.h"
#include "web/networkthread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QThread>

#include <curl/curl.h>
#include <openssl/crypto.h>

HttpSession::HttpSession() = default;

HttpSession::~HttpSession()
{
    if (!m_multi)
        return;
    // Closes the connections it still holds, in the thread that made them:
    // a session of the window's is let go in the window's thread, which
    // makes no call into the library.
    CURLM *multi = static_cast<CURLM *>(m_multi);
    if (m_home != QThread::currentThread() && networkthread::isIt(m_home)
        && networkthread::post([multi] { curl_multi_cleanup(multi); }))
        return;
    curl_multi_cleanup(multi);
}

HttpSession &HttpSession::ofThread()
{
    thread_local HttpSession own;
    return own;
}

void HttpSession::endOfThread()
{
    // A transfer holds the thread's handle until it is deleted: one whose
    // exchange was let go of with deleteLater gives it back here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    HttpSession &own = ofThread();
    if (own.m_multi && !own.m_holder) {
        curl_multi_cleanup(static_cast<CURLM *>(own.m_multi));
        own.m_multi = nullptr;
    }
    // Last: closing a connection still uses the TLS state of the thread.
    OPENSSL_thread_stop();
}

void *HttpSession::takeHandle(const void *exchange)
{
    if (m_holder)
        return nullptr;
    if (!m_multi) {
        HttpTransfer::initLibrary();
        m_multi = curl_multi_init();
        m_home = QThread::currentThread();
    }
    if (m_multi)
        m_holder = exchange;
    return m_multi;
}

void HttpSession::giveBackHandle(const void *exchange)
{
    if (m_holder != exchange || !m_multi)
        return;
    // Nothing of the exchange is called from here on.
    CURLM *multi = static_cast<CURLM *>(m_multi);
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, nullptr);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, nullptr);
    m_holder = nullptr;
}

QByteArray HttpSession::cookieField(const QUrl &url) const
{
    QByteArray field;
    if (!m_jar)
        return field;
    for (const QNetworkCookie &c : m_jar->cookiesForUrl(url)) {
        if (!field.isEmpty())
            field += "; ";
        field += c.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return field;
}

void HttpSession::takeCookies(const QByteArray &setCookie, const QUrl &url)
{
    if (!m_jar)
        m_jar = std::make_unique<QNetworkCookieJar>();
    m_jar->setCookiesFromUrl(QNetworkCookie::parseCookies(setCookie), url);
}
