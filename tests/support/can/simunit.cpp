#include "simunit.h"

#include "can/canid.h"
#include "core/byteorder.h"
#include "core/sha256.h"

#include <algorithm>
#include <cstring>

namespace {
void putLe32(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(uint8_t(v >> (8 * i))));
}

template <size_t N>
QByteArray le32Words(const uint32_t (&words)[N])
{
    QByteArray b;
    for (uint32_t w : words)
        putLe32(b, w);
    return b;
}
} // namespace

SimUnit::SimUnit(uint8_t node, QObject *parent) : QObject(parent), m_node(node)
{
    m_flush.setSingleShot(true);
    connect(&m_flush, &QTimer::timeout, this, &SimUnit::flush);
}

uint32_t SimUnit::idFor(uint32_t service) const
{
    return 0x14200000u | ((service << 8) & 0xFFF00u) | m_node;
}

void SimUnit::queueFrame(uint32_t service, const uint8_t (&bytes)[8])
{
    can_msg_t f;
    f.id = idFor(service);
    std::memcpy(f.data, bytes, 8);
    m_out.append(f);
    if (!m_flush.isActive())
        m_flush.start(replyDelayMs);
}

void SimUnit::flush()
{
    const QList<can_msg_t> out = m_out;
    m_out.clear();
    for (const can_msg_t &f : out) {
        emit frameOut(f);
        emit canMsgOut(QCanMsg(f));
    }
}

void SimUnit::flowControl(uint32_t service, uint8_t code)
{
    queueFrame(service, {UnitTA::Tool, code, 0, 0, 0, 0, 0, 0});
}

void SimUnit::sendMessage(uint32_t service, const QByteArray &payload)
{
    const int n = payload.size();
    const auto *p = reinterpret_cast<const uint8_t *>(payload.constData());
    if (n <= 6) {
        uint8_t b[8] = {UnitTA::Tool, uint8_t(n), 0, 0, 0, 0, 0, 0};
        std::memcpy(b + 2, p, size_t(n));
        m_txActive = false;
        queueFrame(service, b);
        return;
    }
    m_txActive = true;
    m_txService = service;
    m_tx = payload;
    uint8_t b[8] = {UnitTA::Tool, uint8_t(0x10 | ((n >> 8) & 0x0F)), uint8_t(n & 0xFF), 0, 0, 0, 0, 0};
    std::memcpy(b + 3, p, 5);
    queueFrame(service, b);
}

void SimUnit::sendChallenge(uint32_t value)
{
    QByteArray m;
    putLe32(m, value);
    sendMessage(9, m);
}

QByteArray SimUnit::expectedChallengeAnswer(uint32_t value)
{
    QByteArray in;
    putLe32(in, 0x5e1b0d97u);
    putLe32(in, value);
    return sha256(in);
}

void SimUnit::receiveCanMsg(const QCanMsg &msg)
{
    receiveFrame(msg.toCanMsg());
}

void SimUnit::receiveFrame(const can_msg_t &frame)
{
    if (silent)
        return;
    if (CanId::frameClass(frame.id) != 2 || frame.data[0] != m_node)
        return;
    received.append(frame);
    const uint32_t service = CanId::number(frame.id);
    const uint8_t type = frame.data[1] >> 4;
    const uint8_t param = frame.data[1] & 0x0F;

    switch (type) {
    case 0: { // single frame
        const int n = std::min<int>(param, 6);
        handleMessage(service, QByteArray(reinterpret_cast<const char *>(frame.data + 2), n));
        break;
    }
    case 1: { // first frame
        m_rxService = service;
        m_rxTotal = param << 8 | frame.data[2];
        m_rx = QByteArray(reinterpret_cast<const char *>(frame.data + 3), std::min(m_rxTotal, 5));
        m_rxSeq = 1;
        flowControl(service, 0x30);
        break;
    }
    case 2: { // consecutive frame
        if (service != m_rxService || param != (m_rxSeq & 0x0F) || m_rx.size() >= m_rxTotal)
            break;
        ++m_rxSeq;
        const int take = std::min(m_rxTotal - m_rx.size(), 6);
        m_rx.append(reinterpret_cast<const char *>(frame.data + 2), take);
        if (m_rx.size() >= m_rxTotal)
            handleMessage(service, m_rx);
        break;
    }
    case 3: { // flow control for a message of ours
        if (m_txActive && service == m_txService && param == 0) {
            const int n = m_tx.size();
            uint8_t seq = 1;
            for (int sent = 5; sent < n; sent += 6, ++seq) {
                uint8_t b[8] = {UnitTA::Tool, uint8_t(0x20 | (seq & 0x0F)), 0, 0, 0, 0, 0, 0};
                std::memcpy(b + 2, m_tx.constData() + sent, size_t(std::min(6, n - sent)));
                queueFrame(service, b);
            }
            m_txActive = false;
        } else if (param != 0) {
            finalAnswers.append({int(service), int(frame.data[1])});
            onFinalAnswer(service, frame.data[1]);
        }
        break;
    }
    default:
        break;
    }
}

