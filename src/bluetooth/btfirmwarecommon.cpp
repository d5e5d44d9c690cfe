#include "bluetooth/btfirmwarecommon.h"

#include "can/adapters/canlinecodec.h"
#include "core/qcanmsg.h"

namespace btfirmware {

int percent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 0;
    const qint64 p = (done * 200 + total) / (2 * total);
    return int(qBound<qint64>(0, p, 100));
}

int answerValue(const QByteArray &line)
{
    const int colon = line.indexOf(':');
    bool ok = false;
    const int v = line.mid(colon + 1).trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

QByteArray notificationLine(quint32 id, quint8 block, quint8 node, int bytes)
{
    const QCanMsg frame(0, id, block, node, quint8(bytes & 0xFF), quint8((bytes >> 8) & 0xFF), 0, 0, 0, 0);
    return CanLineCodec().canFrameToLine(frame);
}

} // namespace btfirmware
