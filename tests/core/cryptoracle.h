#pragma once
// OpenSSL's libcrypto as an independent reference for the program's own
// AES-128-CBC and SHA-256. Linked into the tests only.
#include <QByteArray>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace oracle {

// AES-128-CBC without padding; data must be a multiple of 16 bytes.
inline QByteArray aes128Cbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(data.size() + 16, '\0');
    int len1 = 0, len2 = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                                reinterpret_cast<const unsigned char *>(key.constData()),
                                reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0) == 1;
    ok = ok && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    ok = ok && EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len1,
                                reinterpret_cast<const unsigned char *>(data.constData()), data.size()) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len1, &len2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return QByteArray("openssl failed");
    out.truncate(len1 + len2);
    return out;
}

// Base64 of each run of lineWidth bytes, padded on its own, each line
// ending in CR LF.
inline QByteArray base64Lines(const QByteArray &data, int lineWidth)
{
    QByteArray out;
    QByteArray line((lineWidth + 2) / 3 * 4 + 1, '\0');
    for (int pos = 0; pos < data.size(); pos += lineWidth) {
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(line.data()),
                                      reinterpret_cast<const unsigned char *>(data.constData()) + pos,
                                      qMin(lineWidth, data.size() - pos));
        out.append(line.constData(), n);
        out.append("\r\n");
    }
    return out;
}

inline QByteArray sha256(const QByteArray &data)
{
    QByteArray out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
           reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

inline QByteArray randomBytes(QRandomGenerator &rng, int n)
{
    QByteArray out(n, '\0');
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

} // namespace oracle
