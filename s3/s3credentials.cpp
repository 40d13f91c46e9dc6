// An S3 account's keys and the signing key derived from its secret.
#include "s3credentials.h"

#include "s3crypto.h"

#include <openssl/crypto.h>

// Keeps an account's keys, derives signing keys from the secret and compares it without handing it
// out. Equality of two accounts goes through hasSecret(), so both comparisons treat the secret
// alike.
S3Credentials::S3Credentials(QByteArray accessKeyId, QByteArray secretAccessKey,
                             QByteArray sessionToken)
    : m_accessKeyId(std::move(accessKeyId))
    , m_secret(std::move(secretAccessKey))
    , m_sessionToken(std::move(sessionToken))
{}

QByteArray S3Credentials::signingKey(const QByteArray &day, const QByteArray &region,
                                     const QByteArray &service) const
{
    // The raw bytes of each HMAC are the key of the next, so the order cannot change; another day,
    // region or service gives another key.
    const QByteArray dayKey = s3crypto::hmacSha256("AWS4" + m_secret, day);
    const QByteArray regionKey = s3crypto::hmacSha256(dayKey, region);
    const QByteArray serviceKey = s3crypto::hmacSha256(regionKey, service);
    return s3crypto::hmacSha256(serviceKey, "aws4_request");
}

bool S3Credentials::hasSecret(const QByteArray &secret) const
{
    // The sizes come first because CRYPTO_memcmp reads the same number of bytes from both buffers.
    return secret.size() == m_secret.size() &&
           CRYPTO_memcmp(secret.constData(), m_secret.constData(), std::size_t(secret.size())) == 0;
}

bool S3Credentials::operator==(const S3Credentials &other) const
{
    return m_accessKeyId == other.m_accessKeyId && hasSecret(other.m_secret) &&
           m_sessionToken == other.m_sessionToken;
}
