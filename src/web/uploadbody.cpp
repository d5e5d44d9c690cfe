#include "web/uploadbody.h"

#include "core/cryptblock.h"
#include "core/crc.h"
#include "core/cryptkeys.h"

#include <QFile>

#include <cstring>

namespace {
constexpr int HeaderBytes = 4;
constexpr int CrcBytes = 2;
constexpr int LineWidth = 64;
} // namespace

UploadBodyWriter::UploadBodyWriter()
{
    uint8_t key[AES_KEY_SIZE];
    CryptKeys::copyKey(CryptKeys::blockDefaultKey(), key);
    aes_set_key(&m_key, key);
    const QByteArray iv = CryptKeys::codecIv();
    std::memcpy(m_iv, iv.constData(), AES_BLOCK_SIZE);
}

void UploadBodyWriter::release()
{
    m_plain = QByteArray();
    m_file = QByteArray();
    m_body = QByteArray();
}

void UploadBodyWriter::begin()
{
    // reserve() keeps the allocation over resize(0).
    if (m_body.capacity() == 0)
        m_body.reserve(64 << 10);
    m_body.resize(0);
}

void UploadBodyWriter::appendBlock(int size)
{
    if (size > 0) {
        const int whole = (HeaderBytes + size + CrcBytes + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE * AES_BLOCK_SIZE;
        // The data is in place already; growing keeps it.
        m_plain.resize(whole);
        auto *p = reinterpret_cast<uint8_t *>(m_plain.data());
        const quint16 crc = crc16X25(m_plain.constData() + HeaderBytes, size_t(size));
        p[HeaderBytes + size] = uint8_t(crc & 0xFF);
        p[HeaderBytes + size + 1] = uint8_t(crc >> 8);
        const quint32 len = quint32(size + CrcBytes);
        for (int i = 0; i < HeaderBytes; ++i)
            p[i] = uint8_t(len >> (8 * i));
        std::memset(p + HeaderBytes + size + CrcBytes, 0, size_t(whole - HeaderBytes - size - CrcBytes));
        uint8_t iv[AES_BLOCK_SIZE];
        std::memcpy(iv, m_iv, AES_BLOCK_SIZE);
        aes_cbc_encrypt_blocks(&m_key, p, p, size_t(whole / AES_BLOCK_SIZE), iv);
        cryptcodec::appendBase64Lines(m_body, m_plain.constData(), whole, LineWidth);
    }
    m_body.append("\r\n", 2);
}

const QByteArray &UploadBodyWriter::build(const QString &fileName, const QByteArray &bytes)
{
    begin();
    const QByteArray name = fileName.toUtf8();
    m_plain.resize(HeaderBytes + name.size());
    std::memcpy(m_plain.data() + HeaderBytes, name.constData(), size_t(name.size()));
    appendBlock(name.size());
    m_plain.resize(HeaderBytes + bytes.size());
    std::memcpy(m_plain.data() + HeaderBytes, bytes.constData(), size_t(bytes.size()));
    appendBlock(bytes.size());
    return m_body;
}

qint64 UploadBodyWriter::buildFromFile(const QString &fileName, const QString &path, qint64 maxBytes)
{
    begin();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Up to one byte past the limit, so a file over it is told apart; the
    // file may have grown since its size was looked at.
    qint64 room = qMin(file.size(), maxBytes) + 1;
    m_file.resize(int(room));
    qint64 got = 0;
    for (;;) {
        if (got == room) {
            if (room > maxBytes)
                break;
            room = qMin(room * 2, maxBytes + 1);
            m_file.resize(int(room));
        }
        const qint64 n = file.read(m_file.data() + got, room - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (got <= 0 || got > maxBytes)
        return got;
    m_file.resize(int(got));
    build(fileName, m_file);
    return got;
}
