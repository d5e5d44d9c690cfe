#include "web/xmlserverfile.h"

#include "core/cryptblock.h"
#include "web/httpexchange.h"

#include <QTimer>
#include <QXmlStreamReader>

#include <cctype>

namespace {

// Reads the token after a child's start tag into field when it is character
// data (CDATA sections included); anything else leaves the field as it was.
void readValue(QXmlStreamReader &xml, QString *field)
{
    xml.readNext();
    if (xml.isCharacters())
        *field = xml.text().toString();
}

struct Child
{
    const char *name;
    QString *field;
};

// Reads on until the end of the element named own, storing the children.
template <size_t N>
void readGroup(QXmlStreamReader &xml, const char *own, const Child (&children)[N])
{
    if (xml.name() != QLatin1String(own))
        return;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String(own))
            return;
        if (!xml.isStartElement())
            continue;
        for (const Child &c : children) {
            if (xml.name() == QLatin1String(c.name)) {
                readValue(xml, c.field);
                break;
            }
        }
    }
}

} // namespace

void ServerXmlFields::parse(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            parseRoot(xml);
    }
}

void ServerXmlFields::parseRoot(QXmlStreamReader &xml)
{
    if (xml.name() != QLatin1String("hvr"))
        return;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("hvr"))
            return;
        if (!xml.isStartElement())
            continue;
        parseVask(xml);
        parseProgram(xml);
        parseFirmware(xml);
        parseCdata(xml);
        parseQ44System(xml);
    }
}

void ServerXmlFields::parseVask(QXmlStreamReader &xml)
{
    const Child children[] = {{"link", &m_vaskLink}};
    readGroup(xml, "vask", children);
}

void ServerXmlFields::parseProgram(QXmlStreamReader &xml)
{
    const Child children[] = {{"file", &m_programFile},
                              {"date", &m_programDate},
                              {"version", &m_programVersion},
                              {"info", &m_programInfo}};
    readGroup(xml, "dorvanik_win", children);
}

void ServerXmlFields::parseFirmware(QXmlStreamReader &xml)
{
    const Child children[] = {{"name", &m_fwName},
                              {"file", &m_fwFile},
                              {"date", &m_fwDate},
                              {"version", &m_fwVersion},
                              {"info", &m_fwInfo}};
    readGroup(xml, "firmware", children);
}

void ServerXmlFields::parseCdata(QXmlStreamReader &xml)
{
    if (xml.name() != QLatin1String("cdata"))
        return;
    readValue(xml, &m_cdata);
}

void ServerXmlFields::parseQ44System(QXmlStreamReader &xml)
{
    const Child children[] = {{"name", &m_q44Name},
                              {"file", &m_q44File},
                              {"date", &m_q44Date},
                              {"version", &m_q44Version},
                              {"info", &m_q44Info}};
    readGroup(xml, "q44_system", children);
}

XmlServerFile::XmlServerFile(const NetworkConfig &network, QObject *parent)
    : QObject(parent), m_network(network)
{
    m_requestTimer = new QTimer(this);
    m_requestTimer->setSingleShot(true);
    connect(m_requestTimer, &QTimer::timeout, this, &XmlServerFile::requestFile);
    // Without a server there is nothing to ask, so the timer is not armed.
    if (m_network.hasServer())
        m_requestTimer->start(RequestDelayMs);
}

void XmlServerFile::requestFile()
{
    m_requestTimer->stop();
    static_cast<ServerXmlFields &>(*this) = ServerXmlFields();
    m_done = false;
    m_failed = false;
    m_errorText = QLatin1String("");
    if (m_exchange) {
        // A new request replaces one still running; the old one's connection
        // is closed now, its answer never read.
        HttpExchange *old = m_exchange;
        m_exchange = nullptr;
        old->disconnect(this);
        old->deleteLater();
        old->cancel();
    }
    const QUrl url = m_network.serverEndpoint(QString::fromLatin1(DocumentPath));
    if (url.isEmpty())
        return;
    HttpRequest request;
    request.url = url;
    // Past any cache on the way: the document is asked for once a run, as it is now.
    request.fields = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
    request.systemProxy = true;
    request.session = m_session;
    // Silence is bounded, and so is a server that drips bytes: the whole
    // document may take the time-out and little more.
    TransferGuard::Limits limits;
    limits.cap = MaxDocumentBytes;
    limits.stallMs = qMax(1, m_network.requestTimeoutMs);
    limits.graceMs = 2 * limits.stallMs;
    limits.minBytesPerSecond = m_network.minBytesPerSecond;
    m_exchange = new HttpExchange(request, limits, nullptr, this);
    connect(m_exchange, &HttpExchange::ended, this, &XmlServerFile::handleNetworkData);
    m_exchange->start();
}

