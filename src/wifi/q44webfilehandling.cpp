#include "wifi/q44webfilehandling.h"

#include "core/fileio.h"
#include "formats/logfilename.h"
#include "formats/redboxlogfile.h"
#include "web/httpexchange.h"
#include "web/multipartbody.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// The longest entity taken, "&" and ";" included ("&#x10FFFF;" is 10).
constexpr int MaxEntityChars = 10;

bool endsTagName(QChar c)
{
    switch (c.unicode()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case '/':
        return true;
    default:
        return false;
    }
}

struct Label {
    const char *label;
    const char *prefix; // nullptr: one of the version splitters
    int splitter;
};

const Label SystemLabels[] = {
    {"SN", "SN:", 0},
    {"Unit time in UTC", "RTC_UTC:", 0},
    {"Sys version", nullptr, 1},
    {"FW version", nullptr, 2},
    {"UUID", "STM_UUID:", 0},
    {"Manufactor date", "STM_MANUF:", 0},
    {"STM FW version", "STM_FW:", 0},
    {"STM BL version", "STM_BL:", 0},
    {"PCB version", "STM_PCB:", 0},
};

QString finishVersionLines(QString s)
{
    s.replace(QStringLiteral(" \n"), QStringLiteral("\n"));
    return s.trimmed();
}

// True when both files hold the same bytes.
bool sameContent(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 Piece = qint64(1) << 20;
    for (;;) {
        const QByteArray pa = fa.read(Piece);
        if (pa != fb.read(Piece))
            return false;
        if (pa.size() < Piece)
            return fa.atEnd() && fb.atEnd();
    }
}

// A log whose name is not the unit's own earlier copy of it goes under that
// name while it is free, else under the folder's next free name, as the other
// downloads take theirs, so the folder scan and the synchronisation still
// read it. A file there with these very bytes is this log, kept by an earlier
// synchronisation: nothing more is written. False when every name is taken.
bool keepUnderFreeName(fileio::PendingFile &pending, const QDir &dir, const QString &name)
{
    const QString extension = QStringLiteral(".hvrb");
    const QString base = dir.filePath(name.left(name.size() - extension.size()));
    const QString plain = base + extension;
    for (int n = 0; n <= 99; ++n) {
        const QString taken = n == 0 ? plain : base + QString::asprintf("(%d)", n) + extension;
        const QFileInfo info(taken);
        if (!info.exists())
            break;
        if (info.isFile() && !info.isSymLink() && sameContent(pending.temporaryPath(), taken))
            return true;
    }
    // The move never replaces: a name taken between the look and the move
    // is looked for again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString target = LogFileName::uniqueFilePath(base, extension);
        if (target.isEmpty())
            return false;
        if (pending.commitTo(target, fileio::PendingFile::Commit::KeepExisting))
            return true;
    }
    return false;
}

} // namespace

Q44WebFileHandling::Q44WebFileHandling(QObject *parent)
    : Q44WebFileHandling(NetworkConfig::fromEnvironment(), parent)
{
}

Q44WebFileHandling::Q44WebFileHandling(const NetworkConfig &config, QObject *parent)
    : QObject(parent)
    , m_address(config.q44Address)
{
}

QUrl Q44WebFileHandling::makeUrl(const QString &path) const
{
    return QUrl(QStringLiteral("http://") + m_address + QLatin1Char('/') + path);
}

void Q44WebFileHandling::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    emit s_progressData(bytesReceived, bytesTotal);
}

void Q44WebFileHandling::uploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    emit s_progressData(bytesSent, bytesTotal);
}

