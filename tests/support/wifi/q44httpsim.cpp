#include "support/wifi/q44httpsim.h"

#include "support/formats/hvrbfixture.h"

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace testsupport {

namespace {

QByteArray status(int code)
{
    return code == 200 ? QByteArrayLiteral("200 OK") : QByteArray::number(code) + " Other";
}

QByteArray response(int code, const QByteArray &body, const QByteArray &extraHeaders = QByteArray(),
                    const QByteArray &contentType = QByteArrayLiteral("text/html"))
{
    return "HTTP/1.1 " + status(code) + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

// The cell after the one holding label on a system page ("<td>SN</td><td>Q44-1234</td>"),
// as the page has it; empty when the page has no such row.
QByteArray cellAfter(const QByteArray &page, const QByteArray &label)
{
    const QByteArray open = "<td>" + label + "</td><td>";
    const int at = page.indexOf(open);
    if (at < 0)
        return QByteArray();
    const int start = at + open.size();
    const int end = page.indexOf("</td>", start);
    return end < 0 ? QByteArray() : page.mid(start, end - start);
}

// Keeps the file part of a multipart body, by its field name, with the file
// name it carried (when names is given).
void collectUploads(const QByteArray &body, QMap<QString, QByteArray> *out, QMap<QString, QString> *names = nullptr)
{
    const int eol = body.indexOf("\r\n");
    if (eol <= 0)
        return;
    const QByteArray boundary = body.left(eol);
    int pos = 0;
    while ((pos = body.indexOf(boundary, pos)) >= 0) {
        const int headStart = pos + boundary.size() + 2;
        const int headEnd = body.indexOf("\r\n\r\n", headStart);
        if (headEnd < 0)
            return;
        const QByteArray head = body.mid(headStart, headEnd - headStart);
        const int next = body.indexOf("\r\n" + boundary, headEnd + 4);
        if (next < 0)
            return;
        const int at = head.indexOf("name=\"");
        if (at >= 0) {
            const int end = head.indexOf('"', at + 6);
            const QString field = QString::fromLatin1(head.mid(at + 6, end - at - 6));
            out->insert(field, body.mid(headEnd + 4, next - headEnd - 4));
            const int fn = head.indexOf("filename=\"");
            if (names && fn >= 0) {
                const int fnEnd = head.indexOf('"', fn + 10);
                names->insert(field, QString::fromLatin1(head.mid(fn + 10, fnEnd - fn - 10)));
            }
        }
        pos = next + 2;
    }
}

// The head of an answer with its Content-Length line replaced by line.
QByteArray withHead(const QByteArray &head, const QByteArray &line)
{
    QByteArray out;
    for (const QByteArray &l : head.split('\n')) {
        if (l.toLower().startsWith("content-length:"))
            out += line;
        else if (!l.trimmed().isEmpty())
            out += l + '\n';
    }
    return out + "\r\n";
}

} // namespace

Q44HttpSim::Q44HttpSim()
{
    m_systemPage = systemPageFor(1234);
}

Q44HttpSim::~Q44HttpSim()
{
    quit();
    wait();
}

QByteArray Q44HttpSim::systemPageFor(quint32 serial)
{
    return "<html><head><title>Q44</title></head><body><h1>System</h1><table>"
           "<tr><td>SN</td><td>Q44-" +
           QByteArray::number(serial) +
           "</td></tr>"
           "<tr><td>Unit time in UTC</td><td>2024-05-01 10:11:12</td></tr>"
           "<tr><td>Sys version</td><td>HOSTNAME=q44v1 BUILD_DATE=2024-04-01 10:00 BR_TAG=2023.02 BR=main</td></tr>"
           "<tr><td>FW version</td><td>DATE=2024-04-02 VERSION=1.2.3 VER_HEX=0x10203</td></tr>"
           "</table><form method=\"post\"><input type=\"submit\" name=\"reboot\"></form></body></html>";
}

QByteArray Q44HttpSim::homePageFor(const QByteArray &systemPage)
{
    // Named from the system page, so it follows whatever that page reports
    // (a new serial, an uploaded system image).
    const QByteArray serial = cellAfter(systemPage, "SN");
    const QByteArray name = serial.isEmpty() ? QByteArrayLiteral("Q44") : serial;
    const QByteArray version = cellAfter(systemPage, "Sys version");
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + name + "</title></head><body>\n<h1>" +
           name + "</h1>\n<table>\n<tr><td>SN</td><td>" + serial + "</td></tr>\n<tr><td>Sys version</td><td>" +
           version +
           "</td></tr>\n</table>\n<ul>\n"
           "<li><a href=\"/system.php\">System</a></li>\n"
           "<li><a href=\"/redboxlog.php\">Redbox logs</a></li>\n"
           "<li><a href=\"/redbox.php?range\">Redbox range</a></li>\n"
           "</ul>\n</body></html>\n";
}

QByteArray Q44HttpSim::logBody(int events, int seed, QString *error)
{
    QJsonArray rows;
    for (int i = 0; i < events; ++i)
        rows.append(QJsonArray{double(i + seed), 6, double(1000 + i * 7 + seed)});
    const QJsonObject chunk{{"tag", "EVG2"}, {"evg", rows}};
    return containerBody(QJsonArray{chunk}, seed, error);
}

QByteArray Q44HttpSim::containerBody(const QJsonArray &chunks, int seed, QString *error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.hvrb"));
    const QJsonObject layout{{"path", path}, {"header", QJsonObject{{"time", 700000000 + seed}}},
                             {"chunks", chunks}};
    if (!hvrbfixture::build(QJsonArray{layout}, error))
        return QByteArray();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool Q44HttpSim::startServer()
{
    m_ready = false;
    start();
    for (int i = 0; i < 500; ++i) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_ready)
                return m_port != 0;
        }
        QThread::msleep(10);
    }
    return false;
}

