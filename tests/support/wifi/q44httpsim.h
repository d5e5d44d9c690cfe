#pragma once
// A stand-in for the Q44 unit's web server: a QTcpServer on 127.0.0.1:0 in a
// thread of its own, answering system.php, redbox.php, redboxlog.php and
// upload.php the way the client expects of the unit, logging every request,
// with switches for the faults the client must survive. "/" answers a small
// home page, for a person whose browser the program opened on the unit.
#include <QByteArray>
#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

class QTcpSocket;

namespace testsupport {

class Q44HttpSim : public QThread
{
    Q_OBJECT
public:
    // The hostile ones: Endless, a 200 without a length whose body never
    // ends; HugeLength, the same announcing 2^40 bytes; Drip, the whole
    // answer announced and its body sent a byte per drip interval;
    // ChunkedCut, the answer chunked and the connection closed after half
    // its body, before the last chunk; EmptyBody, a 200 with no body at all;
    // EntityFlood, a page of nothing but "&" of the flood size; Flood, an
    // endless body written as fast as the connection takes it; HugeChunk,
    // chunked, one chunk announcing 0x7fffffffffffffff bytes followed by
    // bytes as fast as the connection takes them; EndlessHeaderLine and
    // EndlessHeaders, a head that never ends; ChunkExtension, chunked, one
    // chunk whose size line's extension never ends. The endless ones stop after
    // StreamCap bytes and keep the connection open until the client closes it.
    enum class Fault { None, Stall, Status500, Redirect, CutBody, Endless, HugeLength, Drip, ChunkedCut, EmptyBody,
                       EntityFlood, Flood, HugeChunk, EndlessHeaderLine, EndlessHeaders, ChunkExtension };
    static constexpr qint64 StreamCap = qint64(256) << 20;
    enum class IdMeaning { Index, Position };

    struct Log {
        QString name;   // sent in Content-Disposition
        QByteArray body;
        QString size;   // printed below the log's name in redboxlog.php
    };
    struct Request {
        QString method;
        QString target; // path and query, without the leading "/"
        QByteArray body;
        QByteArray head; // the request line and headers as sent
        int connection = 0; // the number of the connection it came on, from 1
    };

    Q44HttpSim();
    ~Q44HttpSim() override;

    // Starts the server thread; the port is known once it returns.
    bool startServer();
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    void setSerial(quint32 serial);
    void setSystemPage(const QByteArray &html);
    void setLog(int index, const Log &log);
    void removeLog(int index);
    // Sets the fault for every request whose target starts with prefix.
    void setFault(const QString &prefix, Fault fault);
    void setIdMeaning(IdMeaning meaning);
    // Every answer sets this cookie ("name=value"); empty: none.
    void setCookie(const QByteArray &cookie);
    void setFloodBytes(int bytes);
    void setDripMs(int ms);
    // Answers as a unit that keeps connections open: no "Connection: close",
    // the next request taken on the same connection, unless the client asked
    // for its close. Off: every answer closes its connection.
    void setKeepAlive(bool on);

    // Connections accepted so far, and those the client has not closed yet.
    int connectionsAccepted() const;
    int openConnections() const;

    QList<Request> requests() const;
    QStringList targets() const;
    // Forgets the requests and the command counts.
    void clearRequests();
    QMap<QString, QByteArray> uploads() const;
    // The file name each upload field carried, by field name.
    QMap<QString, QString> uploadFileNames() const;
    // How often each command ("reboot", "poweroff", ...) was posted to system.php.
    int commandCount(const QString &command) const;

    static QByteArray systemPageFor(quint32 serial);
    // The page "/" answers: the unit's serial and system version, as the
    // system page given reports them, and links to the pages a browser shows.
    static QByteArray homePageFor(const QByteArray &systemPage);
    // A chunk-container log holding events EVG2 entries (built by the
    // independent fixture writer); empty with the reason in *error.
    static QByteArray logBody(int events, int seed = 0, QString *error = nullptr);
    // A chunk container of these chunks, as the fixture writer's layout
    // gives them ({"tag": "EVG4", "evg": [[s, code, value], ...]}, ...); seed
    // sets its header time.
    static QByteArray containerBody(const QJsonArray &chunks, int seed = 0, QString *error = nullptr);

signals:
    // Emitted from the server thread once a request is answered.
    void uploaded(QString field, QString fileName);
    void commandPosted(QString command);

protected:
    void run() override;

private:
    // Builds the whole response; empty for a stall. For a streamed fault
    // only the head, with the fault in *stream and the body to drip in *rest.
    QByteArray respond(const Request &request, bool *cut, Fault *stream, QByteArray *rest);
    void streamBody(QTcpSocket *socket, Fault fault, const QByteArray &rest);
    // Takes every whole request from buffer and answers it; false once the
    // connection is to close or is given to a stream.
    bool serve(QTcpSocket *socket, QByteArray *buffer, int connection);

    mutable QMutex m_mutex;
    quint16 m_port = 0;
    QByteArray m_systemPage;
    QMap<int, Log> m_logs;
    QMap<QString, Fault> m_faults;
    IdMeaning m_idMeaning = IdMeaning::Index;
    QByteArray m_cookie;
    int m_floodBytes = 2 << 20;
    int m_dripMs = 200;
    bool m_keepAlive = false;
    int m_accepted = 0;
    int m_open = 0;
    QList<Request> m_requests;
    QMap<QString, QByteArray> m_uploads;
    QMap<QString, QString> m_uploadNames;
    QMap<QString, int> m_commands;
    QObject *m_server = nullptr;
    bool m_ready = false;
};

} // namespace testsupport
