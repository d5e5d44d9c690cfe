// The Q44 unit's web pages as the Wi-Fi sync and update read them: any body
// becomes text, the system facts, the log list and count; the log index from
// the list names only logs the unit listed; a file name from the unit's reply
// header is used only when it stays inside the folder.
#include "wifi/q44webfilehandling.h"
#include "wifi/q44webthread.h"
#include "fuzzsupport.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    const QString text = Q44WebFileHandling::pageToText(body);
    const QString info = Q44WebFileHandling::systemInfoFromText(text);
    Q44WebThread::serialFromSystemInfo(info);
    Q44WebFileHandling::countFromBody(body);

    const QString list = Q44WebFileHandling::redboxListFromText(text);
    const QList<LogIndexEntry> remote = Q44WebThread::parseRemoteList(list);
    QSet<quint32> listed;
    for (const LogIndexEntry &e : remote)
        listed.insert(e.index);
    // Half of what the unit lists is on disk already, shorter.
    QList<LogIndexEntry> local;
    for (int i = 0; i < remote.size(); i += 2)
        local.append({remote.at(i).index, remote.at(i).size / 2});
    for (const int index : Q44WebThread::buildDownloadList(local, remote))
        fuzz::check(index >= 0 && listed.contains(quint32(index)), "only listed logs are fetched");

    const QString name = Q44WebFileHandling::fileNameFromDisposition(body);
    if (Q44WebFileHandling::isSafeLogName(name)) {
        fuzz::check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')), "no separator");
        fuzz::check(name != QLatin1String("..") && name.endsWith(QLatin1String(".hvrb")), "a log name");
    }
    return 0;
}