void XmlServerFile::handleNetworkData()
{
    HttpExchange *exchange = m_exchange;
    if (!exchange || !exchange->isEnded())
        return;
    m_exchange = nullptr;
    // Told from inside the exchange: it goes once that has returned.
    exchange->deleteLater();
    const int status = exchange->status();
    m_failed = true;
    switch (exchange->outcome()) {
    case TransferGuard::Outcome::Done:
        if (status != 200) {
            // An error, a redirect or another answer that is not the document itself.
            m_errorText = tr("Server answered HTTP status %1").arg(status);
        } else {
            m_errorText = tr("No error");
            m_failed = false;
            parse(exchange->body());
        }
        break;
    case TransferGuard::Outcome::Failed:
        m_errorText = exchange->failureText();
        break;
    case TransferGuard::Outcome::TooLarge:
        m_errorText = tr("The server document is larger than %1 bytes").arg(MaxDocumentBytes);
        break;
    default:
        // Shown after "Server document not received: ", which says the rest.
        m_errorText = exchange->failureText();
        break;
    }
    m_done = true;
    emit weHaveResult();
}

namespace serverfiles {

bool isPlainFileName(const QString &name, const QString &suffix)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // A control character is refused like a separator: a line break or an
    // escape in a name shown, logged or written would pass for something else.
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    // The suffix alone is no name.
    return name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseSensitive);
}

bool isOnServer(const NetworkConfig &network, const QUrl &url)
{
    if (!network.hasServer() || !url.isValid() || url.isRelative() || !url.userInfo().isEmpty())
        return false;
    const QUrl &base = network.serverUrl;
    const int defaultPort = base.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme().toLower() == base.scheme().toLower() && url.host() == base.host()
           && url.port(defaultPort) == base.port(defaultPort);
}

bool isOpenableWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

bool isNewerVersion(const QString &own, const QString &server)
{
    const QStringList a = own.split(QLatin1Char('.'));
    const QStringList b = server.split(QLatin1Char('.'));
    if (a.size() != 2 || b.size() != 2)
        return false;
    for (const QString &part : a + b)
        if (part.isEmpty())
            return false;
    const int ownMajor = a[0].toInt(nullptr, 10);
    const int ownMinor = a[1].toInt(nullptr, 10);
    const int major = b[0].toInt(nullptr, 10);
    const int minor = b[1].toInt(nullptr, 10);
    return major > ownMajor || (major == ownMajor && minor > ownMinor);
}

QString serviceCode(const QString &cdata)
{
    QByteArray hex;
    hex.reserve(cdata.size());
    for (const QChar c : cdata) {
        if (c.isSpace())
            continue;
        // fromHex would skip a stray character and read on, decoding
        // something the server never sent.
        if (c.unicode() > 0x7F || !isxdigit(c.unicode()))
            return QString();
        hex += char(c.unicode());
    }
    if (hex.isEmpty() || hex.size() % 2)
        return QString();
    CryptBlock block;
    block.decode(QByteArray::fromHex(hex));
    if (block.size() == 0)
        return QString();
    const QByteArray plain = block.data();
    const int zero = plain.indexOf('\0');
    const QString code = QString::fromUtf8(zero < 0 ? plain : plain.left(zero));
    // An empty code would let an empty answer through the prompt.
    return code.isEmpty() ? QString() : code;
}

} // namespace serverfiles
