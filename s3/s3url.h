// An "s3://BUCKET/KEY" name: a bucket, and an object key or a prefix in it.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct S3Url
{
    static constexpr qsizetype MaxKeyBytes = 1024; // the longest key a store takes

    QByteArray bucket;
    // As typed, UTF-8, without the '/' after the bucket: "site/" for "s3://b/site/", empty for
    // "s3://b" and "s3://b/". Not percent-decoded, as the aws CLI takes it.
    QByteArray key;

    // "s3://" (in any case) + bucket + optionally "/" + key. Refused, with the reason in `error`:
    // another scheme, a bucket name no store takes (3 to 255 letters, digits, '.', '-', '_', a
    // letter or digit at each end), a key over 1024 bytes, holding a control character, or with a
    // "." or ".." segment (a server or proxy may resolve it to another key).
    static std::optional<S3Url> parse(const QString &text, QString *error = nullptr);

    // The key as a prefix that ends in '/' (empty stays empty: the whole bucket).
    QByteArray prefix() const;
    // "s3://bucket/key"
    QString toString() const;

    // Whether the bucket can be a host name's first label (virtual-host addressing): 3 to 63
    // lower-case letters, digits and '-', a letter or digit at each end. A name with '.' cannot
    // be: a certificate's wildcard covers one label only.
    static bool isDnsLabel(const QByteArray &bucket);
};
