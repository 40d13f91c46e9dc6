// Parsing a store's URL and addressing a bucket's objects at it.
#include "s3endpoint.h"

#include "s3request.h"
#include "s3url.h"

#include <QUrl>

namespace {

// `text` for a message: a user name and password in it are never repeated.
QString shown(const QString &text)
{
    const qsizetype authority = text.indexOf(QLatin1String("//"));
    const qsizetype end = text.indexOf(QLatin1Char('/'), authority < 0 ? 0 : authority + 2);
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end < 0 ? -1 : end);
    if (authority < 0 || at < authority)
        return text.trimmed();
    return (text.left(authority + 2) + QStringLiteral("...") + text.mid(at)).trimmed();
}

// Returns the reason for the first rule the URL breaks, or an empty string when it keeps them all.
QString checkedHost(const QUrl &url)
{
    if (url.host().isEmpty())
        return QStringLiteral("the endpoint names no host");
    if (!url.userInfo().isEmpty())
        return QStringLiteral("the endpoint may not hold a user name or password (the keys come "
                              "from the keyring, the environment or ~/.aws)");
    if (!(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment())
        return QStringLiteral("the endpoint is a scheme, a host and a port only, without a path");
    return {};
}

} // namespace

std::optional<S3Endpoint> S3Endpoint::parse(const QString &text, const QByteArray &region,
                                            QString *error)
{
    // Writes the message and gives the empty result in one step, so each check can return it
    // directly. `error` may be null and is left untouched on success.
    const auto refuse = [&](const QString &why) -> std::optional<S3Endpoint> {
        if (error)
            *error = QStringLiteral("Endpoint \"%1\": %2").arg(shown(text), why);
        return std::nullopt;
    };
    // StrictMode rejects malformed text that QUrl's default mode would quietly repair into some
    // other address.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return refuse(QStringLiteral("not an http:// or https:// URL"));
    if (const QString why = checkedHost(url); !why.isEmpty())
        return refuse(why);
    S3Endpoint endpoint;
    endpoint.https = scheme == QLatin1String("https");
    // The encoded form of an international name is plain ASCII, so toLatin1() loses nothing.
    endpoint.host = url.host(QUrl::FullyEncoded).toLower().toLatin1();
    // QUrl gives the address without brackets; its colons would then run into the ":port" that
    // address() appends.
    if (endpoint.host.contains(':'))
        endpoint.host = '[' + endpoint.host + ']'; // an IPv6 address keeps its brackets
    // A URL without a port gets its scheme's default; an explicit port 0 is refused below.
    const int port = url.port(endpoint.https ? 443 : 80);
    if (port < 1 || port > 65535)
        return refuse(QStringLiteral("the port is not a number from 1 to 65535"));
    endpoint.port = std::uint16_t(port);
    endpoint.region = region;
    endpoint.style = isAwsHost(endpoint.host) ? Style::VirtualHost : Style::Path;
    return endpoint;
}

S3Endpoint S3Endpoint::aws(const QByteArray &region)
{
    S3Endpoint endpoint;
    // Scheme, port and style stay at the struct's defaults: https, 443, virtual host. "cn-north-1"
    // gives "s3.cn-north-1.amazonaws.com.cn".
    endpoint.host = "s3." + region + ".amazonaws.com" + (region.startsWith("cn-") ? ".cn" : "");
    endpoint.region = region;
    return endpoint;
}

bool S3Endpoint::isAwsHost(const QByteArray &host)
{
    // The comparison is case-sensitive and relies on the lower-case host that parse() makes. The
    // leading dot keeps out a name that merely ends in the same letters, such as
    // "notamazonaws.com".
    return host.endsWith(".amazonaws.com") || host.endsWith(".amazonaws.com.cn");
}

std::optional<S3Endpoint::Style> S3Endpoint::styleNamed(const QString &name)
{
    if (name.compare(QLatin1String("path"), Qt::CaseInsensitive) == 0)
        return Style::Path;
    if (name.compare(QLatin1String("virtual"), Qt::CaseInsensitive) == 0)
        return Style::VirtualHost;
    return std::nullopt;
}

QByteArray S3Endpoint::origin() const
{
    // Goes through address() so that the rule for showing the port stays in one place.
    return (https ? "https://" : "http://") + address({}).host;
}

S3Address S3Endpoint::address(const QByteArray &bucket, const QByteArray &key) const
{
    // Even in virtual-host style, a bucket that cannot stand as a single label before the host
    // goes into the path.
    const bool inHost = style == Style::VirtualHost && S3Url::isDnsLabel(bucket);
    S3Address address;
    address.host = inHost ? bucket + '.' + host : host;
    // The default depends on the scheme: https on 443 adds nothing, while http on 443 gives
    // ":443".
    if (port != (https ? 443 : 80))
        address.host += ':' + QByteArray::number(port);
    address.origin = (https ? "https://" : "http://") + address.host;
    // A bucket's own requests (a listing, making it) name no key: "/site", not "/site/".
    const QByteArray encodedKey = S3Request::encodePath(key);
    // With the bucket in the host an empty key leaves "/", since a request target cannot be empty.
    if (inHost || bucket.isEmpty())
        address.path = '/' + encodedKey;
    else
        address.path =
            '/' + S3Request::encodePath(bucket) + (key.isEmpty() ? QByteArray() : '/' + encodedKey);
    return address;
}
