// The requests of the S3 operations: method, address, query and headers of each.
#include "s3bucket.h"

#include "s3crypto.h"

// Describes the requests for one bucket without sending or signing them. Each operation goes
// through request(), which takes host and path from the endpoint and starts with the digest of an
// empty body; the operation then adds its headers and, when it carries a body, puts that body's
// digest in place. A multipart upload runs createMultipartUpload(), then uploadPart() per part,
// then completeMultipartUpload() or abortMultipartUpload(), all but the first with the upload id
// the store gave.
S3Bucket::S3Bucket(S3Endpoint endpoint, QByteArray name)
    : m_endpoint(std::move(endpoint))
    , m_name(std::move(name))
{}

QByteArray S3Bucket::emptySha256()
{
    // Computed on the first call and kept for the life of the process.
    static const QByteArray digest = s3crypto::sha256({});
    return digest;
}

QByteArray S3Bucket::url(const S3Request &request) const
{
    // request.host already holds a port that is not the scheme's default, so nothing but the
    // scheme goes in front.
    return (m_endpoint.https ? "https://" : "http://") + request.host + request.target();
}

S3Request S3Bucket::request(const QByteArray &method, const QByteArray &key,
                            QList<S3QueryItem> query) const
{
    const S3Address address = m_endpoint.address(m_name, key);
    S3Request request;
    request.method = method;
    request.host = address.host;
    request.path = address.path;
    request.query = std::move(query);
    // Holds only for a request without a body; a caller that sends one must overwrite it, or the
    // signed digest will not match the bytes.
    request.payloadSha256 = emptySha256();
    return request;
}

S3Request S3Bucket::createBucket() const
{
    // An empty key addresses the bucket itself: "/site" in path style, "/" in virtual-host style.
    return request("PUT", {});
}

S3Request S3Bucket::putObject(const QByteArray &key, const QByteArray &sha256,
                              const QByteArray &md5, const QByteArray &contentType) const
{
    S3Request put = request("PUT", key);
    // Content-MD5 is the base64 of the 16 raw bytes; a digest passed as hex text would give a
    // different value.
    put.headers = {{"Content-MD5", md5.toBase64()}, {"Content-Type", contentType}};
    put.payloadSha256 = sha256;
    return put;
}

S3Request S3Bucket::headObject(const QByteArray &key) const
{
    return request("HEAD", key);
}

S3Request S3Bucket::getObject(const QByteArray &key) const
{
    return request("GET", key);
}

S3Request S3Bucket::deleteObject(const QByteArray &key) const
{
    return request("DELETE", key);
}

S3Request S3Bucket::listObjectsV2(const QByteArray &prefix, const QByteArray &continuationToken,
                                  int maxKeys) const
{
    // An empty prefix is still sent and matches every key.
    QList<S3QueryItem> query{{"list-type", "2"}, {"encoding-type", "url"}, {"prefix", prefix}};
    if (maxKeys > 0)
        query.push_back({"max-keys", QByteArray::number(maxKeys)});
    // An empty token means the first page, so the parameter is left out.
    if (!continuationToken.isEmpty())
        query.push_back({"continuation-token", continuationToken});
    return request("GET", {}, query);
}

S3Request S3Bucket::createMultipartUpload(const QByteArray &key,
                                          const QByteArray &contentType) const
{
    // "uploads" is a bare name that selects the operation; nullopt keeps "no value" apart from an
    // empty value.
    S3Request create = request("POST", key, {{"uploads", std::nullopt}});
    create.headers = {{"Content-Type", contentType}};
    return create;
}

S3Request S3Bucket::uploadPart(const QByteArray &key, const QByteArray &uploadId, int partNumber,
                               const QByteArray &sha256, const QByteArray &md5) const
{
    // S3 numbers parts from 1 to 10,000; the caller keeps to that range, as the number goes into
    // the query as given.
    S3Request part = request(
        "PUT", key, {{"partNumber", QByteArray::number(partNumber)}, {"uploadId", uploadId}});
    part.headers = {{"Content-MD5", md5.toBase64()}};
    part.payloadSha256 = sha256;
    return part;
}

S3Request S3Bucket::completeMultipartUpload(const QByteArray &key, const QByteArray &uploadId,
                                            const QByteArray &body) const
{
    S3Request complete = request("POST", key, {{"uploadId", uploadId}});
    // The request carries the digest and not the body, so the caller must send exactly these
    // bytes.
    complete.payloadSha256 = s3crypto::sha256(body);
    return complete;
}

S3Request S3Bucket::abortMultipartUpload(const QByteArray &key, const QByteArray &uploadId) const
{
    return request("DELETE", key, {{"uploadId", uploadId}});
}

S3Request S3Bucket::listMultipartUploads(const QByteArray &prefix, const QByteArray &keyMarker,
                                         const QByteArray &uploadIdMarker) const
{
    QList<S3QueryItem> query{
        {"uploads", std::nullopt}, {"encoding-type", "url"}, {"prefix", prefix}};
    if (!keyMarker.isEmpty())
        query.push_back({"key-marker", keyMarker});
    // S3 heeds this marker only beside a key-marker, so the two are passed on together from the
    // previous page.
    if (!uploadIdMarker.isEmpty())
        query.push_back({"upload-id-marker", uploadIdMarker});
    return request("GET", {}, query);
}