void Q44HttpSim::run()
{
    QTcpServer server;
    const bool ok = server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            int number = 0;
            {
                QMutexLocker lock(&m_mutex);
                number = ++m_accepted;
                ++m_open;
            }
            auto *buffer = new QByteArray;
            auto *serving = new bool(true);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
            QObject::connect(socket, &QObject::destroyed, [this, buffer, serving] {
                delete buffer;
                delete serving;
                QMutexLocker lock(&m_mutex);
                --m_open;
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, serving, number] {
                buffer->append(socket->readAll());
                if (*serving)
                    *serving = serve(socket, buffer, number);
            });
        }
    });
    {
        QMutexLocker lock(&m_mutex);
        m_port = ok ? server.serverPort() : 0;
        m_ready = true;
    }
    if (ok)
        exec();
}

bool Q44HttpSim::serve(QTcpSocket *socket, QByteArray *buffer, int connection)
{
    for (;;) {
        const int headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return true;
        const QByteArray head = buffer->left(headEnd);
        qint64 length = 0;
        bool clientCloses = false;
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray l = line.trimmed().toLower();
            if (l.startsWith("content-length:"))
                length = l.mid(15).trimmed().toLongLong();
            else if (l == "connection: close")
                clientCloses = true;
        }
        if (buffer->size() < headEnd + 4 + length)
            return true;
        const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
        Request request;
        request.method = QString::fromLatin1(first.value(0));
        request.target = QString::fromLatin1(first.value(1).mid(1));
        request.body = buffer->mid(headEnd + 4, int(length));
        request.head = head;
        request.connection = connection;
        buffer->remove(0, headEnd + 4 + int(length));
        bool cut = false;
        Fault stream = Fault::None;
        QByteArray rest;
        QByteArray answer = respond(request, &cut, &stream, &rest);
        if (answer.isEmpty())
            return false; // stalled: the socket stays open, silent
        bool keepAlive = false;
        {
            QMutexLocker lock(&m_mutex);
            keepAlive = m_keepAlive;
        }
        const bool keep = keepAlive && !clientCloses && stream == Fault::None && !cut;
        if (keep) {
            const int end = answer.indexOf("\r\n\r\n");
            const int at = answer.indexOf("Connection: close\r\n");
            if (at >= 0 && at < end)
                answer.remove(at, 19);
        }
        socket->write(answer);
        if (stream != Fault::None) {
            streamBody(socket, stream, rest);
            return false;
        }
        if (cut) {
            socket->abort();
            return false;
        }
        if (!keep) {
            socket->disconnectFromHost();
            return false;
        }
    }
}