bool Q44WebFileHandling::exchange(const QString &path, MultipartFormBody *multipart, int timeoutSeconds, qint64 cap,
                                  QIODevice *sink, Reply *out)
{
    HttpRequest request;
    request.url = makeUrl(path);
    // The unit is reached straight, never through a proxy, on a connection
    // of this call alone, with no cookie kept.
    request.connection = "close";
    if (multipart) {
        request.method = "POST";
        request.fields = {{"Content-Type", multipart->contentType()}, {"MIME-Version", "1.0"}};
        request.source = multipart;
    }
    // The per-request time-out bounds the whole call; the exchange bounds
    // what the unit may send back, so an endless or oversized answer, however
    // it is framed, is cut at its cap instead of filling memory until the
    // time-out. Its connection is this call's alone, closed when it returns.
    TransferGuard::Limits limits;
    limits.cap = cap;
    HttpExchange exchange(request, limits, sink);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&exchange, &HttpExchange::ended, &loop, &QEventLoop::quit);
    if (multipart)
        connect(&exchange, &HttpExchange::uploadProgress, this, &Q44WebFileHandling::uploadProgress);
    else
        connect(&exchange, &HttpExchange::downloadProgress, this, &Q44WebFileHandling::downloadProgress);
    connect(this, &Q44WebFileHandling::externalStopDownload, &loop, &QEventLoop::quit);
    timer.start(timeoutSeconds * 1000);
    // A stop asked before the loop was connected has already been told and
    // would be missed; one asked after this check still reaches the loop.
    // A call stopped before it began sends nothing.
    const bool stopped = m_stopCheck && m_stopCheck();
    if (!stopped) {
        exchange.start();
        if (!exchange.isEnded())
            loop.exec();
    }
    if (!exchange.isEnded())
        exchange.cancel();

    const int status = exchange.status();
    // Clean: the whole answer arrived, within its cap, with a 2xx status.
    out->clean = exchange.outcome() == TransferGuard::Outcome::Done && status >= 200 && status <= 299;
    out->disposition = exchange.rawHeader("Content-Disposition");
    out->body = exchange.takeBody();
    out->received = exchange.received();
    return out->clean;
}

QByteArray Q44WebFileHandling::httpGet(const QString &path, int timeoutSeconds, bool *answered)
{
    Reply reply;
    const bool clean = exchange(path, nullptr, timeoutSeconds, replycaps::UnitPage, nullptr, &reply);
    if (answered)
        *answered = clean;
    if (!clean)
        return QByteArray();
    return reply.body.simplified();
}

int Q44WebFileHandling::postMultipart(const QString &path, MultipartFormBody *multipart, int timeoutSeconds)
{
    Reply reply;
    return exchange(path, multipart, timeoutSeconds, replycaps::CommandAnswer, nullptr, &reply) ? 0 : -1;
}

QString Q44WebFileHandling::imageContentType(const QString &suffix)
{
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    return QStringLiteral("image/") + suffix;
}

int Q44WebFileHandling::postFile(const QString &path, const QString &filePath, const QString &fieldName,
                                 int timeoutSeconds, bool withContentType)
{
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile())
        return -2;
    // The file is read as it is sent: a system image is never whole in memory.
    MultipartFormBody multipart;
    MultipartFormBody::Fields fields = {
        {"Content-Disposition",
         QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(fieldName, info.fileName()).toLatin1()}};
    if (withContentType)
        fields.append({"Content-Type", imageContentType(info.suffix()).toLatin1()});
    if (!multipart.addFilePart(fields, filePath))
        return -2;
    multipart.addPart({{"Content-Disposition", "form-data; name=\"submit\""}}, "Upload Image");
    return postMultipart(path, &multipart, timeoutSeconds);
}

int Q44WebFileHandling::postCommand(const QString &command)
{
    MultipartFormBody multipart;
    multipart.addPart({{"Content-Disposition", QStringLiteral("form-data; name=\"%1\"").arg(command).toLatin1()}},
                      "command");
    return postMultipart(QStringLiteral("system.php"), &multipart, timeouts.command);
}

QString Q44WebFileHandling::fileNameFromDisposition(const QByteArray &disposition)
{
    const int at = disposition.indexOf("filename=");
    if (at <= 0)
        return QString();
    QByteArray name = disposition.mid(at + 9).simplified();
    name.replace('"', QByteArray());
    const int nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);
    return QString::fromLatin1(name);
}

bool Q44WebFileHandling::isSafeLogName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20)
            return false;
    return name.size() > 5 && name.endsWith(QLatin1String(".hvrb"));
}

int Q44WebFileHandling::logEvents(const QString &path)
{
    // A container holding an event group is a log whatever its group's form,
    // and also when the unit recorded nothing in it. The other forms count
    // only with events: the text form takes any bytes for a log.
    RedboxLogFile reader;
    if (reader.readChunkLog(path, true) >= 0) {
        const int kind = reader.kind();
        if (!reader.loaded() || kind < RedboxLogFile::KindEvg1OrText || kind > RedboxLogFile::KindEvg4)
            return -1;
        return reader.events().size();
    }
    const int rc = reader.readLogFile(path, true);
    if (rc <= 0 || !reader.loaded() || reader.kind() < RedboxLogFile::KindEvg1OrText
        || reader.kind() > RedboxLogFile::KindEvg3OrStream || reader.events().isEmpty())
        return -1;
    return reader.events().size();
}

bool Q44WebFileHandling::isUnitLogName(const QString &name, const UnitLog &log)
{
    // As the synchronisation's folder scan reads the names of one unit's logs.
    quint32 index = 0;
    return name.startsWith(QStringLiteral("q44-%1_").arg(log.serial))
           && LogFileName::q44LogIndex(name, log.serial, &index) && index == log.index;
}

