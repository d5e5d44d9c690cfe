#include "web/httpsession.h"

#include "web/httpexchange.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>

#include <curl/curl.h>

HttpSession::HttpSession() = default;

HttpSession::~HttpSession()
{
    // Closes the connections it still holds.
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM *>(m_multi));
}

void *HttpSession::takeHandle(const void *exchange)
{
    if (m_holder)
        return nullptr;
    if (!m_multi) {
        HttpExchange::initLibrary();
        m_multi = curl_multi_init();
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