void Q44HttpSim::streamBody(QTcpSocket *socket, Fault fault, const QByteArray &rest)
{
    int dripMs = 0;
    {
        QMutexLocker lock(&m_mutex);
        dripMs = m_dripMs;
    }
    // Gone with the socket, which goes when the client closes it.
    auto *timer = new QTimer(socket);
    auto *left = new QByteArray(rest);
    QObject::connect(timer, &QObject::destroyed, [left] { delete left; });
    if (fault == Fault::Drip) {
        QObject::connect(timer, &QTimer::timeout, socket, [socket, left] {
            if (left->isEmpty()) {
                socket->disconnectFromHost();
                return;
            }
            socket->write(left->left(1));
            left->remove(0, 1);
        });
        timer->start(dripMs);
        return;
    }
    // Endless, up to StreamCap bytes; then the connection stays open, silent,
    // until the client closes it.
    const QByteArray piece = fault == Fault::EndlessHeaders ? QByteArray("X-N: v\r\n").repeated(8192)
                             : fault == Fault::ChunkExtension ? QByteArray(64 << 10, 'e')
                                                              : QByteArray(64 << 10, 'x');
    auto *sent = new qint64(0);
    QObject::connect(timer, &QObject::destroyed, [sent] { delete sent; });
    if (fault == Fault::Endless || fault == Fault::HugeLength) {
        // Fast, but paced by a timer.
        QObject::connect(timer, &QTimer::timeout, socket, [socket, piece, sent] {
            if (*sent < StreamCap && socket->bytesToWrite() < (qint64(1) << 20)) {
                socket->write(piece);
                *sent += piece.size();
            }
        });
        timer->start(1);
        return;
    }
    // As fast as the connection takes it: topped up whenever bytes leave.
    const auto topUp = [socket, piece, sent] {
        while (*sent < StreamCap && socket->bytesToWrite() < (qint64(4) << 20)) {
            socket->write(piece);
            *sent += piece.size();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, timer, topUp);
    topUp();
}

QByteArray Q44HttpSim::respond(const Request &request, bool *cut, Fault *stream, QByteArray *rest)
{
    QMutexLocker lock(&m_mutex);
    m_requests << request;
    Fault fault = Fault::None;
    for (auto it = m_faults.cbegin(); it != m_faults.cend(); ++it)
        if (request.target.startsWith(it.key()))
            fault = it.value();
    if (fault == Fault::Stall)
        return QByteArray();
    if (fault == Fault::Endless || fault == Fault::HugeLength || fault == Fault::Flood) {
        *stream = fault;
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n")
               + (fault == Fault::HugeLength ? QByteArray("Content-Length: 1099511627776\r\n") : QByteArray())
               + "Connection: close\r\n\r\n";
    }
    if (fault == Fault::HugeChunk || fault == Fault::ChunkExtension) {
        *stream = fault;
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n"
                          "Connection: close\r\n\r\n")
               + (fault == Fault::HugeChunk ? "7fffffffffffffff\r\n" : "10;ext=");
    }
    if (fault == Fault::EndlessHeaderLine || fault == Fault::EndlessHeaders) {
        *stream = fault;
        return QByteArray("HTTP/1.1 200 OK\r\n") + (fault == Fault::EndlessHeaderLine ? "X-A: " : "");
    }
    if (fault == Fault::EntityFlood)
        return response(200, QByteArray(m_floodBytes, '&'));
    if (fault == Fault::Status500)
        return response(500, "<html><body>Internal error</body></html>");
    if (fault == Fault::Redirect)
        return response(302, "<html><body>moved</body></html>", "Location: /moved.php\r\n");

    QByteArray answer;
    const QString &t = request.target;
    if (t.isEmpty() && request.method == QLatin1String("GET")) {
        // What a browser opened on the unit's address shows first.
        answer = response(200, homePageFor(m_systemPage), QByteArray(), "text/html; charset=utf-8");
    } else if (t == QLatin1String("system.php")) {
        if (request.method == QLatin1String("POST")) {
            QMap<QString, QByteArray> parts;
            collectUploads(request.body, &parts);
            for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
                ++m_commands[it.key()];
                emit commandPosted(it.key());
            }
        }
        answer = response(200, request.method == QLatin1String("POST") ? QByteArray("<html>ok</html>") : m_systemPage);
    } else if (t == QLatin1String("redbox.php?range")) {
        const int first = m_logs.isEmpty() ? 0 : m_logs.firstKey();
        const int last = m_logs.isEmpty() ? 0 : m_logs.lastKey();
        answer = response(200, QStringLiteral("\"range:%1-%2,count:%3,\"").arg(first).arg(last).arg(m_logs.size()).toLatin1());
    } else if (t == QLatin1String("redboxlog.php")) {
        QByteArray page = "<html><body><h2>Redbox logs</h2>\n<table>\n";
        for (auto it = m_logs.cbegin(); it != m_logs.cend(); ++it)
            page += "<tr><td>q44_" + QByteArray::number(it.key()) + "_redbox" +
                    "</td></tr>\n<tr><td>" + it.value().size.toLatin1() + "</td></tr>\n";
        answer = response(200, page + "</table></body></html>");
    } else if (t.startsWith(QLatin1String("redbox.php?id="))) {
        bool ok = false;
        const int id = t.mid(14).toInt(&ok);
        const Log *log = nullptr;
        if (ok && m_idMeaning == IdMeaning::Index && m_logs.contains(id))
            log = &m_logs[id];
        else if (ok && m_idMeaning == IdMeaning::Position && id >= 0 && id < m_logs.size())
            log = &m_logs[m_logs.keys().at(id)];
        if (!log)
            return response(404, "no such log");
        answer = response(200, log->body,
                          "Content-Disposition: attachment; filename=\"" + log->name.toLatin1() + "\"\r\n");
    } else if (t == QLatin1String("upload.php")) {
        QMap<QString, QByteArray> parts;
        QMap<QString, QString> names;
        collectUploads(request.body, &parts, &names);
        for (auto it = parts.cbegin(); it != parts.cend(); ++it)
            m_uploads.insert(it.key(), it.value());
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            m_uploadNames.insert(it.key(), it.value());
            emit uploaded(it.key(), it.value());
        }
        answer = response(200, "<html>uploaded</html>");
    } else {
        answer = response(404, "not found");
    }
    if (!m_cookie.isEmpty())
        answer.insert(answer.indexOf("\r\n") + 2, "Set-Cookie: " + m_cookie + "\r\n");
    const int headEnd = answer.indexOf("\r\n\r\n") + 4;
    const QByteArray body = answer.mid(headEnd);
    if (fault == Fault::CutBody) {
        *cut = true;
        answer.truncate(headEnd + (answer.size() - headEnd) / 2);
    } else if (fault == Fault::Drip) {
        *stream = fault;
        *rest = body;
        answer.truncate(headEnd);
    } else if (fault == Fault::EmptyBody) {
        answer = withHead(answer.left(headEnd), "Content-Length: 0\r\n");
    } else if (fault == Fault::ChunkedCut) {
        // Without a length only the missing last chunk tells the body is
        // cut: the connection is closed as if the answer were whole.
        const QByteArray half = body.left(body.size() / 2);
        answer = withHead(answer.left(headEnd), "Transfer-Encoding: chunked\r\n") + QByteArray::number(half.size(), 16)
                 + "\r\n" + half + "\r\n";
    }
    return answer;
}

