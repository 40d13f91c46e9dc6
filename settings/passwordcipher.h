// The cipher of the remembered password: DES-ECB under PasswordCipherKey, as upper-case hex.
#pragma once

#include "platform/core/shortstring.h"

#include <QString>

#include <array>
#include <cstdint>

class PasswordCipher
{
public:
    static constexpr const char *DefaultKey = "quorbine";

    explicit PasswordCipher(QByteArray key = DefaultKey)
        : m_key(std::move(key))
    {}

    // PasswordCipherKey is kept outside the settings file: the first line of `keyFile` when that
    // file exists, else the default.
    static QByteArray keyFromFile(const QString &keyFile);

    const QByteArray &key() const { return m_key; }

    ShortString EncipherPassword(const ShortString &password) const;
    ShortString DecipherPassword(const ShortString &stored) const;

    // The largest password whose stored form fits a settings value (15 blocks).
    static constexpr int MaxStoredPassword = 120;

    // The DES block function of FIPS 46-3 on a standard 64-bit key (bytes most significant bit
    // first); exposed for the test vectors.
    static std::uint64_t desBlock(std::uint64_t block, std::uint64_t key, bool decipher);

private:
    // The key text extended to 8 characters, each character's bits reversed into a FIPS key.
    std::uint64_t fipsKey() const;

    QByteArray m_key;
};
