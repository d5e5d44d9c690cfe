#include "core/aes.h"
#include "core/cryptohw.h"
#include "core/sha256.h"
#include "cryptoracle.h"

#include <QtTest>

#include <cstring>

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

const uint8_t *u8(const QByteArray &b) { return reinterpret_cast<const uint8_t *>(b.constData()); }

QByteArray digestInPieces(const QByteArray &data, int piece)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    for (int pos = 0; pos < data.size(); pos += piece)
        sha256_update(&ctx, data.constData() + pos, size_t(qMin(piece, data.size() - pos)));
    QByteArray out(32, '\0');
    sha256_final(reinterpret_cast<uint8_t *>(out.data()), &ctx);
    return out;
}

bool allZero(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

} // namespace

class TestCipher : public QObject
{
    Q_OBJECT
private slots:
    void sha256Vectors_data();
    void sha256Vectors();
    void sha256FinalWipesContext();
    void sha256NullArgumentsAreHarmless();
    void sha256PiecesMatchOpenSsl();

    void aesFips197Blocks_data();
    void aesFips197Blocks();
    void aesSp80038aCbcChain();
    void aesRandomAgainstOpenSsl();
    void aesHelpersRestartFromIv();
    void aesHelpersShortTailAndBadArguments();

    void pathIsTheOneAsked();
    void blockRunsMatchOpenSslOnBothPaths();
    void sha256BothPathsMatchOpenSsl();
};

void TestCipher::sha256Vectors_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("digest");
    // FIPS 180-4 examples and the NIST long-message vector.
    QTest::newRow("empty") << QByteArray()
                           << hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("448 bits") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                              << hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("896 bits")
        << QByteArray("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu")
        << hex("cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
    QTest::newRow("million a") << QByteArray(1000000, 'a')
                               << hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

void TestCipher::sha256Vectors()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, digest);
    QCOMPARE(sha256(message), digest);
    QCOMPARE(digestInPieces(message, 1 + message.size() / 7), digest);
}

void TestCipher::sha256FinalWipesContext()
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, "secret answer", 13);
    uint8_t digest[32];
    sha256_final(digest, &ctx);
    QVERIFY(allZero(&ctx, sizeof ctx));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(digest), 32), oracle::sha256("secret answer"));

    sha256_init(&ctx);
    sha256_update(&ctx, "x", 1);
    sha256_final(nullptr, &ctx); // wipe only
    QVERIFY(allZero(&ctx, sizeof ctx));

    sha256_init(&ctx);
    sha256_final(digest, &ctx);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(digest), 32),
             hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    QVERIFY(allZero(&ctx, sizeof ctx));
}

void TestCipher::sha256NullArgumentsAreHarmless()
{
    sha256_init(nullptr);
    sha256_update(nullptr, "abc", 3);
    sha256_final(nullptr, nullptr);
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, "abc", 0);
    sha256_update(&ctx, nullptr, 5);
    sha256_update(&ctx, "abc", 3);
    uint8_t digest[32];
    sha256_final(digest, &ctx);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(digest), 32), oracle::sha256("abc"));
}

void TestCipher::sha256PiecesMatchOpenSsl()
{
    QRandomGenerator rng(0x5A256);
    // Lengths around the padding boundaries (55/56/64) and a few larger runs.
    QVector<int> lengths{0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4097};
    for (int i = 0; i < 20; ++i)
        lengths.append(int(rng.bounded(5000)));
    for (int len : lengths) {
        const QByteArray data = oracle::randomBytes(rng, len);
        const QByteArray expected = oracle::sha256(data);
        QCOMPARE(sha256(data), expected);
        for (int piece : {1, 63, 64, 65})
            QVERIFY2(digestInPieces(data, piece) == expected,
                     qPrintable(QStringLiteral("length %1 piece %2").arg(len).arg(piece)));
        // Irregular pieces cross the block boundary at every offset.
        sha256_ctx ctx;
        sha256_init(&ctx);
        for (int pos = 0; pos < len;) {
            const int n = qMin(len - pos, int(rng.bounded(1, 130)));
            sha256_update(&ctx, data.constData() + pos, size_t(n));
            pos += n;
        }
        QByteArray out(32, '\0');
        sha256_final(reinterpret_cast<uint8_t *>(out.data()), &ctx);
        QCOMPARE(out, expected);
    }
}

void TestCipher::aesFips197Blocks_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    QTest::newRow("FIPS-197 appendix B") << hex("2b7e151628aed2a6abf7158809cf4f3c")
                                         << hex("3243f6a8885a308d313198a2e0370734")
                                         << hex("3925841d02dc09fbdc118597196a0b32");
    QTest::newRow("FIPS-197 appendix C.1") << hex("000102030405060708090a0b0c0d0e0f")
                                           << hex("00112233445566778899aabbccddeeff")
                                           << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    // SP 800-38A F.1.1 (ECB), each block on its own is CBC from a zero vector.
    QTest::newRow("SP 800-38A ECB block 3") << hex("2b7e151628aed2a6abf7158809cf4f3c")
                                            << hex("30c81c46a35ce411e5fbc1191a0a52ef")
                                            << hex("43b1cd7f598ece23881b00e3ed030688");
    QTest::newRow("zero key zero block") << QByteArray(16, '\0') << QByteArray(16, '\0')
                                         << hex("66e94bd4ef8a2c3b884cfa59ca342b2e");
}

