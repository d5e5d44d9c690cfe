#include "web/httpsession.h"

#include "web/httpexchange.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>

#include <curl/curl.h>

HttpSession::HttpSession() : m_jar(std::make_unique<QNetworkCookieJar>())
{
    HttpExchange::initLibrary();
    m_share = curl_share_init();
    if (m_share) {
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

HttpSession::~HttpSession()
{
    // Closes the connections it still holds.
    if (m_share)
        curl_share_cleanup(m_share);
}

QByteArray HttpSession::cookieField(const QUrl &url) const
{
    QByteArray field;
    for (const QNetworkCookie &c : m_jar->cookiesForUrl(url)) {
        if (!field.isEmpty())
            field += "; ";
        field += c.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return field;
}

void HttpSession::takeCookies(const QByteArray &setCookie, const QUrl &url)
{
    m_jar->setCookiesFromUrl(QNetworkCookie::parseCookies(setCookie), url);
}