qint64 Q44WebFileHandling::downloadToFolder(const QString &path, const QString &folder, int timeoutSeconds,
                                            bool makeUnique, const UnitLog *own)
{
    // The body goes to a pending file in the folder as it arrives and takes
    // its name only once it is known to be a whole log: the answer ended
    // cleanly and reads back with the log reader. A cut, empty, refused or
    // failed answer never becomes a log, since half a log would pass for a
    // whole one. A folder that cannot take a file is not asked for one.
    if (folder.isEmpty())
        return 0;
    const QDir dir(folder);
    fileio::PendingFile pending(dir.filePath(QStringLiteral("q44-download")));
    if (!pending.open())
        return 0;
    Reply reply;
    if (!exchange(path, nullptr, timeoutSeconds, replycaps::Log, &pending.device(), &reply))
        return -1;
    // The unit names its file: a name is data, not a licence to replace
    // whatever log of the folder bears it.
    const QString name = fileNameFromDisposition(reply.disposition);
    if (!isSafeLogName(name))
        return 0;
    const int newEvents = logEvents(pending.temporaryPath());
    if (newEvents < 0)
        return 0;

    QString target = dir.filePath(name);
    if (makeUnique) {
        if (QFileInfo::exists(target)) {
            for (int i = 0;; ++i) {
                const QString candidate = target + QLatin1Char('.') + QString::number(i);
                if (!QFileInfo::exists(candidate)) {
                    target = candidate;
                    break;
                }
            }
        }
        return pending.commitTo(target, fileio::PendingFile::Commit::KeepExisting) ? reply.received : 0;
    }
    if (!own || !isUnitLogName(name, *own))
        return keepUnderFreeName(pending, dir, name) ? reply.received : 0;

    const QFileInfo existing(target);
    if (!existing.exists() && !existing.isSymLink())
        return pending.commitTo(target, fileio::PendingFile::Commit::KeepExisting) ? reply.received : 0;
    if (!existing.isFile() || existing.isSymLink())
        return 0;
    // A log the unit holds in a longer form replaces the local copy only when
    // nothing of the old one can be lost: the new body has at least as many
    // events, and takes the old name in one rename.
    if (newEvents < logEvents(target))
        return 0;
    return pending.commitTo(target, fileio::PendingFile::Commit::Replace) ? reply.received : 0;
}

QString Q44WebFileHandling::pageToText(const QByteArray &body)
{
    const int nul = body.indexOf('\0');
    const QString html = QString::fromLatin1(nul >= 0 ? body.left(nul) : body);

    static const QStringList leafBlocks = {"p", "td", "th", "li", "h1", "h2", "h3", "h4", "h5", "h6", "pre",
                                           "dt", "dd", "caption"};
    static const QStringList containerBlocks = {"html", "body", "table", "tr", "tbody", "thead", "tfoot", "ul",
                                                "ol", "div", "dl", "form", "center", "blockquote", "hr"};
    static const QStringList skipped = {"script", "style", "head", "title"};

    QStringList lines;
    QString current;
    bool blockOpen = false;
    int skipDepth = 0;
    auto flush = [&](bool force) {
        if (force || blockOpen || !current.trimmed().isEmpty())
            lines << current.simplified();
        current.clear();
        blockOpen = false;
    };

    int i = 0;
    const int n = html.size();
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            const int end = html.indexOf(QLatin1Char('>'), i);
            if (end < 0)
                break;
            QString tag = html.mid(i + 1, end - i - 1).trimmed();
            i = end + 1;
            if (tag.startsWith(QLatin1Char('!')) || tag.startsWith(QLatin1Char('?')))
                continue;
            const bool closing = tag.startsWith(QLatin1Char('/'));
            if (closing)
                tag.remove(0, 1);
            // The name ends at the first blank or "/".
            int nameLength = 0;
            while (nameLength < tag.size() && !endsTagName(tag.at(nameLength)))
                ++nameLength;
            const QString tagName = tag.left(nameLength).toLower();
            if (skipped.contains(tagName)) {
                skipDepth = qMax(0, skipDepth + (closing ? -1 : 1));
                continue;
            }
            if (skipDepth > 0)
                continue;
            if (tagName == QLatin1String("br")) {
                flush(true);
                blockOpen = true;
            } else if (leafBlocks.contains(tagName)) {
                if (closing) {
                    if (blockOpen || !current.trimmed().isEmpty())
                        flush(true);
                } else {
                    if (!current.trimmed().isEmpty())
                        flush(true);
                    current.clear();
                    blockOpen = true;
                }
            } else if (containerBlocks.contains(tagName)) {
                if (!current.trimmed().isEmpty())
                    flush(true);
                current.clear();
                blockOpen = false;
            }
            continue;
        }
        if (skipDepth > 0) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('&')) {
            // An entity is a few characters long: the ";" is looked for only
            // that far, so a page of "&" costs one pass, not one per "&".
            int semi = -1;
            for (int j = i + 1; j < n && j - i <= MaxEntityChars; ++j) {
                if (html.at(j) == QLatin1Char(';')) {
                    semi = j;
                    break;
                }
            }
            if (semi > i) {
                const QString entity = html.mid(i + 1, semi - i - 1);
                QString decoded;
                if (entity == QLatin1String("amp"))
                    decoded = QStringLiteral("&");
                else if (entity == QLatin1String("lt"))
                    decoded = QStringLiteral("<");
                else if (entity == QLatin1String("gt"))
                    decoded = QStringLiteral(">");
                else if (entity == QLatin1String("quot"))
                    decoded = QStringLiteral("\"");
                else if (entity == QLatin1String("apos"))
                    decoded = QStringLiteral("'");
                else if (entity == QLatin1String("nbsp"))
                    decoded = QStringLiteral(" ");
                else if (entity.startsWith(QLatin1Char('#'))) {
                    bool ok = false;
                    const uint code = entity.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                                          ? entity.mid(2).toUInt(&ok, 16)
                                          : entity.mid(1).toUInt(&ok, 10);
                    if (ok && code > 0 && code < 0x110000)
                        decoded = QString::fromUcs4(&code, 1);
                }
                if (!decoded.isNull()) {
                    current += decoded;
                    i = semi + 1;
                    continue;
                }
            }
        }
        current += c;
        ++i;
    }
    flush(false);
    return lines.join(QLatin1Char('\n'));
}

