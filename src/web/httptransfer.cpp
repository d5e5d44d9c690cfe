#include "web/httptransfer.h"

#include "web/httpbodydecoder.h"

#include <QHostAddress>
#include <QIODevice>
#include <QLocale>
#include <QMetaObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <curl/curl.h>
#include <poll.h>
#include <sys/socket.h>

#include <QSet>

#include <algorithm>
#include <mutex>

namespace {

CURL *easyOf(void *p) { return static_cast<CURL *>(p); }
CURLM *multiOf(void *p) { return static_cast<CURLM *>(p); }

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool hasField(const QList<QPair<QByteArray, QByteArray>> &fields, const char *name)
{
    for (const auto &f : fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The Host field as a network manager wrote it: the port whenever the URL
// names one, an IPv6 address in brackets.
QByteArray hostField(const QUrl &url)
{
    QByteArray host;
    QHostAddress address;
    if (address.setAddress(url.host()))
        host = address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + url.host().toLatin1() + ']'
                                                                   : url.host().toLatin1();
    else
        host = url.host(QUrl::FullyEncoded).toLatin1();
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// The proxy Qt's own decision gives for url (the first it names).
QNetworkProxy systemProxyFor(const QUrl &url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

// The proxy as the library takes it: empty for none.
QByteArray proxyUrl(const QNetworkProxy &proxy)
{
    QByteArray scheme;
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        scheme = "http";
        break;
    case QNetworkProxy::Socks5Proxy:
        scheme = proxy.capabilities() & QNetworkProxy::HostNameLookupCapability ? "socks5h" : "socks5";
        break;
    default:
        return QByteArray();
    }
    QByteArray host = proxy.hostName().toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    return scheme + "://" + host + ':' + QByteArray::number(proxy.port());
}

// The certificates trusted in place of the system's, when the program's
// default TLS configuration names its own; empty: the system's.
QByteArray trustedCertificates()
{
    QByteArray pem;
    for (const QSslCertificate &c : QSslConfiguration::defaultConfiguration().caCertificates())
        pem += c.toPem();
    return pem;
}

// The proxies (their address and user) that asked for Basic credentials:
// later requests through one carry them at once, as a network manager's
// did once the proxy had asked, so a request body crosses once.
std::mutex basicProxiesMutex;
QSet<QByteArray> &basicProxies()
{
    static QSet<QByteArray> proxies;
    return proxies;
}

QByteArray proxyKey(const QNetworkProxy &proxy)
{
    return proxyUrl(proxy) + ' ' + proxy.user().toUtf8();
}

} // namespace

void HttpTransfer::initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray HttpTransfer::acceptLanguage(const QString &localeName)
{
    const QString name = QString(localeName).replace(QLatin1Char('_'), QLatin1Char('-'));
    if (name == QLatin1String("C"))
        return "en,*";
    if (name.startsWith(QLatin1String("en-")))
        return (name + QLatin1String(",*")).toLatin1();
    return (name + QLatin1String(",en,*")).toLatin1();
}

HttpTransfer::HttpTransfer(const HttpRequest &request, const TransferGuard::Limits &limits, QIODevice *sink,
                           QObject *parent)
    : QObject(parent), m_request(request), m_sink(sink), m_guard(limits, this)
{
    connect(&m_guard, &TransferGuard::ended, this, &HttpTransfer::guardEnded);
    // Bytes the system holds for a connection, not yet handed over, count
    // before a limit is judged: a loaded machine may run the limit's timer
    // before the connection's turn.
    m_guard.setCatchUp([this] { catchUp(); });
}

HttpTransfer::~HttpTransfer()
{
    m_guard.disconnect(this);
    release();
}

QString HttpTransfer::failureText() const
{
    const QString text = m_guard.failureText();
    // The proxy is named when it failed: no answer came through it, or the
    // answer was its own (then the text names it already). Once a tunnel is
    // open (an HTTP proxy's or a SOCKS one's), what comes is the server's.
    // (An http request through an HTTP proxy has no tunnel: all is through it.)
    const bool tunnelOpen = (m_proxyKind != ProxyKind::Http || isHttps(m_request.url)) && m_phase >= Phase::Handshake;
    if (text.isEmpty() || m_proxy.isEmpty() || m_answerBegan || m_proxyFailed || outcome() == Outcome::Cancelled
        || tunnelOpen)
        return text;
    return QStringLiteral("no answer through the proxy %1: %2").arg(m_proxy, text);
}

QString HttpTransfer::proxyText(const QString &what) const
{
    return QStringLiteral("the proxy %1 %2").arg(m_proxy, what);
}

QByteArray HttpTransfer::rawHeader(const QByteArray &name) const
{
    for (const auto &f : m_fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    return QByteArray();
}

QByteArray HttpTransfer::takeBody()
{
    QByteArray out;
    out.swap(m_body);
    return out;
}

void HttpTransfer::start()
{
    const QUrl &url = m_request.url;
    m_bodySize = m_request.source ? m_request.source->size() : m_request.body.size();
    m_guard.start();
    m_readsClock.start();
    if (!url.isValid() || url.host().isEmpty()
        || (!isHttps(url) && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)) {
        const QString why = QStringLiteral("cannot send to %1").arg(url.toDisplayString());
        QMetaObject::invokeMethod(this, [this, why] { m_guard.finish(Outcome::Failed, why); }, Qt::QueuedConnection);
        return;
    }
    if (!setUp()) {
        release();
        QMetaObject::invokeMethod(
            this, [this] { m_guard.finish(Outcome::Failed, QStringLiteral("the HTTP library cannot start a request")); },
            Qt::QueuedConnection);
    }
}

// The fields as a network manager ordered them: Host, the request's own,
// its cookies, the length of a body, then what every request carried. The
// library's own Accept, Expect and Proxy-Connection are taken out: nothing
// is added. A value with a line break would start a field of its own, so
// such a field is left out.
QList<QByteArray> HttpTransfer::headerLines() const
{
    const auto &own = m_request.fields;
    QList<QByteArray> lines;
    const auto add = [&lines](const QByteArray &name, const QByteArray &value) {
        if (!name.contains('\r') && !name.contains('\n') && !value.contains('\r') && !value.contains('\n'))
            lines.append(name + ": " + value);
    };
    add("Host", hostField(m_request.url));
    for (const auto &f : own)
        add(f.first, f.second);
    if (m_request.session && !hasField(own, "Cookie")) {
        const QByteArray cookies = m_request.session->cookieField(m_request.url);
        if (!cookies.isEmpty())
            add("Cookie", cookies);
    }
    if ((m_bodySize > 0 || m_request.method == "POST" || m_request.method == "PUT") && !hasField(own, "Content-Length"))
        add("Content-Length", QByteArray::number(m_bodySize));
    if (!hasField(own, "Connection") && !m_request.connection.isEmpty())
        add("Connection", m_request.connection);
    if (!hasField(own, "Accept-Encoding"))
        add("Accept-Encoding", "gzip, deflate");
    if (!hasField(own, "Accept-Language"))
        add("Accept-Language", acceptLanguage(QLocale::system().name()));
    if (!hasField(own, "User-Agent"))
        add("User-Agent", "Mozilla/5.0");
    return lines << "Accept:" << "Expect:" << "Proxy-Connection:";
}

bool HttpTransfer::setUp()
{
    initLibrary();
    // A session's own handle keeps its connections for the next request; an
    // exchange without one uses its thread's handle, and its connection is
    // closed when it ends.
    if (!m_request.session) {
        m_handleOwner = &HttpSession::ofThread();
    } else {
        m_handleOwner = m_request.session.get();
    }
    m_multi = m_handleOwner->takeHandle(this);
    if (!m_multi) {
        m_handleOwner = nullptr;
        m_multi = curl_multi_init();
    }
    m_easy = curl_easy_init();
    if (!m_multi || !m_easy)
        return false;
    CURLM *multi = multiOf(m_multi);
    CURL *easy = easyOf(m_easy);
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &HttpTransfer::socketCallback);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &HttpTransfer::timerCallback);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);

    m_errorBuffer = new char[CURL_ERROR_SIZE];
    m_errorBuffer[0] = 0;
    const QUrl &url = m_request.url;
    const QByteArray target = url.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, target.constData()) == CURLE_OK;
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    // No signals from the library: it runs in threads of the program's own.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A cancel during a name lookup does not wait for the lookup.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // A connection of this exchange alone is closed at its end, not kept.
    if (!m_request.session)
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // The second try goes on a connection of its own.
    if (m_retried)
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(ReadStepBytes));
    // Chunks are taken apart here, from the bytes as they came: their
    // framing is counted and bounded as what it is, never mistaken for a
    // runaway, and never judged in the library's words.
    curl_easy_setopt(easy, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // The connection is ready for the request, new or kept (a proxy's way
    // through and a handshake done before): what comes now is the server's.
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HttpTransfer::prereqCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    const TransferGuard::Limits &limits = m_guard.limits();
    if (limits.minBytesPerSecond > 0 && limits.stallMs > 0) {
        // The rate is judged over any span of the silence limit too, so a
        // peer that drips bytes ends that long after its rate fell, whatever
        // length it announced.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, long(limits.minBytesPerSecond));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long((limits.stallMs + 999) / 1000));
    }
    // Every connection the transfer opens is seen here, the library's own
    // second one too.
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &HttpTransfer::socketOptions);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);

    if (m_request.method == "POST" || m_request.source || !m_request.body.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_bodySize));
        if (m_request.source) {
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpTransfer::readCallback);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            // The library sends a body again after a proxy asked for its
            // credentials, from the start.
            curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &HttpTransfer::seekCallback);
            curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
        } else {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_request.body.constData());
        }
        if (m_request.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_request.method.constData());
    } else if (m_request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (m_request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_request.method.constData());
    }

    curl_slist *list = nullptr;
    for (const QByteArray &line : headerLines()) {
        curl_slist *grown = curl_slist_append(list, line.constData());
        if (!grown) {
            curl_slist_free_all(list);
            return false;
        }
        list = grown;
    }
    m_headers = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    // The system's proxy for the URL, or none; the library's own reading of
    // the environment is switched off so that one decision holds.
    QByteArray proxy;
    QNetworkProxy chosen(QNetworkProxy::NoProxy);
    if (m_request.systemProxy) {
        chosen = systemProxyFor(url);
        proxy = proxyUrl(chosen);
    }
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    m_proxyKind = proxy.isEmpty() ? ProxyKind::None
                  : chosen.type() == QNetworkProxy::Socks5Proxy ? ProxyKind::Socks
                                                                : ProxyKind::Http;
    // A SOCKS 5 greeting's answer takes 2 bytes, a user's credentials' 2
    // more, the answer to the connection 10 (an IPv4 address).
    m_socksBytes = chosen.user().isEmpty() ? 12 : 14;
    m_phase = Phase::Connecting; // nothing came yet
    enterPhase(firstPhase());
    if (!proxy.isEmpty()) {
        m_proxy = QStringLiteral("%1:%2").arg(chosen.hostName()).arg(chosen.port());
        m_proxyKey = proxyKey(chosen);
        if (!chosen.user().isEmpty()) {
            // Given when the proxy asks, in the scheme it asks for; at once
            // to a proxy known to ask for Basic ones.
            bool basic = false;
            {
                std::lock_guard<std::mutex> lock(basicProxiesMutex);
                basic = basicProxies().contains(m_proxyKey);
            }
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, chosen.user().toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, chosen.password().toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(basic ? CURLAUTH_BASIC : CURLAUTH_ANY));
        }
        // The proxy's own answer to a tunnel is handed over, line by line,
        // so its head's end is seen here: the proxy's, never the server's.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 0L);
        if (isHttps(url)) {
            // The tunnel's request carries what a network manager's carried.
            curl_slist *tunnel = curl_slist_append(nullptr, "User-Agent: Mozilla/5.0");
            if (!tunnel)
                return false;
            m_proxyHeaders = tunnel;
            curl_easy_setopt(easy, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
            curl_easy_setopt(easy, CURLOPT_PROXYHEADER, tunnel);
        }
    }
    if (isHttps(url)) {
        const QByteArray pem = trustedCertificates();
        if (!pem.isEmpty()) {
            // The program's own list alone, as the network manager trusted it:
            // not the library's folder of the system's authorities beside it.
            curl_blob blob{const_cast<char *>(pem.constData()), size_t(pem.size()), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
    }
    if (!ok)
        return false;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
    m_resume = new QTimer(this);
    m_resume->setSingleShot(true);
    m_resume->setInterval(0);
    connect(m_resume, &QTimer::timeout, this, &HttpTransfer::resumeReceiving);
    ++m_inLibrary;
    const CURLMcode added = curl_multi_add_handle(multi, easy);
    --m_inLibrary;
    return added == CURLM_OK;
}

int HttpTransfer::socketOptions(void *self, int fd, int purpose)
{
    auto *x = static_cast<HttpTransfer *>(self);
    if (purpose == CURLSOCKTYPE_IPCXN)
        x->newConnection();
    const TransferGuard::Limits &limits = x->m_guard.limits();
    if (limits.minBytesPerSecond > 0 && limits.stallMs > 0) {
        // The rate of a request body is what the system takes of it: a send
        // buffer grown to megabytes would take a whole log at once and then
        // drain it on a slow link for minutes, seen as silence. Held small,
        // what it takes is what the link carries.
        const int bytes = int(SendBufferBytes);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    return CURL_SOCKOPT_OK;
}

// A connection opened for this transfer: a first one, or one the library
// or the transfer opens again (a kept connection that died as the request
// went, a second try). Through a proxy, the first bytes on it are the
// proxy's answer again, to a tunnel or a SOCKS request of its own, never
// the server's, whatever an earlier connection had come to.
void HttpTransfer::newConnection()
{
    m_tunnelOpen = false;
    m_tunnelLines = 0;
    m_connectionReads = m_reads.total();
    m_phase = Phase::Connecting;
    enterPhase(firstPhase());
}

int HttpTransfer::socketCallback(void *, int fd, int what, void *self, void *)
{
    static_cast<HttpTransfer *>(self)->watchSocket(fd, what);
    return 0;
}

int HttpTransfer::timerCallback(void *, long timeoutMs, void *self)
{
    auto *x = static_cast<HttpTransfer *>(self);
    if (!x->m_timer)
        return 0;
    if (timeoutMs < 0)
        x->m_timer->stop();
    else
        x->m_timer->start(int(qMin<long>(timeoutMs, INT_MAX)));
    return 0;
}

void HttpTransfer::watchSocket(int fd, int what)
{
    if (what == CURL_POLL_REMOVE) {
        m_reads.unwatch(fd);
        const Watch w = m_watches.take(fd);
        drop(w.read);
        drop(w.write);
        return;
    }
    m_reads.watch(fd);
    Watch &w = m_watches[fd];
    setNotifier(&w.read, fd, true, what & CURL_POLL_IN);
    setNotifier(&w.write, fd, false, what & CURL_POLL_OUT);
}

void HttpTransfer::setNotifier(QSocketNotifier **notifier, int fd, bool read, bool wanted)
{
    if (*notifier) {
        (*notifier)->setEnabled(wanted);
        return;
    }
    if (!wanted)
        return;
    auto *n = new QSocketNotifier(fd, read ? QSocketNotifier::Read : QSocketNotifier::Write);
    connect(n, SIGNAL(activated(QSocketDescriptor, QSocketNotifier::Type)), this,
            SLOT(socketReady(QSocketDescriptor, QSocketNotifier::Type)));
    *notifier = n;
}

void HttpTransfer::socketReady(QSocketDescriptor socket, QSocketNotifier::Type type)
{
    ++m_inNotifier;
    const QPointer<HttpTransfer> self(this);
    drive(int(socket), type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
    if (self)
        --m_inNotifier;
}

// A notifier is never deleted inside its own signal; it is switched off
// before the library closes its socket.
void HttpTransfer::drop(QSocketNotifier *notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->disconnect(this);
    if (m_inNotifier > 0)
        notifier->deleteLater();
    else
        delete notifier;
}

void HttpTransfer::drive(int fd, int events)
{
    if (!m_multi || isEnded())
        return;
    m_turnBytes = 0;
    int running = 0;
    ++m_inLibrary;
    curl_multi_socket_action(multiOf(m_multi), curl_socket_t(fd), events, &running);
    --m_inLibrary;
    afterLibrary();
}

void HttpTransfer::resumeReceiving()
{
    if (!m_easy || isEnded() || !m_receivePaused)
        return;
    m_receivePaused = false;
    m_turnBytes = 0;
    ++m_inLibrary;
    const CURLcode resumed = curl_easy_pause(easyOf(m_easy), CURLPAUSE_CONT);
    --m_inLibrary;
    // What was held is handed over inside that call; a piece refused then
    // (the cap reached) ends the transfer here, as the library tells it
    // only to this caller.
    if (resumed != CURLE_OK) {
        conclude(resumed);
        return;
    }
    afterLibrary();
}

void HttpTransfer::catchUp()
{
    if (!m_multi || m_inLibrary)
        return;
    QList<int> readable;
    for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it) {
        if (!it->read || !it->read->isEnabled())
            continue;
        pollfd p{it.key(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0)
            readable.append(it.key());
    }
    const QPointer<HttpTransfer> self(this);
    for (int fd : qAsConst(readable)) {
        if (!self || isEnded())
            return;
        drive(fd, CURL_CSELECT_IN);
    }
}

// Told outside the library's calls: a receiver may cancel or delete the
// exchange.
void HttpTransfer::afterLibrary()
{
    const QPointer<HttpTransfer> self(this);
    if (m_uploadMoved && m_bodySize > 0) {
        m_uploadMoved = false;
        emit uploadProgress(m_sent, m_bodySize);
        if (!self)
            return;
    }
    if (m_downloadMoved) {
        m_downloadMoved = false;
        emit downloadProgress(m_received, m_announced);
        if (!self)
            return;
    }
    if (m_releaseLater) {
        release();
        tellConcluded();
        return;
    }
    if (!m_multi || isEnded())
        return;
    // What the library read in that call, handed over or thrown away, counts.
    if (m_failure == Outcome::Running && !readsWithinBounds()) {
        m_guard.finish(m_failure, m_failureText);
        return;
    }
    if (m_receivePaused)
        m_resume->start();
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multiOf(m_multi), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy) {
            conclude(msg->data.result);
            return;
        }
    }
}

void HttpTransfer::conclude(int code)
{
    long tunnel = 0;
    curl_easy_getinfo(easyOf(m_easy), CURLINFO_HTTP_CONNECTCODE, &tunnel);
    followConnection();
    rememberProxyScheme();
    if (m_failure != Outcome::Running) {
        m_guard.finish(m_failure, m_failureText);
        return;
    }
    if (CURLcode(code) == CURLE_OK && m_proxyAnswer) {
        proxyRefused();
        m_guard.finish(m_failure, m_failureText);
        return;
    }
    if (!m_proxy.isEmpty() && tunnel != 0 && tunnel / 100 != 2) {
        m_proxyFailed = true;
        m_guard.finish(Outcome::Failed, proxyText(QStringLiteral("refused the tunnel: HTTP status %1").arg(tunnel)));
        return;
    }
    // The proxy began its answer to the tunnel and the library could not
    // take it (a line past the library's bound): what came was the proxy's,
    // and asking again would bring the same.
    if (CURLcode(code) != CURLE_OK && CURLcode(code) != CURLE_OPERATION_TIMEDOUT && m_proxyKind == ProxyKind::Http
        && isHttps(m_request.url) && !m_tunnelOpen
        && (m_tunnelLines > 0 || (m_phase == Phase::ProxyAnswer && m_reads.total() > m_connectionReads))) {
        m_proxyFailed = true;
        m_guard.finish(Outcome::Malformed, proxyText(QStringLiteral("answered the tunnel with a head that cannot be read: %1")
                                                         .arg(libraryText(code))));
        return;
    }
    const QString library = libraryText(code);
    switch (CURLcode(code)) {
    case CURLE_OK: {
        if (!m_headDone) {
            m_guard.finish(Outcome::Malformed, QStringLiteral("no answer head came"));
            return;
        }
        if (m_chunked && !m_chunks.ended()) {
            m_guard.finish(Outcome::Cut, QStringLiteral("answer cut before its last chunk, after %1 bytes").arg(m_received));
            return;
        }
        QString why;
        if (!m_decoder.finish([this](const char *d, qint64 n) { return keep(d, n); }, &why)) {
            m_guard.finish(Outcome::Cut, why);
            return;
        }
        if (m_sink)
            writeSink();
        if (m_failure != Outcome::Running) {
            m_guard.finish(m_failure, m_failureText);
            return;
        }
        m_guard.finish(Outcome::Done);
        return;
    }
    case CURLE_PARTIAL_FILE:
        m_guard.finish(Outcome::Cut, m_announced >= 0
                                         ? QStringLiteral("answer cut after %1 of %2 bytes").arg(m_received).arg(m_announced)
                                         : QStringLiteral("answer cut before its end, after %1 bytes").arg(m_received));
        return;
    case CURLE_OPERATION_TIMEDOUT:
        // Below the rate with no byte of an answer at all is silence, told
        // as the silence limit tells it.
        if (library.startsWith(QLatin1String("Operation too slow")) && m_answerBegan)
            m_guard.finish(Outcome::TooSlow, QStringLiteral("transfer slower than %1 bytes per second")
                                                 .arg(m_guard.limits().minBytesPerSecond));
        else if (library.startsWith(QLatin1String("Operation too slow")))
            m_guard.finish(Outcome::Stalled, QStringLiteral("no data moved for %1 ms").arg(m_guard.limits().stallMs));
        else
            m_guard.finish(Outcome::Stalled, library);
        return;
    case CURLE_OUT_OF_MEMORY:
        // The library holds a line of the head up to its own bound, far past ours.
        if (m_answerBegan && !m_headDone) {
            m_guard.finish(Outcome::Malformed, QStringLiteral("header line longer than %1 bytes").arg(MaxLineBytes));
            return;
        }
        Q_FALLTHROUGH();
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_RANGE_ERROR:
        m_guard.finish(Outcome::Malformed, QStringLiteral("not an HTTP answer: %1").arg(library));
        return;
    case CURLE_WRITE_ERROR:
        m_guard.finish(Outcome::SinkFailed, QStringLiteral("cannot write the answer: %1").arg(library));
        return;
    case CURLE_PROXY:
        // A SOCKS proxy's refusal: the connection it was asked for.
        m_proxyFailed = true;
        m_guard.finish(Outcome::Failed, proxyText(QStringLiteral("refused the connection: %1").arg(library)));
        return;
    case CURLE_RECV_ERROR:
        if (m_headDone && library.contains(QLatin1String("chunked-encoding"))) {
            // Read here first, the chunks were whole so far: what the
            // library found lies in bytes this exchange holds for later.
            m_guard.finish(Outcome::Malformed, QStringLiteral("the answer's chunks are malformed"));
            return;
        }
        Q_FALLTHROUGH();
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        if (m_answerBegan) {
            m_guard.finish(Outcome::Cut, QStringLiteral("connection closed inside the answer: %1").arg(library));
            return;
        }
        if (tryAgain())
            return;
        m_guard.finish(Outcome::Failed, QStringLiteral("connection closed before an answer"));
        return;
    default:
        break;
    }
    m_guard.finish(Outcome::Failed, library);
}

// The library's own words for how a transfer ended.
QString HttpTransfer::libraryText(int code) const
{
    return QString::fromUtf8(m_errorBuffer && m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(CURLcode(code)));
}

size_t HttpTransfer::fail(Outcome outcome, const QString &text)
{
    if (m_failure == Outcome::Running) {
        m_failure = outcome;
        m_failureText = text;
    }
    return 0;
}

size_t HttpTransfer::headerCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<HttpTransfer *>(self)->headerLine(data, size * count);
}

