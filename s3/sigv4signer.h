// AWS Signature Version 4 for S3: the headers that sign one request with one account's keys.
#pragma once

#include "s3/s3credentials.h"
#include "s3/s3request.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// Signs the request's method, path (as sent: S3 paths are not normalised), canonical query, every
// header it carries together with host, x-amz-date, x-amz-content-sha256 and, for temporary keys,
// x-amz-security-token, and the payload's SHA-256, which the caller has made already (the
// publisher hashes every file). Nothing this class returns holds the secret.
class SigV4Signer
{
public:
    static constexpr char Algorithm[] = "AWS4-HMAC-SHA256";

    SigV4Signer(S3Credentials credentials, QByteArray region, QByteArray service = "s3");

    const QByteArray &region() const { return m_region; }
    const QByteArray &accessKeyId() const { return m_credentials.accessKeyId(); }

    // The headers to send besides the request's own, in this order: x-amz-date,
    // x-amz-content-sha256, x-amz-security-token (with a session token), Authorization.
    QList<S3Header> sign(const S3Request &request, const QDateTime &time) const;

    // The steps of sign(), for tests and traces: the canonical request and the string to sign.
    QByteArray canonicalRequest(const S3Request &request, const QByteArray &amzDate) const;
    QByteArray stringToSign(const S3Request &request, const QByteArray &amzDate) const;
    // "20240102T030405Z" for `time` in UTC.
    static QByteArray amzDate(const QDateTime &time);
    // A header's value as a trace or a log may show it: the session token and the signature
    // (which would let a reader repeat the request for a quarter of an hour) hidden.
    static QByteArray traceValue(const S3Header &header);

private:
    // The signed headers, lower-case names, sorted, values trimmed with inner runs of white space
    // made one blank, the values of a name given twice joined with ','.
    QList<S3Header> canonicalHeaders(const S3Request &request, const QByteArray &amzDate) const;
    QByteArray scope(const QByteArray &amzDate) const;

    S3Credentials m_credentials;
    QByteArray m_region;
    QByteArray m_service;
};
