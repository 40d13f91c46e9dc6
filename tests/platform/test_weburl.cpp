// WebUrl: the parts and the server of a URL, and percent-encoding both ways.
#include "platform/net/weburl.h"

#include <gtest/gtest.h>

TEST(WebUrl, PartsAndServer)
{
    const struct
    {
        QByteArray url;
        bool parsed;
        QByteArray host, path, origin;
    } cases[] = {
        {"http://srv/a/b.htm", true, "srv", "/a/b.htm", "http://srv:80"},
        {"http://Srv.Example:8080/x?q=1", true, "Srv.Example", "/x?q=1", "http://srv.example:8080"},
        {"https://srv/", true, "srv", "/", "https://srv:443"},
        {"https://srv:0/", true, "srv", "/", "https://srv:443"},
        {"http://srv", true, "srv", "", "http://srv:80"},
        {"http://srv:/", false, "", "", ""},
        {"http://srv:8o/", false, "", "", ""},
        {"http://srv:70000/", false, "", "", ""},
        {"http:///a.htm", false, "", "", ""},
        {"ftp://srv/a.htm", false, "", "", ""},
        {"see http://srv/", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.constData());
        const std::optional<WebUrl> parts = WebUrl::parse(c.url);
        ASSERT_EQ(parts.has_value(), c.parsed);
        if (parts) {
            EXPECT_EQ(parts->host, c.host);
            EXPECT_EQ(parts->path, c.path);
        }
        EXPECT_EQ(WebUrl::originOf(c.url), c.origin);
    }
}

TEST(WebUrl, PercentEncodingBothWays)
{
    const struct
    {
        const char *name;
        QByteArray text, path, typed, decoded;
    } cases[] = {
        // text: as written; path: encodedPath; typed: encodedTyped; decoded: decoded
        {"blank", "my page.htm", "my%20page.htm", "my%20page.htm", "my page.htm"},
        {"UTF-8 letter", "caf\xc3\xa9.htm", "caf%C3%A9.htm", "caf%C3%A9.htm", "caf\xc3\xa9.htm"},
        {"typed %20 kept", "a%20b", "a%2520b", "a%20b", "a b"},
        {"lower-case %xx kept as typed", "a%c3%a9", "a%25c3%25a9", "a%c3%a9", "a\xc3\xa9"},
        {"% alone", "100%", "100%25", "100%25", "100%"},
        {"% before one digit", "%4", "%254", "%254", "%4"},
        {"% before no hex", "%zz", "%25zz", "%25zz", "%zz"},
        {"query", "a.htm?x=1&y", "a.htm%3Fx=1&y", "a.htm?x=1&y", "a.htm?x=1&y"},
        {"fragment", "a.htm#top", "a.htm%23top", "a.htm", "a.htm#top"},
        {"reserved and unreserved", "/a-b_c.d~e/f:g@h!$&'()*+,;=", "/a-b_c.d~e/f:g@h!$&'()*+,;=",
         "/a-b_c.d~e/f:g@h!$&'()*+,;=", "/a-b_c.d~e/f:g@h!$&'()*+,;="},
        {"what a URL cannot hold", "\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D",
         "%22%3C%3E%5C%5E%60%7B%7C%7D", "\"<>\\^`{|}"},
        {"control bytes", QByteArray("a\r\n\x00", 4), "a%0D%0A%00", "a%0D%0A%00",
         QByteArray("a\r\n\x00", 4)},
        {"encoded slash decodes", "a%2Fb", "a%252Fb", "a%2Fb", "a/b"},
        {"empty", "", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebUrl::encodedPath(c.text), c.path);
        EXPECT_EQ(WebUrl::encodedTyped(c.text), c.typed);
        EXPECT_EQ(WebUrl::decoded(c.text), c.decoded);
        // A local name survives the way there and back.
        EXPECT_EQ(WebUrl::decoded(WebUrl::encodedPath(c.text)), c.text);
    }
    // A whole URL: its path is encoded, its scheme, host and port are left for the check that
    // refuses what they cannot hold.
    const struct
    {
        QByteArray typed, sent;
    } urls[] = {
        {"http://h:8080/my page \xc3\xa9.html?q=a b#top",
         "http://h:8080/my%20page%20%C3%A9.html?q=a%20b"},
        {"https://h \xc3\xa9: 80/a b", "https://h \xc3\xa9: 80/a%20b"},
        {"http://h b", "http://h b"},
        {"http://h#x/y z", "http://h"},
    };
    for (const auto &u : urls)
        EXPECT_EQ(WebUrl::encodedTyped(u.typed), u.sent) << u.typed.constData();
}

TEST(WebUrl, PasswordTakenOutOfAUrl)
{
    const struct
    {
        QByteArray text, kept;
    } cases[] = {
        {"http://alice:s3cret@srv/a.htm", "http://alice@srv/a.htm"},
        {"HTTPS://alice:s3:cr@t@srv:8443/a", "HTTPS://alice@srv:8443/a"},
        {"http://:s3cret@srv/", "http://@srv/"},
        {"http://alice@srv/a.htm", "http://alice@srv/a.htm"},
        {"http://srv:8080/a@b:c.htm", "http://srv:8080/a@b:c.htm"},
        {"http://srv:8080/?u=a:b@c", "http://srv:8080/?u=a:b@c"},
        {"http://a:b@srv", "http://a@srv"},
        {"ftp://a:b@srv/", "ftp://a@srv/"},
        {"a:b@srv/x", "a:b@srv/x"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.constData());
        EXPECT_EQ(WebUrl::withoutPassword(c.text), c.kept);
    }
}