QString Q44WebFileHandling::sysVersionLines(const QString &value)
{
    QString s = value.simplified();
    s.replace(QStringLiteral("HOSTNAME="), QStringLiteral("SYS_NAME:"));
    s.replace(QStringLiteral("BUILD_DATE="), QStringLiteral("\nSYS_BUILD:"));
    s.replace(QStringLiteral("BR_TAG="), QStringLiteral("\nSYS_TAG:"));
    s.replace(QStringLiteral("BR="), QStringLiteral("\nSYS_BR:"));
    return finishVersionLines(s);
}

QString Q44WebFileHandling::fwVersionLines(const QString &value)
{
    QString s = value.simplified();
    s.replace(QStringLiteral("DATE="), QStringLiteral("APP_DATE:"));
    s.replace(QStringLiteral("VERSION="), QStringLiteral("\nAPP_VER:"));
    s.replace(QStringLiteral("VER_HEX="), QStringLiteral("\nAPP_HEX:"));
    return finishVersionLines(s);
}

QString Q44WebFileHandling::systemInfoFromText(const QString &plainText)
{
    const QStringList lines = plainText.split(QLatin1Char('\n'));
    QString out;
    int i = 0;
    while (i < lines.size()) {
        const Label *hit = nullptr;
        for (const Label &l : SystemLabels)
            if (lines.at(i) == QLatin1String(l.label))
                hit = &l;
        if (!hit || i + 1 >= lines.size()) {
            ++i;
            continue;
        }
        const QString &value = lines.at(i + 1);
        if (hit->splitter == 1)
            out += sysVersionLines(value);
        else if (hit->splitter == 2)
            out += fwVersionLines(value);
        else
            out += QLatin1String(hit->prefix) + value;
        out += QLatin1Char('\n');
        i += 2;
    }
    return out.trimmed();
}

QString Q44WebFileHandling::redboxListFromText(const QString &plainText)
{
    const QStringList lines = plainText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString out;
    int i = 0;
    while (i < lines.size()) {
        const QString &line = lines.at(i);
        if (!line.startsWith(QLatin1String("q44_"))) {
            ++i;
            continue;
        }
        const QStringList parts = line.split(QLatin1Char('_'));
        if (parts.size() < 2) {
            ++i;
            continue;
        }
        if (i + 1 < lines.size()) {
            bool ok = false;
            const uint index = parts.at(1).toUInt(&ok, 10);
            out += QStringLiteral("%1:").arg(ok ? index : 0u) + lines.at(i + 1) + QLatin1Char('\n');
        }
        i += 2;
    }
    return out;
}

