// S3Endpoint: a store's URL read and checked, and the host, path and origin of a bucket's objects
// under path-style and virtual-host addressing.
#include "s3/s3endpoint.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

using Style = S3Endpoint::Style;

TEST(S3Endpoint, ReadsTheStoresUrlAndItsAddressingStyle)
{
    const struct
    {
        const char *url;
        bool https;
        QByteArray host;
        int port;
        Style style;
        QByteArray origin;
    } cases[] = {
        {"http://127.0.0.1:7480", false, "127.0.0.1", 7480, Style::Path, "http://127.0.0.1:7480"},
        {"https://s3.eu-west-1.amazonaws.com", true, "s3.eu-west-1.amazonaws.com", 443,
         Style::VirtualHost, "https://s3.eu-west-1.amazonaws.com"},
        {"HTTPS://Objects.Example.Org/", true, "objects.example.org", 443, Style::Path,
         "https://objects.example.org"},
        {" http://localhost:80/ ", false, "localhost", 80, Style::Path, "http://localhost"},
        {"http://[::1]:9000", false, "[::1]", 9000, Style::Path, "http://[::1]:9000"},
        {"https://s3.cn-north-1.amazonaws.com.cn", true, "s3.cn-north-1.amazonaws.com.cn", 443,
         Style::VirtualHost, "https://s3.cn-north-1.amazonaws.com.cn"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        QString error;
        const std::optional<S3Endpoint> endpoint = S3Endpoint::parse(c.url, "r1", &error);
        ASSERT_TRUE(endpoint) << error.toStdString();
        EXPECT_EQ(endpoint->https, c.https);
        EXPECT_EQ(endpoint->host, c.host);
        EXPECT_EQ(endpoint->port, c.port);
        EXPECT_EQ(endpoint->style, c.style);
        EXPECT_EQ(endpoint->region, "r1");
        EXPECT_EQ(endpoint->origin(), c.origin);
    }
}

TEST(S3Endpoint, RefusesWhatIsNotAStoresUrl)
{
    const struct
    {
        const char *url, *why;
    } cases[] = {
        {"ftp://127.0.0.1/", "not an http:// or https:// URL"},
        {"127.0.0.1:9000", "not an http:// or https:// URL"},
        {"", "not an http:// or https:// URL"},
        {"http://", "names no host"},
        {"http://user:secret@127.0.0.1:9000", "user name or password"},
        {"http://127.0.0.1:9000/bucket", "without a path"},
        {"http://127.0.0.1:9000/?x=1", "without a path"},
        {"http://127.0.0.1:9000/#top", "without a path"},
        {"http://127.0.0.1:70000", "not an http:// or https:// URL"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(S3Endpoint::parse(c.url, "r1", &error)) << c.url;
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << c.url << ": " << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("secret"))) << "a password is never repeated";
    }
}

TEST(S3Endpoint, AddressesObjectsInThePathOrInTheHost)
{
    const S3Endpoint local = *S3Endpoint::parse("http://127.0.0.1:7480", "us-east-1");
    const S3Endpoint aws = S3Endpoint::aws("eu-west-1");
    S3Endpoint secureVirtual = *S3Endpoint::parse("https://objects.example.org:8443", "r");
    secureVirtual.style = Style::VirtualHost;
    const struct
    {
        const char *name;
        const S3Endpoint &endpoint;
        QByteArray bucket, key;
        QByteArray host, path, origin;
    } cases[] = {
        {"path style", local, "site", "a b/c+d.html", "127.0.0.1:7480", "/site/a%20b/c%2Bd.html",
         "http://127.0.0.1:7480"},
        {"path style, the bucket", local, "site", "", "127.0.0.1:7480", "/site",
         "http://127.0.0.1:7480"},
        {"path style, UTF-8", local, "site", "\xc3\xa9t\xc3\xa9/~x", "127.0.0.1:7480",
         "/site/%C3%A9t%C3%A9/~x", "http://127.0.0.1:7480"},
        {"AWS", aws, "site", "a b.html", "site.s3.eu-west-1.amazonaws.com", "/a%20b.html",
         "https://site.s3.eu-west-1.amazonaws.com"},
        {"AWS, the bucket", aws, "site", "", "site.s3.eu-west-1.amazonaws.com", "/",
         "https://site.s3.eu-west-1.amazonaws.com"},
        {"AWS, a dotted bucket", aws, "www.example.org", "i.html", "s3.eu-west-1.amazonaws.com",
         "/www.example.org/i.html", "https://s3.eu-west-1.amazonaws.com"},
        {"AWS, an old bucket name", aws, "My_Bucket", "i.html", "s3.eu-west-1.amazonaws.com",
         "/My_Bucket/i.html", "https://s3.eu-west-1.amazonaws.com"},
        {"virtual host on another port", secureVirtual, "site", "x",
         "site.objects.example.org:8443", "/x", "https://site.objects.example.org:8443"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const S3Address address = c.endpoint.address(c.bucket, c.key);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.path, c.path);
        EXPECT_EQ(address.origin, c.origin);
    }
}

TEST(S3Endpoint, NamesAwsEndpointsByRegion)
{
    EXPECT_EQ(S3Endpoint::aws("eu-west-1").origin(), "https://s3.eu-west-1.amazonaws.com");
    EXPECT_EQ(S3Endpoint::aws("us-east-1").origin(), "https://s3.us-east-1.amazonaws.com");
    EXPECT_EQ(S3Endpoint::aws("cn-north-1").origin(), "https://s3.cn-north-1.amazonaws.com.cn");
    EXPECT_EQ(S3Endpoint::aws("eu-west-1").style, Style::VirtualHost);
    EXPECT_EQ(S3Endpoint::styleNamed("Path"), Style::Path);
    EXPECT_EQ(S3Endpoint::styleNamed("VIRTUAL"), Style::VirtualHost);
    EXPECT_FALSE(S3Endpoint::styleNamed("virtual-host"));
}

} // namespace
