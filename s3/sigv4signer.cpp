// The canonical request, the string to sign and the signature of AWS Signature Version 4.
#include "sigv4signer.h"

#include "s3crypto.h"

#include <QTimeZone>

#include <algorithm>

namespace {

// The signature's own headers: a request that carries one of them gets the signer's instead.
bool signersOwn(const QByteArray &lowerName)
{
    // Compared in lower case, so callers must pass the name already lowered.
    return lowerName == "host" || lowerName == "x-amz-date" ||
           lowerName == "x-amz-content-sha256" || lowerName == "x-amz-security-token" ||
           lowerName == "authorization";
}

// Trimmed, each inner run of white space one blank.
QByteArray trimAll(const QByteArray &value)
{
    return value.simplified();
}

} // namespace

SigV4Signer::SigV4Signer(S3Credentials credentials, QByteArray region, QByteArray service)
    : m_credentials(std::move(credentials))
    , m_region(std::move(region))
    , m_service(std::move(service))
{}

QByteArray SigV4Signer::amzDate(const QDateTime &time)
{
    // Converted to UTC first, because the closing Z is literal text and converts nothing. The
    // first eight characters serve as the date of the scope and the signing key.
    return time.toTimeZone(QTimeZone::utc())
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
        .toLatin1();
}

QByteArray SigV4Signer::traceValue(const S3Header &header)
{
    // Lowered here, so "Authorization" as sign() spells it is recognised.
    const QByteArray name = header.first.trimmed().toLower();
    if (name == "x-amz-security-token")
        return "(hidden)";
    if (name != "authorization")
        return header.second;
    // The 10 is the length of "Signature=", which stays visible along with the key id and the
    // signed names. A value without that mark is hidden whole.
    const qsizetype signature = header.second.indexOf("Signature=");
    return signature < 0 ? QByteArray("(hidden)") : header.second.left(signature + 10) + "(hidden)";
}

QList<S3Header> SigV4Signer::canonicalHeaders(const S3Request &request,
                                              const QByteArray &amzDate) const
{
    // Both the canonical request and the SignedHeaders list are built from this one result, which
    // keeps them in agreement.
    QList<S3Header> headers{{"host", trimAll(request.host)},
                            {"x-amz-content-sha256", request.payloadSha256.toHex()},
                            {"x-amz-date", amzDate}};
    if (!m_credentials.sessionToken().isEmpty())
        headers.push_back({"x-amz-security-token", trimAll(m_credentials.sessionToken())});
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.trimmed().toLower();
        // A caller's own x-amz-date would otherwise be joined to the signer's with a comma, and
        // the signed value would differ from the one sign() returns.
        if (!signersOwn(lower))
            headers.push_back({lower, trimAll(value)});
    }
    // A stable sort keeps the values of one name in the order they are sent.
    std::stable_sort(headers.begin(), headers.end(),
                     [](const S3Header &a, const S3Header &b) { return a.first < b.first; });
    QList<S3Header> joined;
    for (const S3Header &header : headers) {
        // Sorting has put equal names side by side, so looking at the last one is enough: values
        // "1" and "2" become "1,2".
        if (!joined.isEmpty() && joined.back().first == header.first)
            joined.back().second += ',' + header.second;
        else
            joined.push_back(header);
    }
    return joined;
}

QByteArray SigV4Signer::canonicalRequest(const S3Request &request, const QByteArray &amzDate) const
{
    QByteArray names, lines;
    for (const auto &[name, value] : canonicalHeaders(request, amzDate)) {
        lines += name + ':' + value + '\n';
        names += (names.isEmpty() ? "" : ";") + name;
    }
    // Each header line already ends in a line break; the extra one makes the empty line the format
    // requires before the names.
    return request.method.toUpper() + '\n' + request.path + '\n' + request.canonicalQuery() + '\n' +
           lines + '\n' + names + '\n' + request.payloadSha256.toHex();
}

QByteArray SigV4Signer::scope(const QByteArray &amzDate) const
{
    // For 20240102T030405Z in us-east-1 with service s3 this is
    // "20240102/us-east-1/s3/aws4_request".
    return amzDate.left(8) + '/' + m_region + '/' + m_service + "/aws4_request";
}

QByteArray SigV4Signer::stringToSign(const S3Request &request, const QByteArray &amzDate) const
{
    return QByteArray(Algorithm) + '\n' + amzDate + '\n' + scope(amzDate) + '\n' +
           s3crypto::sha256(canonicalRequest(request, amzDate)).toHex();
}

QList<S3Header> SigV4Signer::sign(const S3Request &request, const QDateTime &time) const
{
    // Formatted once and used for the key, the signed text and the header, which must all carry
    // the same moment.
    const QByteArray date = amzDate(time);
    // The key is derived from the same day, region and service that scope() names, so it signs for
    // no other combination.
    const QByteArray key = m_credentials.signingKey(date.left(8), m_region, m_service);
    const QByteArray signature = s3crypto::hmacSha256(key, stringToSign(request, date)).toHex();
    QByteArray names;
    for (const S3Header &header : canonicalHeaders(request, date))
        names += (names.isEmpty() ? "" : ";") + header.first;
    // The host is signed but not returned here; the request must go out with the host in
    // request.host, or the signature will not match.
    QList<S3Header> headers{{"x-amz-date", date},
                            {"x-amz-content-sha256", request.payloadSha256.toHex()}};
    if (!m_credentials.sessionToken().isEmpty())
        headers.push_back({"x-amz-security-token", m_credentials.sessionToken()});
    headers.push_back({"Authorization",
                       QByteArray(Algorithm) + " Credential=" + m_credentials.accessKeyId() + '/' +
                           scope(date) + ", SignedHeaders=" + names + ", Signature=" + signature});
    return headers;
}