void TestCipher::aesFips197Blocks()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    aes_context ctx;
    aes_set_key(&ctx, u8(key));

    uint8_t block[16], iv[16] = {};
    std::memcpy(block, plain.constData(), 16);
    aes_cbc_encrypt(&ctx, block, iv);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(block), 16), cipher);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(iv), 16), cipher);

    std::memset(iv, 0, 16);
    aes_cbc_decrypt(&ctx, block, iv);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(block), 16), plain);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(iv), 16), cipher);
}

void TestCipher::aesSp80038aCbcChain()
{
    // SP 800-38A F.2.1 / F.2.2, CBC-AES128.
    const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher = hex("7649abac8119b246cee98e9b12e9197d" "5086cb9b507219ee95db113a917678b2"
                                  "73bed6b8e3c1743b7116e69e22229516" "3ff1caa1681fac09120eca307586e1a7");
    QCOMPARE(aesCbcEncrypt(key, iv, plain), cipher);
    QCOMPARE(aesCbcDecrypt(key, iv, cipher), plain);

    // The block calls chain exactly like the helper.
    aes_context ctx;
    aes_set_key(&ctx, u8(key));
    uint8_t vec[16];
    std::memcpy(vec, iv.constData(), 16);
    QByteArray work = plain;
    for (int b = 0; b < 4; ++b)
        aes_cbc_encrypt(&ctx, reinterpret_cast<uint8_t *>(work.data()) + 16 * b, vec);
    QCOMPARE(work, cipher);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(vec), 16), cipher.right(16));
}

void TestCipher::aesRandomAgainstOpenSsl()
{
    QRandomGenerator rng(0xAE5128);
    for (int round = 0; round < 60; ++round) {
        const QByteArray key = oracle::randomBytes(rng, 16);
        const QByteArray iv = oracle::randomBytes(rng, 16);
        // Up to 300 blocks, so errors that only show deep in a chain show up.
        const int blocks = round < 5 ? round + 1 : int(rng.bounded(1, 300));
        const QByteArray plain = oracle::randomBytes(rng, 16 * blocks);
        const QByteArray expected = oracle::aes128Cbc(true, key, iv, plain);
        const QByteArray cipher = aesCbcEncrypt(key, iv, plain);
        QCOMPARE(cipher, expected);
        QCOMPARE(aesCbcDecrypt(key, iv, cipher), plain);
        QCOMPARE(oracle::aes128Cbc(false, key, iv, cipher), plain);
    }
}

void TestCipher::aesHelpersRestartFromIv()
{
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray iv = hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    const QByteArray plain(64, 'p');
    const QByteArray first = aesCbcEncrypt(key, iv, plain);
    QCOMPARE(aesCbcEncrypt(key, iv, plain), first);
    // Identical plain blocks still differ inside one chained message.
    QVERIFY(first.mid(0, 16) != first.mid(16, 16));
}

void TestCipher::aesHelpersShortTailAndBadArguments()
{
    QRandomGenerator rng(7);
    const QByteArray key = oracle::randomBytes(rng, 16);
    const QByteArray iv = oracle::randomBytes(rng, 16);
    const QByteArray data = oracle::randomBytes(rng, 37);

    // Encryption fills the last run with zero bytes and yields whole blocks.
    QByteArray filled = data;
    filled.append(QByteArray(48 - 37, '\0'));
    const QByteArray cipher = aesCbcEncrypt(key, iv, data);
    QCOMPARE(cipher, oracle::aes128Cbc(true, key, iv, filled));

    // Decryption of a short final run zero-fills it and returns only its own bytes.
    const QByteArray cut = cipher.left(37);
    QByteArray cutFilled = cut;
    cutFilled.append(QByteArray(11, '\0'));
    const QByteArray plain = aesCbcDecrypt(key, iv, cut);
    QCOMPARE(plain.size(), 37);
    QCOMPARE(plain, oracle::aes128Cbc(false, key, iv, cutFilled).left(37));
    QCOMPARE(plain.left(32), data.left(32));

    QVERIFY(aesCbcEncrypt(key.left(15), iv, data).isEmpty());
    QVERIFY(aesCbcEncrypt(key + 'x', iv, data).isEmpty());
    QVERIFY(aesCbcDecrypt(key, iv.left(8), cipher).isEmpty());
    QVERIFY(aesCbcEncrypt(key, iv, QByteArray()).isEmpty());
    QVERIFY(aesCbcDecrypt(key, iv, QByteArray()).isEmpty());
}

