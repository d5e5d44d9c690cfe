#include "kavrisim.h"

#include "can/adapters/canlinecodec.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMetaMethod>
#include <QMutexLocker>

namespace {
QByteArray hex8(uint32_t v)
{
    return QByteArray::number(v, 16).toUpper().rightJustified(8, '0');
}
} // namespace

KavriSim::KavriSim(QObject *parent)
    : QObject(parent), m_line([this](const QByteArray &bytes) { ioRead(bytes); })
{
    m_clock.start();
}

KavriSim::~KavriSim() { m_line.stop(); }

bool KavriSim::open(const QString &path)
{
    m_line.close();
    m_tail.clear(); // the port's thread is idle with no port
    return m_line.open(path);
}

void KavriSim::close() { m_line.close(); }

void KavriSim::setSilent(bool on) { QMutexLocker l(&m_mutex); m_silent = on; }
void KavriSim::setReplyDelayMs(int ms) { QMutexLocker l(&m_mutex); m_delayMs = ms; }
void KavriSim::setBatching(bool on) { QMutexLocker l(&m_mutex); m_batching = on; }
void KavriSim::setRefuseChallenge(bool on) { QMutexLocker l(&m_mutex); m_refuse = on; }
void KavriSim::setBootloader2(bool on) { QMutexLocker l(&m_mutex); m_bl2 = on; }
void KavriSim::setRefuseWrites(bool on) { QMutexLocker l(&m_mutex); m_refuseWrites = on; }
void KavriSim::setChallenge(uint32_t challenge) { QMutexLocker l(&m_mutex); m_challenge = challenge; }

void KavriSim::setStatusLine(const QByteArray &line)
{
    QMutexLocker l(&m_mutex);
    const int colon = line.indexOf(':');
    m_statusLines[line.left(colon)] = line;
}

void KavriSim::setSys(int state, int step)
{
    QMutexLocker l(&m_mutex);
    m_sysState = state;
    m_sysStep = step;
}

void KavriSim::streamLines(const QByteArray &line, int count)
{
    QByteArray all;
    all.reserve((line.size() + 1) * count);
    for (int i = 0; i < count; ++i) {
        all += line;
        all += '\n';
    }
    sendRaw(all);
}

QList<QByteArray> KavriSim::received() const
{
    // Detached here, under the lock: a list still shared with the one this
    // thread appends to would be detached by whichever side changes it
    // first, with only Qt's relaxed look at the count between them.
    QMutexLocker l(&m_mutex);
    QList<QByteArray> copy = m_received;
    copy.detach();
    return copy;
}

QList<qint64> KavriSim::receivedMs() const
{
    QMutexLocker l(&m_mutex);
    return m_receivedMs;
}

int KavriSim::countReceived(const QByteArray &line) const
{
    QMutexLocker l(&m_mutex);
    return int(m_received.count(line));
}