void SimUnit::handleMessage(uint32_t service, const QByteArray &m)
{
    switch (service) {
    case 0:
        sendMessage(1, le32Words(version));
        break;
    case 21:
        sendMessage(22, le32Words(versionExt));
        break;
    case 2:
    case 4:
    case 24:
        // One status byte: an empty message would carry nothing to dispatch.
        sendMessage(service + 1, QByteArray(1, '\0'));
        break;
    case 7:
        handleRegister(m);
        break;
    case 8: {
        const int wanted = m.isEmpty() ? 0 : uint8_t(m[0]);
        if (refuseLevel) {
            flowControl(8, 0x31);
            break;
        }
        if (wanted == 3 && requireChallenge && !challengeAccepted) {
            // Level 3 is granted once the tool proves it knows the key; the
            // accepted answer stands in for this request's final answer.
            sendChallenge(challenge);
            break;
        }
        level = wanted;
        levelHistory.append(wanted);
        if (wanted == 0)
            challengeAccepted = false;
        flowControl(8, 0x32);
        break;
    }
    case 10: {
        challengeAnswer = m;
        challengeAccepted = (m == expectedChallengeAnswer(challenge));
        if (challengeAccepted) {
            level = 3;
            levelHistory.append(3);
        }
        flowControl(10, challengeAccepted ? 0x32 : 0x31);
        break;
    }
    case 6:
        handleLogRequest(m);
        break;
    default:
        break;
    }
}

void SimUnit::handleRegister(const QByteArray &m)
{
    if (m.size() < 6)
        return;
    if ((uint8_t(m[0]) & 3) == 0)
        writeLog.append({uint8_t(m[1]), byteorder::le32(reinterpret_cast<const uint8_t *>(m.constData()) + 2), level});
    if (dropRegisterReplies != 0) {
        if (dropRegisterReplies > 0)
            --dropRegisterReplies;
        return;
    }
    const uint8_t op = uint8_t(m[0]) & 3;
    const uint8_t reg = uint8_t(m[1]);
    const uint32_t value = byteorder::le32(reinterpret_cast<const uint8_t *>(m.constData()) + 2);
    QByteArray r;
    switch (op) {
    case 1: // read
        if (shortRegisterReply) {
            r.append(char(0x82)).append(char(reg)).append(char(0x11));
        } else if (registers.contains(reg)) {
            r.append(char(0x82)).append(char(reg));
            putLe32(r, registers.value(reg));
        } else {
            r.append(char(0x42)).append(char(reg)); // unknown register
            putLe32(r, 0);
        }
        break;
    case 0: // write, only while configuring
        if (level == 3) {
            staged.insert(reg, value);
            r.append(char(0x82)).append(char(reg));
        } else {
            r.append(char(0x22)).append(char(reg)); // refused: wrong level
        }
        putLe32(r, value);
        break;
    case 3: // commit
        if (ignoreCommit)
            return;
        if (refuseCommit) {
            r.append(char(0x22)).append(char(0));
            putLe32(r, 0);
            break;
        }
        for (auto it = staged.cbegin(); it != staged.cend(); ++it)
            registers.insert(it.key(), it.value());
        staged.clear();
        ++commits;
        // Echo of the commit: not a register answer, so nothing is stored.
        r.append(char(0x83)).append(char(0));
        putLe32(r, 0);
        emit committed();
        break;
    default:
        return;
    }
    sendMessage(7, r);
}

void SimUnit::handleLogRequest(const QByteArray &m)
{
    if (m.size() < 15 || uint8_t(m[0]) != 0x01 || uint8_t(m[1]) != 0x06) {
        flowControl(6, 0x31);
        return;
    }
    const auto *p = reinterpret_cast<const uint8_t *>(m.constData());
    const uint32_t command = byteorder::le32(p + 7);
    const uint32_t argument = byteorder::le32(p + 11);
    flowControl(6, 0x32);

    QByteArray r;
    r.append(char(1)).append(char(7)).append(char(0));
    if (command == 0) {
        putLe32(r, 20);
        putLe32(r, 0);
        putLe32(r, 0);
        putLe32(r, 8);
        putLe32(r, logFirst);
        putLe32(r, logLast);
        sendMessage(6, r);
    } else if (command == 5) {
        putLe32(r, 16);
        putLe32(r, 5);
        putLe32(r, argument);
        putLe32(r, 4);
        putLe32(r, uint32_t(logs.value(argument).size()));
        sendMessage(6, r);
    } else if (command == 4) {
        m_logData = logs.value(argument);
        m_logIndex = argument;
        m_logOffset = 0;
        m_logSeq = 0;
        m_logActive = true;
        sendNextChunk();
    }
}

void SimUnit::sendNextChunk()
{
    QByteArray r;
    r.append(char(7)).append(char(7)).append(char(m_logSeq));
    putLe32(r, logLengthOverride ? logLengthOverride : uint32_t(m_logData.size()));
    const int take = std::min(chunkSize, m_logData.size() - m_logOffset);
    r.append(m_logData.mid(m_logOffset, take));
    m_logOffset += take;
    ++m_logSeq;
    if (m_logOffset >= m_logData.size() || (stallAfterChunks > 0 && m_logSeq >= stallAfterChunks
                                            && (stallOnlyLog < 0 || stallOnlyLog == m_logIndex)))
        m_logActive = false;
    sendMessage(6, r);
}

void SimUnit::onFinalAnswer(uint32_t service, uint8_t code)
{
    if (service == 6 && code == 0x32 && m_logActive)
        sendNextChunk();
}