size_t HttpTransfer::headerLine(const char *data, size_t size)
{
    m_guard.noteMoved();
    if (m_proxyKind == ProxyKind::Http && isHttps(m_request.url) && !m_tunnelOpen && m_phase == Phase::ProxyAnswer)
        return tunnelLine(data, size);
    m_answerBegan = true;
    m_headBytes += qint64(size);
    m_handed += qint64(size);
    if (size > size_t(MaxLineBytes) + 2)
        return fail(Outcome::Malformed, QStringLiteral("header line longer than %1 bytes").arg(MaxLineBytes));
    if (m_headBytes > MaxHeadBytes)
        return fail(Outcome::Malformed, QStringLiteral("answer head longer than %1 bytes").arg(MaxHeadBytes));
    QByteArray line(data, int(size));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (!m_inHead && (!m_headDone || !m_bodyBegan) && line.startsWith("HTTP/")) {
        // A status line: an interim answer's or the final one's; or, after a
        // whole head and before any byte of its body, the answer to the
        // request sent again (a proxy asked for credentials): the answer is
        // the one that carries the body.
        if (m_headDone)
            resetAnswer();
        setPhase(Phase::Head);
        m_inHead = true;
        m_fields.clear();
        m_cookies.clear();
        const QList<QByteArray> parts = line.split(' ');
        m_headStatus = parts.size() > 1 ? parts.at(1).toInt() : 0;
        m_reason = parts.size() > 2 ? line.mid(parts.at(0).size() + parts.at(1).size() + 2) : QByteArray();
        return size;
    }
    if (line.isEmpty()) {
        if (m_inHead) {
            m_inHead = false;
            if (m_headStatus >= 200 && !headComplete())
                return 0;
        }
        return size;
    }
    if (++m_fieldCount > MaxFields)
        return fail(Outcome::Malformed, QStringLiteral("more than %1 header fields").arg(MaxFields));
    if (!m_inHead)
        return size; // a trailer: counted, not kept
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return size;
    const QByteArray name = line.left(colon).trimmed();
    const QByteArray value = line.mid(colon + 1).trimmed();
    m_fields.append({name, value});
    if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
        m_cookies.append(value);
    return size;
}

