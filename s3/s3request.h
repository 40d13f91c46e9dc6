// One request to an S3 store before it is signed: method, host, path, query, headers, payload
// digest.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

// A query parameter as the operation names it, not encoded. A sub-resource such as "uploads" has
// no value and is sent bare ("?uploads"); an empty value is sent as "prefix=".
struct S3QueryItem
{
    QByteArray key;
    std::optional<QByteArray> value;

    bool operator==(const S3QueryItem &) const = default;
};

using S3Header = QPair<QByteArray, QByteArray>;

struct S3Request
{
    QByteArray method;
    QByteArray host; // the Host header's value: the port is named unless it is the scheme's own
    QByteArray path; // as sent: each segment of the key percent-encoded, the '/' kept
    QList<S3QueryItem> query;
    // Headers sent and signed besides the signature's own (Content-Type, Content-MD5, If-Match).
    QList<S3Header> headers;
    QByteArray payloadSha256; // 32 bytes: the SHA-256 of the body, an empty body's included

    // The request target as sent: the path, then '?' and the query in its order, each key and
    // value encoded as the canonical query encodes them.
    QByteArray target() const;
    // The signature's canonical query: every key and value encoded, sorted by key, then value.
    QByteArray canonicalQuery() const;
    // A header's value, or an empty one; names match in any case.
    QByteArray header(const QByteArray &name) const;

    // An object key or bucket in a path: every byte but RFC 3986's unreserved ones and '/'
    // percent-encoded (so a UTF-8 name goes as its bytes, a blank as %20, '+' as %2B).
    static QByteArray encodePath(const QByteArray &bytes);
    // A query key or value: like a path, the '/' encoded too.
    static QByteArray encodeQueryPart(const QByteArray &bytes);
};