void Q44HttpSim::setSerial(quint32 serial)
{
    setSystemPage(systemPageFor(serial));
}

void Q44HttpSim::setSystemPage(const QByteArray &html)
{
    QMutexLocker lock(&m_mutex);
    m_systemPage = html;
}

void Q44HttpSim::setLog(int index, const Log &log)
{
    QMutexLocker lock(&m_mutex);
    m_logs[index] = log;
}

void Q44HttpSim::removeLog(int index)
{
    QMutexLocker lock(&m_mutex);
    m_logs.remove(index);
}

void Q44HttpSim::setFault(const QString &prefix, Fault fault)
{
    QMutexLocker lock(&m_mutex);
    if (fault == Fault::None)
        m_faults.remove(prefix);
    else
        m_faults[prefix] = fault;
}

void Q44HttpSim::setCookie(const QByteArray &cookie)
{
    QMutexLocker lock(&m_mutex);
    m_cookie = cookie;
}

void Q44HttpSim::setFloodBytes(int bytes)
{
    QMutexLocker lock(&m_mutex);
    m_floodBytes = bytes;
}

void Q44HttpSim::setDripMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_dripMs = ms;
}

void Q44HttpSim::setKeepAlive(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_keepAlive = on;
}

int Q44HttpSim::connectionsAccepted() const
{
    QMutexLocker lock(&m_mutex);
    return m_accepted;
}

int Q44HttpSim::openConnections() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

void Q44HttpSim::setIdMeaning(IdMeaning meaning)
{
    QMutexLocker lock(&m_mutex);
    m_idMeaning = meaning;
}

QList<Q44HttpSim::Request> Q44HttpSim::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QStringList Q44HttpSim::targets() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const Request &r : m_requests)
        out << r.target;
    return out;
}

void Q44HttpSim::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
    m_commands.clear();
}

QMap<QString, QByteArray> Q44HttpSim::uploads() const
{
    QMutexLocker lock(&m_mutex);
    return m_uploads;
}

QMap<QString, QString> Q44HttpSim::uploadFileNames() const
{
    QMutexLocker lock(&m_mutex);
    return m_uploadNames;
}

int Q44HttpSim::commandCount(const QString &command) const
{
    QMutexLocker lock(&m_mutex);
    return m_commands.value(command);
}

} // namespace testsupport
