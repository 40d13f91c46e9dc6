// The keys of an S3 account: an access key id, its secret, and a session token for temporary keys.
#pragma once

#include <QByteArray>

// The secret never leaves the object: there is no getter, no text and no debug output that holds
// it. A signature asks for the key derived from it for one day, region and service; a caller that
// needs to know whether two keys are the same compares them here.
class S3Credentials
{
public:
    S3Credentials() = default;
    S3Credentials(QByteArray accessKeyId, QByteArray secretAccessKey, QByteArray sessionToken = {});

    bool isValid() const { return !m_accessKeyId.isEmpty() && !m_secret.isEmpty(); }
    // Not secret: the store names it in its answers, and the message of a refusal shows it.
    const QByteArray &accessKeyId() const { return m_accessKeyId; }
    // Sent with every request as x-amz-security-token, never shown.
    const QByteArray &sessionToken() const { return m_sessionToken; }

    // The scoped signing key: HMAC-SHA256 of "aws4_request" under the chain that starts with
    // "AWS4" + secret and goes through the day (yyyyMMdd), the region and the service.
    QByteArray signingKey(const QByteArray &day, const QByteArray &region,
                          const QByteArray &service) const;
    // Whether `secret` is this secret, compared in constant time.
    bool hasSecret(const QByteArray &secret) const;
    // Same access key id, secret and session token.
    bool operator==(const S3Credentials &other) const;

private:
    QByteArray m_accessKeyId;
    QByteArray m_secret;
    QByteArray m_sessionToken;
};