// A line of the proxy's answer to the tunnel: its bytes stay the proxy's,
// bounded with the rest of its answer (a page it sends with a refusal too).
// The tunnel is open when a head whose status is 2xx has ended: the lines
// before that end, however many, are the proxy's.
size_t HttpTransfer::tunnelLine(const char *data, size_t size)
{
    ++m_tunnelLines;
    if (size > 2 || (data[0] != '\r' && data[0] != '\n'))
        return size;
    long code = 0;
    curl_easy_getinfo(easyOf(m_easy), CURLINFO_HTTP_CONNECTCODE, &code);
    if (code / 100 == 2) {
        m_tunnelOpen = true;
        setPhase(Phase::Handshake);
    }
    return size;
}

// The answer so far was not the last one: the request goes again.
void HttpTransfer::resetAnswer()
{
    m_inHead = false;
    m_headDone = false;
    m_proxyAnswer = false;
    m_status = 0;
    m_headStatus = 0;
    m_reason.clear();
    m_fields.clear();
    m_cookies.clear();
    m_announced = -1;
    m_decoder.reset();
    m_chunked = false;
    m_chunks = ChunkedBody();
}

// The final answer's head is in: its status, its framing and its length.
bool HttpTransfer::headComplete()
{
    m_headDone = true;
    m_status = m_headStatus;
    if (m_status == 407 && !m_proxy.isEmpty()) {
        // The proxy asks for credentials: the library sends the request again
        // with them, or this is the proxy's refusal. Its length, coding and
        // cookies are nobody's, and its body is never kept.
        m_proxyAnswer = true;
        setPhase(Phase::ProxyAnswer);
        return true;
    }
    // The server's answer: its cookies are the session's.
    if (m_request.session) {
        for (const QByteArray &c : qAsConst(m_cookies))
            m_request.session->takeCookies(c, m_request.url);
    }
    m_cookies.clear();
    // The answer is chunked when any Transfer-Encoding field names chunks,
    // as the library reads it.
    QByteArray coding;
    m_chunked = false;
    for (const auto &f : qAsConst(m_fields)) {
        if (f.first.compare("Transfer-Encoding", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &token : f.second.split(',')) {
            const QByteArray name = token.trimmed().toLower();
            if (name.isEmpty())
                continue;
            coding += (coding.isEmpty() ? "" : ", ") + name;
            if (name == "chunked") {
                m_chunked = true;
            } else if (name != "identity") {
                // Only chunks are taken apart here; a body in another coding
                // would pass for what it codes.
                fail(Outcome::Malformed,
                     QStringLiteral("transfer coding \"%1\" is not taken").arg(QString::fromLatin1(name.left(40))));
                return false;
            }
        }
    }
    QByteArray length;
    for (const auto &f : qAsConst(m_fields)) {
        if (f.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        // Two lengths that differ leave the body's end unknown.
        if (!length.isEmpty() && f.second != length) {
            fail(Outcome::Malformed, QStringLiteral("two different Content-Length fields"));
            return false;
        }
        length = f.second;
    }
    if (!length.isEmpty() && coding.isEmpty()) {
        bool ok = false;
        const qint64 n = length.toLongLong(&ok);
        const bool digits = !length.isEmpty() && std::all_of(length.cbegin(), length.cend(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) {
            fail(Outcome::Malformed, QStringLiteral("invalid Content-Length \"%1\"").arg(QString::fromLatin1(length.left(40))));
            return false;
        }
        // A length past the cap, or past any number, is refused before a byte of the body.
        if (!ok || n > m_guard.limits().cap) {
            fail(Outcome::TooLarge, QStringLiteral("answer of %1 bytes is larger than %2 bytes")
                                        .arg(QString::fromLatin1(length.left(40)))
                                        .arg(m_guard.limits().cap));
            return false;
        }
        if (rawHeader("Content-Encoding").isEmpty())
            m_announced = n;
        m_guard.noteAnnounced(n);
    }
    QString why;
    if (!m_decoder.start(rawHeader("Content-Encoding"), &why)) {
        fail(Outcome::Malformed, why);
        return false;
    }
    setPhase(Phase::Body);
    return true;
}

size_t HttpTransfer::writeCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<HttpTransfer *>(self)->bodyPiece(data, qint64(size * count));
}

// A piece of the body as it came off the connection: chunked or not,
// coded or not. A turn of the event loop takes TurnBytes of the body at
// most (a small compressed piece may inflate to the whole cap, and the
// window waits meanwhile): then the transfer pauses and the library keeps
// the piece, and hands it over again, whole, for the next turn; what was
// taken of it is skipped then.
size_t HttpTransfer::bodyPiece(const char *data, qint64 size)
{
    if (m_failure != Outcome::Running)
        return 0;
    if (m_proxyAnswer)
        return proxyRefused();
    m_bodyBegan = true;
    if (!m_pieceCounted) {
        m_handed += size;
        m_pieceCounted = true;
    }
    if (readsCheckDue() && !readsWithinBounds())
        return 0;
    while (m_pieceTaken < size) {
        if (m_turnBytes >= TurnBytes) {
            m_receivePaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        const char *at = data + m_pieceTaken;
        const qint64 left = size - m_pieceTaken;
        qint64 wanted = left;
        if (m_chunked) {
            const ChunkedBody::Result r = m_chunks.next(at, left);
            if (r.step == ChunkedBody::Step::Malformed)
                return fail(Outcome::Malformed, QStringLiteral("the answer's chunks ") + m_chunks.error());
            if (m_fieldCount + m_chunks.trailerFields() > MaxFields)
                return fail(Outcome::Malformed, QStringLiteral("more than %1 header fields").arg(MaxFields));
            if (r.step == ChunkedBody::Step::End) {
                // What follows the last chunk is no part of the answer.
                m_pieceTaken = size;
                break;
            }
            if (r.step == ChunkedBody::Step::Framing) {
                m_pieceTaken += r.bytes;
                continue;
            }
            wanted = r.bytes;
        }
        const qint64 taken = takeBody(at, wanted);
        if (taken < 0)
            return 0;
        if (m_chunked)
            m_chunks.takeData(taken);
        m_pieceTaken += taken;
        if (taken < wanted) {
            m_receivePaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
    }
    m_pieceTaken = 0;
    m_pieceCounted = false;
    return size_t(size);
}

// Body bytes as they came, inflated when coded and kept: how many were
// taken (fewer when the turn is full), -1 on a failure.
qint64 HttpTransfer::takeBody(const char *data, qint64 size)
{
    if (m_decoder.isPlain()) {
        if (!keep(data, size))
            return -1;
        m_bodyWire += size;
        return size;
    }
    QString why;
    const qint64 taken = m_decoder.decode(
        data, size, [this](const char *d, qint64 n) { return keep(d, n); }, [this] { return m_turnBytes < TurnBytes; },
        &why);
    if (taken < 0) {
        fail(Outcome::Malformed, why);
        return -1;
    }
    if (m_failure != Outcome::Running)
        return -1;
    m_bodyWire += taken;
    return taken;
}

// The proxy's refusal ends the exchange; its body is not read on.
size_t HttpTransfer::proxyRefused()
{
    m_proxyFailed = true;
    return fail(Outcome::Failed, proxyText(QStringLiteral("refused the request: HTTP status %1 %2")
                                               .arg(m_status)
                                               .arg(QString::fromLatin1(m_reason))
                                               .trimmed()));
}

// Whether a bytes' check is due: the library may call in for every byte it
// reads (a tunnel's answer is read a byte at a time), and a check asks the
// system, so it runs after CheckCalls calls or a millisecond. Counted in
// calls, a check is never more than that many bytes late in a tunnel's
// answer, however fast or slow the processor.
bool HttpTransfer::readsCheckDue()
{
    const qint64 now = m_readsClock.nsecsElapsed();
    if (++m_checkCalls < CheckCalls && now - m_readsCheckedNs < 1000000)
        return false;
    m_checkCalls = 0;
    m_readsCheckedNs = now;
    return true;
}

// Every byte read off the connection counts, judged by whose it is: a
// proxy's answer, a handshake, a head the library holds, TLS records around
// the answer; chunk framing is handed over (and judged as it is taken
// apart); and the body as it came stays near its cap however it is coded.
HttpTransfer::ReadsVerdict HttpTransfer::readsVerdict(const Reads &r)
{
    const qint64 allowed = r.phase == Phase::Handshake ? MaxHeadBytes + SpareBytes : MaxHeadBytes;
    const qint64 perByte = r.tls ? RecordBytes : 1;
    if (r.still > allowed || r.thrown > allowed + perByte * r.handed) {
        switch (r.phase) {
        case Phase::Connecting:
        case Phase::ProxyAnswer:
            return ReadsVerdict::ProxyTooLong;
        case Phase::Handshake:
            return ReadsVerdict::HandshakeTooLong;
        case Phase::Head:
            return ReadsVerdict::HeadLineTooLong;
        case Phase::Body:
            return ReadsVerdict::Thrown;
        }
    }
    if (r.bodyWire > r.cap + SpareBytes)
        return ReadsVerdict::TooLarge;
    return ReadsVerdict::Within;
}

HttpTransfer::Phase HttpTransfer::firstPhase() const
{
    const bool tls = isHttps(m_request.url);
    switch (m_proxyKind) {
    case ProxyKind::Socks:
        return Phase::Connecting;
    case ProxyKind::Http:
        return tls ? Phase::ProxyAnswer : Phase::Head;
    case ProxyKind::None:
        break;
    }
    return tls ? Phase::Handshake : Phase::Head;
}

void HttpTransfer::setPhase(Phase phase)
{
    if (phase != m_phase)
        enterPhase(phase);
}

// Bytes not handed over count from here for the phase's own bound.
void HttpTransfer::enterPhase(Phase phase)
{
    const qint64 thrown = m_reads.total() - m_handed;
    // What came before an answer (a proxy's, a handshake) had its own bound.
    if (phase >= Phase::Head && m_phase < Phase::Head)
        m_answerThrownBase = thrown;
    m_phase = phase;
    m_thrownBase = thrown;
}

// The tunnel's phase ends when the proxy said 2xx to it (the library takes
// note at its status line); a SOCKS proxy's when the connection has read at
// least the fewest bytes a SOCKS 5 greeting and answer take, which the
// library reads to the byte.
void HttpTransfer::followConnection()
{
    if (!m_easy)
        return;
    if (m_phase == Phase::Connecting && m_reads.total() - m_connectionReads >= m_socksBytes)
        setPhase(isHttps(m_request.url) ? Phase::Handshake : Phase::Head);
}

bool HttpTransfer::readsWithinBounds()
{
    followConnection();
    const qint64 total = m_reads.total();
    if (m_handed != m_handedChecked) {
        m_handedChecked = m_handed;
        m_thrownBase = total - m_handed;
    }
    Reads r;
    r.phase = m_phase;
    r.tunnel = m_proxyKind == ProxyKind::Http && isHttps(m_request.url);
    r.tls = isHttps(m_request.url);
    r.thrown = total - m_handed - m_answerThrownBase;
    r.still = total - m_handed - m_thrownBase;
    r.handed = m_handed;
    r.bodyWire = m_bodyWire;
    r.cap = m_guard.limits().cap;
    const ReadsVerdict verdict = readsVerdict(r);
    const QString noPart = QStringLiteral("more than %1 bytes that are no part of an answer");
    switch (verdict) {
    case ReadsVerdict::Within:
        return true;
    case ReadsVerdict::ProxyTooLong:
        m_proxyFailed = true;
        if (m_phase == Phase::Connecting)
            fail(Outcome::Malformed, proxyText(QStringLiteral("sent more than %1 bytes before the connection was open")
                                                   .arg(MaxHeadBytes)));
        else if (r.tunnel && !m_answerBegan)
            fail(Outcome::Malformed, proxyText(QStringLiteral("answered the tunnel with more than %1 bytes")
                                                   .arg(MaxHeadBytes)));
        else
            fail(Outcome::Malformed, proxyText(QStringLiteral("sent a page of more than %1 bytes asking for credentials")
                                                   .arg(MaxHeadBytes)));
        break;
    case ReadsVerdict::HandshakeTooLong:
        fail(Outcome::Malformed,
             QStringLiteral("the server's TLS handshake ran past %1 bytes").arg(MaxHeadBytes + SpareBytes));
        break;
    case ReadsVerdict::HeadLineTooLong:
        // The library holds a line of the head until it ends.
        fail(Outcome::Malformed, QStringLiteral("header line longer than %1 bytes").arg(MaxLineBytes));
        break;
    case ReadsVerdict::Thrown:
        fail(Outcome::Malformed, QStringLiteral("the server sent ") + noPart.arg(MaxHeadBytes));
        break;
    case ReadsVerdict::TooLarge:
        fail(Outcome::TooLarge, QStringLiteral("answer larger than %1 bytes").arg(r.cap));
        break;
    }
    return false;
}

// A proxy that asked for Basic credentials alone gets them at once from now on.
void HttpTransfer::rememberProxyScheme()
{
    long offered = 0;
    if (m_proxyKey.isEmpty() || curl_easy_getinfo(easyOf(m_easy), CURLINFO_PROXYAUTH_AVAIL, &offered) != CURLE_OK
        || offered != long(CURLAUTH_BASIC))
        return;
    std::lock_guard<std::mutex> lock(basicProxiesMutex);
    basicProxies().insert(m_proxyKey);
}

// Inflated body bytes, counted against the cap before they are kept.
bool HttpTransfer::keep(const char *data, qint64 n)
{
    const qint64 cap = m_guard.limits().cap;
    if (n > cap - m_received) {
        fail(Outcome::TooLarge, QStringLiteral("answer larger than %1 bytes").arg(cap));
        return false;
    }
    if (m_sink) {
        // The library hands a body over a few KiB at a time; the file takes it
        // in larger writes.
        m_sinkPending.append(data, int(n));
        if (m_sinkPending.size() >= SinkWriteBytes && !writeSink())
            return false;
    } else {
        m_body.append(data, int(n));
    }
    m_received += n;
    m_turnBytes += n;
    m_guard.noteReceived(m_received);
    m_downloadMoved = true;
    return true;
}

bool HttpTransfer::writeSink()
{
    const qint64 n = m_sinkPending.size();
    if (n > 0 && m_sink->write(m_sinkPending.constData(), n) != n) {
        fail(Outcome::SinkFailed, QStringLiteral("cannot write the answer: %1").arg(m_sink->errorString()));
        return false;
    }
    m_sinkPending.resize(0);
    return true;
}

size_t HttpTransfer::readCallback(char *data, size_t size, size_t count, void *self)
{
    auto *x = static_cast<HttpTransfer *>(self);
    const qint64 want = qMin<qint64>(qint64(size * count), x->m_bodySize - x->m_bodyQueued);
    if (want <= 0)
        return 0;
    const qint64 n = x->m_request.source->read(data, want);
    if (n <= 0) {
        const QString why = x->m_request.source->errorString();
        x->fail(Outcome::Failed, why.isEmpty() ? QStringLiteral("the request body ended early") : why);
        return CURL_READFUNC_ABORT;
    }
    x->m_bodyQueued += n;
    return size_t(n);
}

int HttpTransfer::seekCallback(void *self, qint64 offset, int origin)
{
    auto *x = static_cast<HttpTransfer *>(self);
    if (offset != 0 || origin != SEEK_SET || !x->m_request.source->rewind())
        return CURL_SEEKFUNC_CANTSEEK;
    x->m_bodyQueued = 0;
    return CURL_SEEKFUNC_OK;
}

int HttpTransfer::prereqCallback(void *self, char *, char *, int, int)
{
    auto *x = static_cast<HttpTransfer *>(self);
    if (x->m_phase < Phase::Head)
        x->setPhase(Phase::Head);
    return CURL_PREREQFUNC_OK;
}

int HttpTransfer::progressCallback(void *self, qint64, qint64 dlNow, qint64, qint64 ulNow)
{
    auto *x = static_cast<HttpTransfer *>(self);
    // Taking the transfer out calls in once more: what it read was judged
    // already, and nothing it says changes an end.
    if (x->m_dropping || x->isEnded())
        return 0;
    // Called in the library's own loops too, while it reads what it throws
    // away: a non-zero answer ends the transfer there.
    if (x->m_failure != Outcome::Running
        || (x->readsCheckDue() && !x->readsWithinBounds()))
        return 1;
    if (dlNow != x->m_wireReceived) {
        x->m_wireReceived = dlNow;
        x->m_guard.noteMoved();
    }
    if (ulNow != x->m_sent) {
        x->m_sent = ulNow;
        x->m_guard.noteSent(ulNow);
        x->m_uploadMoved = true;
    }
    return 0;
}

void HttpTransfer::cancel()
{
    m_guard.cancel();
}

void HttpTransfer::guardEnded()
{
    // The transfer goes before anyone is told: its connection is closed, or
    // back with its session when the answer was whole.
    if (m_inLibrary) {
        m_releaseLater = true;
        return;
    }
    release();
    tellConcluded();
}

void HttpTransfer::tellConcluded()
{
    HttpTransferResult r;
    r.outcome = outcome();
    r.failureText = failureText();
    r.status = m_status;
    r.reason = m_reason;
    r.fields = m_fields;
    r.received = m_received;
    r.announced = m_announced;
    r.body = takeBody();
    r.closedBeforeAnswer = closedBeforeAnswer();
    r.proxy = m_proxy;
    r.bytesRead = bytesRead();
    if (m_finisher) {
        // Once: a receiver may ask for the result again, never for this.
        const auto finisher = std::move(m_finisher);
        m_finisher = nullptr;
        finisher(r);
        m_sink = nullptr; // it may have gone with the finisher
    }
    {
        QMutexLocker lock(&m_resultMutex);
        m_result = std::move(r);
    }
    emit concluded();
}

HttpTransferResult HttpTransfer::takeResult()
{
    QMutexLocker lock(&m_resultMutex);
    return std::move(m_result);
}

void HttpTransfer::release()
{
    dropTransfer();
    // The session may go now; this exchange holds nothing of it.
    m_request.session.reset();
}

// A connection that closed before any byte of an answer: the request goes
// once more, on a new connection, its body from the start.
bool HttpTransfer::tryAgain()
{
    if (m_retried || m_answerBegan || isEnded() || (m_request.source && !m_request.source->rewind()))
        return false;
    m_retried = true;
    dropTransfer();
    m_bodyQueued = 0;
    m_sent = 0;
    m_wireReceived = 0;
    resetAnswer();
    if (!setUp()) {
        dropTransfer();
        m_guard.finish(Outcome::Failed, QStringLiteral("the HTTP library cannot start a request"));
    }
    return true;
}

void HttpTransfer::dropTransfer()
{
    m_releaseLater = false;
    // Counted while the sockets are still open.
    m_reads.unwatchAll();
    for (QTimer **timer : {&m_timer, &m_resume}) {
        delete *timer;
        *timer = nullptr;
    }
    if (m_multi && m_easy) {
        ++m_inLibrary;
        m_dropping = true;
        curl_multi_remove_handle(multiOf(m_multi), easyOf(m_easy));
        m_dropping = false;
        --m_inLibrary;
    }
    if (m_easy) {
        curl_easy_cleanup(easyOf(m_easy));
        m_easy = nullptr;
    }
    if (m_multi && m_handleOwner) {
        m_handleOwner->giveBackHandle(this);
        m_handleOwner = nullptr;
        m_multi = nullptr;
    } else if (m_multi) {
        ++m_inLibrary;
        curl_multi_cleanup(multiOf(m_multi));
        --m_inLibrary;
        m_multi = nullptr;
    }
    for (const Watch &w : qAsConst(m_watches)) {
        drop(w.read);
        drop(w.write);
    }
    m_watches.clear();
    if (m_headers) {
        curl_slist_free_all(static_cast<curl_slist *>(m_headers));
        m_headers = nullptr;
    }
    if (m_proxyHeaders) {
        curl_slist_free_all(static_cast<curl_slist *>(m_proxyHeaders));
        m_proxyHeaders = nullptr;
    }
    delete[] m_errorBuffer;
    m_errorBuffer = nullptr;
}