int Q44WebFileHandling::countFromBody(const QByteArray &body)
{
    if (body.isEmpty())
        return -1;
    QByteArray text = body;
    text.replace('"', QByteArray());
    text = text.simplified();
    if (!text.contains("range:") || !text.contains("count:"))
        return 0;
    const int at = text.indexOf("count:");
    if (at <= 0)
        return 0;
    const int from = at + 6;
    const int comma = text.indexOf(',', from);
    if (comma <= from)
        return 0;
    bool ok = false;
    const int count = text.mid(from, comma - from).toInt(&ok, 10);
    return ok ? count : 0;
}

QString Q44WebFileHandling::getSystemInfo()
{
    emit s_progressText(QStringLiteral("Get system info"));
    const QByteArray body = httpGet(QStringLiteral("system.php"), timeouts.systemInfo);
    if (body.isEmpty())
        return QString();
    return systemInfoFromText(pageToText(body));
}

QString Q44WebFileHandling::getRedboxInfo()
{
    emit s_progressText(QStringLiteral("Get redbox range"));
    QByteArray body = httpGet(QStringLiteral("redbox.php?range"), timeouts.range);
    body.replace('"', QByteArray());
    return QString::fromLatin1(body.simplified());
}

QString Q44WebFileHandling::getRedboxList(bool *answered)
{
    emit s_progressText(QStringLiteral("Get redbox list"));
    const QByteArray body = httpGet(QStringLiteral("redboxlog.php"), timeouts.list, answered);
    if (body.isEmpty())
        return QString();
    return redboxListFromText(pageToText(body));
}

int Q44WebFileHandling::getRedboxFile(int index, const QString &folder, int timeoutSeconds, bool makeUnique)
{
    emit s_progressText(QStringLiteral("Get redbox index %1").arg(index));
    return int(downloadToFolder(QStringLiteral("redbox.php?id=%1").arg(index), folder, timeoutSeconds, makeUnique));
}

int Q44WebFileHandling::getRedboxFile(int index, const QString &folder, int timeoutSeconds, bool makeUnique,
                                      quint32 serial)
{
    emit s_progressText(QStringLiteral("Get redbox index %1").arg(index));
    const UnitLog own{serial, quint32(index)};
    return int(
        downloadToFolder(QStringLiteral("redbox.php?id=%1").arg(index), folder, timeoutSeconds, makeUnique, &own));
}

int Q44WebFileHandling::uploadFirmware(const QString &filePath)
{
    return postFile(QStringLiteral("upload.php"), filePath, QStringLiteral("uploadedfile"), timeouts.firmware, false);
}

int Q44WebFileHandling::systemReboot()
{
    return postCommand(QStringLiteral("reboot"));
}

int Q44WebFileHandling::systemPoweroff()
{
    return postCommand(QStringLiteral("poweroff"));
}

int Q44WebFileHandling::systemRecovery()
{
    return postCommand(QStringLiteral("recovery"));
}

int Q44WebFileHandling::uploadPicture(const QString &filePath)
{
    return postFile(QStringLiteral("uploadpict.php"), filePath, QStringLiteral("fileToUpload"), timeouts.picture, true);
}

int Q44WebFileHandling::uploadMap(const QString &filePath)
{
    return postFile(QStringLiteral("uploadmap.php"), filePath, QStringLiteral("fileToUpload"), timeouts.picture, true);
}

QString Q44WebFileHandling::getDivelogInfo()
{
    emit s_progressText(QStringLiteral("Get divelog range"));
    QByteArray body = httpGet(QStringLiteral("dive.php?range"), timeouts.range);
    body.replace('"', QByteArray());
    return QString::fromLatin1(body.simplified());
}

int Q44WebFileHandling::getRedboxCount()
{
    emit s_progressText(QStringLiteral("Get redbox range"));
    return countFromBody(httpGet(QStringLiteral("redbox.php?range"), timeouts.range));
}

int Q44WebFileHandling::getDivelogCount()
{
    emit s_progressText(QStringLiteral("Get divelog range"));
    return countFromBody(httpGet(QStringLiteral("dive.php?range"), timeouts.range));
}

QString Q44WebFileHandling::getDivelogList()
{
    emit s_progressText(QStringLiteral("Get divelog list"));
    const QByteArray body = httpGet(QStringLiteral("divelog.php"), timeouts.list);
    if (!body.isEmpty())
        pageToText(body);
    return QString();
}

int Q44WebFileHandling::getDivelogFile(int index, const QString &folder, int timeoutSeconds, bool makeUnique)
{
    emit s_progressText(QStringLiteral("Get divelog index %1").arg(index));
    return int(downloadToFolder(QStringLiteral("dive.php?id=%1").arg(index), folder, timeoutSeconds, makeUnique));
}
