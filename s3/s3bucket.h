// The requests of the S3 operations a publisher makes on one bucket of one endpoint.
#pragma once

#include "s3/s3endpoint.h"
#include "s3/s3request.h"

#include <QByteArray>

// Each request is ready to sign: host and path from the endpoint's addressing, the query the
// operation names, its headers. Digests are raw bytes: `sha256` 32 of them (what the publisher's
// hash gave), `md5` 16 (sent as Content-MD5, which the store checks the body against).
class S3Bucket
{
public:
    S3Bucket(S3Endpoint endpoint, QByteArray name);

    const S3Endpoint &endpoint() const { return m_endpoint; }
    const QByteArray &name() const { return m_name; }
    // The URL a transfer of `request` goes to: origin + target.
    QByteArray url(const S3Request &request) const;

    S3Request createBucket() const;
    S3Request putObject(const QByteArray &key, const QByteArray &sha256, const QByteArray &md5,
                        const QByteArray &contentType) const;
    S3Request headObject(const QByteArray &key) const;
    S3Request getObject(const QByteArray &key) const;
    S3Request deleteObject(const QByteArray &key) const;
    // One page of the objects under `prefix`; the next page passes the page's
    // NextContinuationToken. Keys come URL-encoded (encoding-type=url), as XML cannot carry
    // every byte a key may hold. `maxKeys` 0 leaves the page size to the store (1,000).
    S3Request listObjectsV2(const QByteArray &prefix, const QByteArray &continuationToken = {},
                            int maxKeys = 0) const;
    S3Request createMultipartUpload(const QByteArray &key, const QByteArray &contentType) const;
    S3Request uploadPart(const QByteArray &key, const QByteArray &uploadId, int partNumber,
                         const QByteArray &sha256, const QByteArray &md5) const;
    // `body` is S3Multipart::completeBody's.
    S3Request completeMultipartUpload(const QByteArray &key, const QByteArray &uploadId,
                                      const QByteArray &body) const;
    S3Request abortMultipartUpload(const QByteArray &key, const QByteArray &uploadId) const;
    S3Request listMultipartUploads(const QByteArray &prefix, const QByteArray &keyMarker = {},
                                   const QByteArray &uploadIdMarker = {}) const;

    // The SHA-256 of an empty body, which every request without one signs.
    static QByteArray emptySha256();

private:
    S3Request request(const QByteArray &method, const QByteArray &key,
                      QList<S3QueryItem> query = {}) const;

    S3Endpoint m_endpoint;
    QByteArray m_name;
};
