// The password cipher: FIPS 46-3 vectors, and the stored form checked against OpenSSL's DES.
#include "settings/passwordcipher.h"

#include "tempdir.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Independent oracle: standard DES-ECB under the key whose bytes are the key characters
// bit-reversed, over the NUL-padded password, in upper-case hex.
QByteArray oracle(const QByteArray &keyText, const QByteArray &password)
{
    QByteArray key = keyText;
    while (key.size() < 8)
        key += QByteArray::number(key.size());
    DES_cblock keyBlock;
    for (int i = 0; i < 8; ++i) {
        unsigned char b = static_cast<unsigned char>(key[i]), r = 0;
        for (int bit = 0; bit < 8; ++bit)
            r = static_cast<unsigned char>((r << 1) | ((b >> bit) & 1));
        keyBlock[i] = r;
    }
    DES_key_schedule schedule;
    DES_set_key_unchecked(&keyBlock, &schedule);
    QByteArray plain = password;
    while (plain.size() % 8)
        plain += '\0';
    QByteArray out;
    for (qsizetype at = 0; at < plain.size(); at += 8) {
        DES_cblock in, result;
        memcpy(in, plain.constData() + at, 8);
        DES_ecb_encrypt(&in, &result, &schedule, DES_ENCRYPT);
        out += QByteArray(reinterpret_cast<const char *>(result), 8);
    }
    return out.toHex().toUpper();
}

} // namespace

TEST(PasswordCipher, BlockFunctionMatchesTheStandardVectors)
{
    struct Vector
    {
        std::uint64_t key, plain, cipher;
    };
    const Vector vectors[] = {
        {0x133457799BBCDFF1ULL, 0x0123456789ABCDEFULL, 0x85E813540F0AB405ULL},
        {0x0E329232EA6D0D73ULL, 0x8787878787878787ULL, 0x0000000000000000ULL},
        {0x0101010101010101ULL, 0x95F8A5E5DD31D900ULL, 0x8000000000000000ULL},
        {0x8001010101010101ULL, 0x0000000000000000ULL, 0x95A8D72813DAA94DULL},
    };
    for (const Vector &v : vectors) {
        EXPECT_EQ(PasswordCipher::desBlock(v.plain, v.key, false), v.cipher) << std::hex << v.key;
        EXPECT_EQ(PasswordCipher::desBlock(v.cipher, v.key, true), v.plain) << std::hex << v.key;
    }
}

TEST(PasswordCipher, StoredFormEqualsDesEcbUnderTheBitReversedKey)
{
    const QByteArray keys[] = {"quorbine", "abc", "", "longer than eight"};
    const QByteArray passwords[] = {"s3cret", "exactly8", "nine char", QByteArray(120, 'p'),
                                    "same8charsame8char"};
    for (const QByteArray &key : keys) {
        const PasswordCipher cipher(key);
        for (const QByteArray &password : passwords) {
            const QByteArray stored = cipher.EncipherPassword(ShortString(password)).toByteArray();
            EXPECT_EQ(stored, oracle(key.left(8), password))
                << key.constData() << " / " << password.constData();
            EXPECT_EQ(cipher.DecipherPassword(ShortString(stored)).toByteArray(), password);
        }
    }
}

TEST(PasswordCipher, StoredLengthsAndRoundTripsUpTo120)
{
    const PasswordCipher cipher;
    EXPECT_TRUE(cipher.EncipherPassword("").isEmpty());
    EXPECT_TRUE(cipher.DecipherPassword("").isEmpty());
    EXPECT_EQ(cipher.EncipherPassword("12345678").length(), 16);
    EXPECT_EQ(cipher.EncipherPassword("123456789").length(), 32);
    for (int n = 1; n <= 120; ++n) {
        const ShortString password(std::string(size_t(n), char('!' + n % 90)));
        const ShortString stored = cipher.EncipherPassword(password);
        ASSERT_EQ(stored.length(), (n + 7) / 8 * 16);
        ASSERT_EQ(cipher.DecipherPassword(stored), password) << n;
    }
    // Equal blocks give equal groups: no chaining.
    const QByteArray twice = cipher.EncipherPassword("abcdefghabcdefgh").toByteArray();
    EXPECT_EQ(twice.left(16), twice.mid(16));
}

TEST(PasswordCipher, ReadsLowerCaseAndIgnoresPartialBlocks)
{
    const PasswordCipher cipher;
    const QByteArray stored = cipher.EncipherPassword("s3cret").toByteArray();
    EXPECT_EQ(cipher.DecipherPassword(ShortString(stored.toLower())).toByteArray(), "s3cret");
    EXPECT_EQ(cipher.DecipherPassword(ShortString(stored + "7")).toByteArray(), "s3cret");
    EXPECT_EQ(cipher.DecipherPassword(ShortString(stored + "01234567")).toByteArray(), "s3cret");
}

TEST(PasswordCipher, KeyComesFromTheKeyFileOrTheDefault)
{
    TempDir dir;
    EXPECT_EQ(PasswordCipher::keyFromFile(dir.file("sitelark.key")), QByteArray("quorbine"));
    dir.write("sitelark.key", "my key 1\r\nsecond line\n");
    EXPECT_EQ(PasswordCipher::keyFromFile(dir.file("sitelark.key")), QByteArray("my key 1"));
}
