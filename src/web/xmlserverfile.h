#pragma once
#include "web/httpsession.h"
#include "web/networkconfig.h"
#include "web/transferguard.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class HttpExchange;
class QTimer;
class QXmlStreamReader;

// The values of the server configuration document, exactly as read.
struct ServerXmlFields
{
    QString m_vaskLink;
    QString m_programFile;
    QString m_programDate;
    QString m_programVersion;
    QString m_programInfo;
    QString m_fwName;
    QString m_fwFile;
    QString m_fwDate;
    QString m_fwVersion;
    QString m_fwInfo;
    QString m_cdata;
    QString m_q44Name;
    QString m_q44File;
    QString m_q44Date;
    QString m_q44Version;
    QString m_q44Info;

    // Reads a whole document into the fields. Elements met again overwrite
    // what they hold; a malformed document stops the reading where it breaks
    // and keeps what was read before.
    void parse(const QByteArray &document);

private:
    void parseRoot(QXmlStreamReader &xml);
    void parseVask(QXmlStreamReader &xml);
    void parseProgram(QXmlStreamReader &xml);
    void parseFirmware(QXmlStreamReader &xml);
    void parseCdata(QXmlStreamReader &xml);
    void parseQ44System(QXmlStreamReader &xml);
};

// Fetches the server configuration document once, a moment after start, from
// the configured web-service base. Without a server nothing is requested and
// m_done stays false. The request goes through the system's proxy.
class XmlServerFile : public QObject, public ServerXmlFields
{
    Q_OBJECT
public:
    static constexpr const char *DocumentPath = "/hvr/hvr_config.xml";
    static constexpr int RequestDelayMs = 500;
    // The document is a few hundred bytes; anything near this is not it.
    static constexpr qint64 MaxDocumentBytes = replycaps::XmlPage;

    explicit XmlServerFile(const NetworkConfig &network, QObject *parent = nullptr);

    bool m_done = false;
    QString m_errorText;
    // The request ended without the document: m_errorText says why.
    bool m_failed = false;
    QTimer *m_requestTimer = nullptr;

    // The request under way, a child; null when none is.
    HttpExchange *exchange() const { return m_exchange; }

signals:
    void weHaveResult();

public slots:
    void requestFile();
    // The answer of the request under way is in, or it failed.
    void handleNetworkData();

private:
    NetworkConfig m_network;
    // Its connections and cookies, as a network manager of its own kept them.
    std::shared_ptr<HttpSession> m_session = HttpSession::create();
    HttpExchange *m_exchange = nullptr;
};

namespace serverfiles {

// A name from the server that may become a file in the firmware folder: a
// plain name (no separator, not "." or "..") ending in suffix. Anything else
// could name a file outside the folder or one the program must not write.
bool isPlainFileName(const QString &name, const QString &suffix);
// A download URL is fetched only from the configured web service: same
// scheme, host and port as its base.
bool isOnServer(const NetworkConfig &network, const QUrl &url);
// Only web pages are opened for the user; a "file:" or script URL from the
// server is not.
bool isOpenableWebUrl(const QUrl &url);
// "major.minor" of the server against the program's own; any other form
// (one part, three, empty parts) offers nothing, text that does not convert
// counts as 0.
bool isNewerVersion(const QString &own, const QString &server);
// The service code held in the document's cdata: hexadecimal digits of one
// enciphered block. Null when the text is no hex or the block fails its
// length or checksum test, so the caller treats it as no code at all.
QString serviceCode(const QString &cdata);

} // namespace serverfiles
