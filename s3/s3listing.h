// One page of a bucket's listing (ListObjectsV2): the objects under a prefix, and where to go on.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct S3Object
{
    QByteArray key;  // decoded
    QByteArray etag; // as the store gives it, quotes included
    qint64 size = 0;
    QDateTime lastModified;

    // The MD5 a single-part upload's ETag is (16 bytes), or an empty one for another ETag (a
    // multipart upload's "...-N", an encrypted object's).
    QByteArray singlePartMd5() const;
    bool operator==(const S3Object &) const = default;
};

struct S3ListingPage
{
    QByteArray prefix;
    QList<S3Object> objects;
    QList<QByteArray> commonPrefixes;
    bool truncated = false;
    QByteArray nextContinuationToken; // for the next page; set whenever the page is truncated

    // The <ListBucketResult> of a ListObjectsV2 answer. With EncodingType "url" the keys and
    // prefixes are decoded ('+' a blank, %XX a byte). Refused, with the reason in `error`: not
    // that document, an object without a key or with a size that is not a count of bytes, a page
    // that says it is truncated but gives no token to go on with (the listing could never end).
    static std::optional<S3ListingPage> parse(const QByteArray &body, QString *error = nullptr);

    // A form-encoded name: '+' is a blank, %XX the byte XX.
    static QByteArray decodeName(const QByteArray &encoded);
};
