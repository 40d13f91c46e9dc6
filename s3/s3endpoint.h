// Where a bucket is served: the store's URL, its region, and how a bucket is addressed there.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The URL of an object in a bucket, as a request names it.
struct S3Address
{
    QByteArray origin; // "http://127.0.0.1:7480", "https://site.s3.eu-west-1.amazonaws.com"
    QByteArray host;   // the Host header's value: the origin's host, and its port when not default
    QByteArray path;   // "/site/a%20b.html" (path style), "/a%20b.html" (virtual host)
};

struct S3Endpoint
{
    enum class Style
    {
        Path,        // http://host/BUCKET/KEY: self-hosted stores (Ceph, MinIO, Garage)
        VirtualHost, // http://BUCKET.host/KEY: what AWS asks for
    };

    bool https = true;
    QByteArray host; // lower case
    std::uint16_t port = 443;
    QByteArray region;
    Style style = Style::VirtualHost;

    // "http://HOST[:PORT][/]" or "https://..." (scheme in any case); no user, path, query or
    // fragment. The style is the one of the host: virtual host for AWS's, path for any other.
    // Refused, with the reason in `error`, otherwise.
    static std::optional<S3Endpoint> parse(const QString &url, const QByteArray &region,
                                           QString *error = nullptr);
    // AWS's endpoint of a region: https://s3.REGION.amazonaws.com (".com.cn" in China), virtual
    // host style.
    static S3Endpoint aws(const QByteArray &region);
    // Whether the host is AWS's, which wants virtual-host addressing.
    static bool isAwsHost(const QByteArray &host);
    static std::optional<Style> styleNamed(const QString &name); // "path", "virtual" (any case)

    // "https://host:port" with the port only when it is not the scheme's default.
    QByteArray origin() const;
    // Where `key` of `bucket` is. Virtual-host addressing takes the bucket into the host name
    // only when it is a DNS label (S3Url::isDnsLabel); any other bucket goes in the path.
    S3Address address(const QByteArray &bucket, const QByteArray &key = {}) const;
    bool operator==(const S3Endpoint &) const = default;
};