int KavriSim::countReceivedPrefix(const QByteArray &prefix) const
{
    QMutexLocker l(&m_mutex);
    int n = 0;
    for (const QByteArray &line : m_received)
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

QList<QCanMsg> KavriSim::framesReceived() const
{
    QMutexLocker l(&m_mutex);
    return m_frames;
}

void KavriSim::clearReceived()
{
    QMutexLocker l(&m_mutex);
    m_frames.clear();
    m_received.clear();
    m_receivedMs.clear();
}

void KavriSim::setRegister(int reg, uint32_t value)
{
    QMutexLocker l(&m_mutex);
    m_registers[reg] = value;
}

uint32_t KavriSim::registerValue(int reg) const
{
    QMutexLocker l(&m_mutex);
    return m_registers.value(reg, 0);
}

bool KavriSim::hasRegister(int reg) const
{
    QMutexLocker l(&m_mutex);
    return m_registers.contains(reg);
}

int KavriSim::storeCount() const { QMutexLocker l(&m_mutex); return m_stores; }
int KavriSim::acceptedAnswers() const { QMutexLocker l(&m_mutex); return m_accepted; }
int KavriSim::refusedAnswers() const { QMutexLocker l(&m_mutex); return m_refused; }

QByteArray KavriSim::expectedAnswer() const
{
    uint32_t challenge;
    {
        QMutexLocker l(&m_mutex);
        challenge = m_challenge;
    }
    QByteArray input = QByteArray::fromHex("7e3a915c");
    for (int i = 0; i < 4; ++i)
        input.append(char(challenge >> (8 * i)));
    return "c" + QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex();
}

void KavriSim::ioRead(const QByteArray &bytes)
{
    m_tail += bytes;
    for (const QByteArray &line : takeLines(m_tail, '\n')) {
        {
            QMutexLocker l(&m_mutex);
            m_received.append(line);
            m_receivedMs.append(m_clock.elapsed());
            if (line.size() > 1 && line[0] == 'T')
                m_frames.append(CanLineCodec().frameFromBytes(QByteArray::fromHex(line.mid(1))));
        }
        // Posting an event per line costs the receiving thread as much as the
        // tool's own work on it; only a test that listens pays for it.
        static const QMetaMethod signal = QMetaMethod::fromSignal(&KavriSim::lineFromTool);
        if (isSignalConnected(signal))
            QMetaObject::invokeMethod(this, [this, line] { emit lineFromTool(line); }, Qt::QueuedConnection);
        answer(line);
    }
}

void KavriSim::reply(const QList<QByteArray> &lines)
{
    int delay;
    QByteArray bytes;
    {
        QMutexLocker l(&m_mutex);
        if (m_silent || lines.isEmpty())
            return;
        delay = m_delayMs;
        if (m_batching) {
            bytes = lines.join(';') + "\r\n";
        } else {
            for (const QByteArray &line : lines)
                bytes += line + "\r\n";
        }
    }
    m_line.write(bytes, delay);
}

QByteArray KavriSim::sysLine() const
{
    // Caller holds m_mutex.
    return "SYS:" + QByteArray::number(m_sysState << 8, 16).toUpper().rightJustified(4, '0') + ","
           + QByteArray::number(m_sysStep << 8, 16).toUpper().rightJustified(4, '0') + ",0";
}

QList<QByteArray> KavriSim::page(const QByteArray &name) const
{
    // Caller holds m_mutex.
    const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch() - 946684800);
    QList<QByteArray> lines;
    if (name == "p1")
        lines = {"UNIT:KAVRI", "BT:KAVRI-BT", "IDZVK:" + QByteArray::number(DefaultSerial, 16).toUpper() + ",0105"};
    else if (name == "p2")
        lines = {"DEPTH:1013,0", "PO2:980,1010", "HPO2:180", "HPDIL:190"};
    else if (name == "p3")
        lines = {"TIME:1234", "RTC:" + now, "ALARM:0000:0000"};
    else if (name == "p4")
        lines = {"LCD:1,0,2,23", "SOC:87,3900,0,0"};
    else if (name == "p5")
        lines = {"IDHUD:0201,0103", "IDBAT:0401,0102", "BTYPE:2", "HUD:1,0,0"};
    else if (name.startsWith("pv") && name.size() == 3 && name[2] >= '0' && name[2] <= '3')
        lines = {"IDSNIB_" + name.mid(2) + ":1100,0101"};
    else if (name.startsWith("pv") && name.size() == 3 && name[2] >= '4' && name[2] <= '7')
        lines = {"IDTORNIB_" + QByteArray::number(name[2] - '4') + ":2100,0102"};
    else if (name == "pv8")
        lines = {"IDMORVEST:0301,0104", "IDMORVEAT:0302,0104", "BL:01AB,10,20,5", "BL2:0102,1"};
    QList<QByteArray> out;
    for (const QByteArray &l : lines) {
        const QByteArray name = l.left(l.indexOf(':'));
        const QByteArray line = m_statusLines.value(name, l);
        if (!line.endsWith(':'))
            out.append(line);
    }
    out.append(sysLine());
    return out;
}

void KavriSim::addService(KavriSimService *service)
{
    QMutexLocker l(&m_mutex);
    m_services.append(service);
}

void KavriSim::answer(const QByteArray &line)
{
    QList<QByteArray> out;
    QList<KavriSimService *> services;
    {
        QMutexLocker l(&m_mutex);
        services = m_services;
    }
    for (KavriSimService *service : services) {
        if (service->handleLine(line, out)) {
            reply(out);
            return;
        }
    }
    {
        QMutexLocker l(&m_mutex);
        if (line == "v") {
            out = {m_bl2 ? QByteArray("VER:KAVRI_BL2_v2.01") : QByteArray("VER:KAVRI_ZVK_v1.05")};
        } else if (line == "C3") {
            out = {"C:" + hex8(m_challenge)};
        } else if (line.size() == 65 && line[0] == 'c') {
            l.unlock();
            const bool right = line == expectedAnswer();
            l.relock();
            const bool ok = right && !m_refuse;
            ++(ok ? m_accepted : m_refused);
            out = {ok ? QByteArray("c:1") : QByteArray("c:0")};
        } else if ((line.startsWith("pv") && line.size() == 3) || (line.startsWith('p') && line.size() == 2)) {
            out = page(line);
        } else if (line == "RS") {
            ++m_stores; // the store is silent
        } else if (line.size() == 4 && line[0] == 'R' && line[3] == '?') {
            const int reg = line.mid(1, 2).toInt(nullptr, 16);
            out = {"REG:" + line.mid(1, 2) + "=" + hex8(m_registers.value(reg, 0))};
        } else if (line.size() == 12 && line[0] == 'R' && line[3] == '=') {
            bool ok = false;
            const int reg = line.mid(1, 2).toInt(nullptr, 16);
            const uint32_t value = line.mid(4).toUInt(&ok, 16);
            if (ok && !m_refuseWrites)
                m_registers[reg] = value;
            out = {"REG:" + line.mid(1, 2) + "=" + hex8(m_refuseWrites ? m_registers.value(reg, 0) : value)};
        }
    }
    reply(out);
}