// Every test above runs twice under CTest: once as the machine allows (the
// processor's instructions where present) and once with
// DORVANIK_CRYPTO_SOFTWARE=1. This makes sure each run tests what it claims.
void TestCipher::pathIsTheOneAsked()
{
    const bool forced = qEnvironmentVariableIsSet("DORVANIK_CRYPTO_SOFTWARE");
    QCOMPARE(CryptoHw::softwareOnly(), forced);
    QCOMPARE(CryptoHw::useAes(), CryptoHw::cpuHasAes() && !forced);
    QCOMPARE(CryptoHw::useSha(), CryptoHw::cpuHasSha() && !forced);
    qInfo("AES instructions %s, SHA instructions %s, portable code forced: %s",
          CryptoHw::cpuHasAes() ? "present" : "absent", CryptoHw::cpuHasSha() ? "present" : "absent",
          forced ? "yes" : "no");
}

namespace {

// Restores the switch however a test ends.
struct SoftwareOnly
{
    const bool was = CryptoHw::softwareOnly();
    explicit SoftwareOnly(bool on) { CryptoHw::setSoftwareOnly(on); }
    ~SoftwareOnly() { CryptoHw::setSoftwareOnly(was); }
};

} // namespace

void TestCipher::blockRunsMatchOpenSslOnBothPaths()
{
    QRandomGenerator rng(0xB10C5);
    for (bool software : {false, true}) {
        SoftwareOnly mode(software);
        // Decryption works on 32, 16 and 8 blocks at once where the processor
        // allows, then block by block: 1-20 blocks, the counts around 32 and
        // 48 and a long chain reach every width and every tail.
        QVector<int> counts;
        for (int n = 1; n <= 20; ++n)
            counts.append(n);
        counts << 31 << 32 << 33 << 47 << 48 << 49 << 63 << 64 << 95 << 1000;
        for (int blocks : counts) {
            const QByteArray key = oracle::randomBytes(rng, 16);
            const QByteArray iv = oracle::randomBytes(rng, 16);
            const QByteArray plain = oracle::randomBytes(rng, 16 * blocks);
            const QByteArray cipher = oracle::aes128Cbc(true, key, iv, plain);
            const QString what = QStringLiteral("%1 blocks, software %2").arg(blocks).arg(software);
            aes_context ctx;
            aes_set_key(&ctx, u8(key));

            // Out of place, then in place, then in pieces that split the lanes.
            QByteArray out(plain.size(), '\0');
            uint8_t vec[16];
            std::memcpy(vec, iv.constData(), 16);
            aes_cbc_encrypt_blocks(&ctx, u8(plain), reinterpret_cast<uint8_t *>(out.data()), size_t(blocks), vec);
            QVERIFY2(out == cipher, qPrintable(what));
            QVERIFY2(QByteArray(reinterpret_cast<char *>(vec), 16) == cipher.right(16), qPrintable(what));

            std::memcpy(vec, iv.constData(), 16);
            aes_cbc_decrypt_blocks(&ctx, u8(cipher), reinterpret_cast<uint8_t *>(out.data()), size_t(blocks), vec);
            QVERIFY2(out == plain, qPrintable(what));
            QVERIFY2(QByteArray(reinterpret_cast<char *>(vec), 16) == cipher.right(16), qPrintable(what));

            QByteArray work = cipher;
            std::memcpy(vec, iv.constData(), 16);
            auto *w = reinterpret_cast<uint8_t *>(work.data());
            for (int done = 0; done < blocks;) {
                const int n = qMin(blocks - done, int(rng.bounded(1, 70)));
                aes_cbc_decrypt_blocks(&ctx, w + 16 * done, w + 16 * done, size_t(n), vec);
                done += n;
            }
            QVERIFY2(work == plain, qPrintable(what));
            QVERIFY2(aesCbcDecrypt(key, iv, cipher) == plain, qPrintable(what));
            QVERIFY2(aesCbcEncrypt(key, iv, plain) == cipher, qPrintable(what));
        }
        // The FIPS-197 example through the run calls as well.
        const QByteArray key = hex("000102030405060708090a0b0c0d0e0f");
        aes_context ctx;
        aes_set_key(&ctx, u8(key));
        uint8_t block[16], iv[16] = {};
        std::memcpy(block, hex("00112233445566778899aabbccddeeff").constData(), 16);
        aes_cbc_encrypt_blocks(&ctx, block, block, 1, iv);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(block), 16), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
        // Zero blocks and null arguments leave everything alone.
        aes_cbc_decrypt_blocks(&ctx, block, block, 0, iv);
        aes_cbc_decrypt_blocks(nullptr, block, block, 1, iv);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(block), 16), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    }
}

void TestCipher::sha256BothPathsMatchOpenSsl()
{
    QRandomGenerator rng(0x5A2);
    for (bool software : {false, true}) {
        SoftwareOnly mode(software);
        QCOMPARE(sha256(QByteArray(1000000, 'a')),
                 hex("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
        for (int len : {0, 55, 56, 64, 65, 128, 640, 4096 + 17, 100000}) {
            const QByteArray data = oracle::randomBytes(rng, len);
            const QByteArray expected = oracle::sha256(data);
            QVERIFY2(sha256(data) == expected, qPrintable(QStringLiteral("length %1 software %2").arg(len).arg(software)));
            QCOMPARE(digestInPieces(data, 65), expected);
        }
    }
}

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
