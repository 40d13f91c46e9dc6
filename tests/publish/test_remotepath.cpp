// Site paths as requests name them and as people read them.
#include "publish/remotepath.h"

#include <gtest/gtest.h>

namespace {

TEST(RemotePath, EncodesEachSegmentAndKeepsTheSlashes)
{
    const struct
    {
        QByteArray path, encoded;
    } cases[] = {
        {"index.html", "index.html"},
        {"a/b/c.htm", "a/b/c.htm"},
        {"My Page.html", "My%20Page.html"},
        {"caf\xc3\xa9/na\xc3\xafve.html", "caf%C3%A9/na%C3%AFve.html"},
        {"100%/a+b=c&d;e.html", "100%25/a%2Bb%3Dc%26d%3Be.html"},
        {"q?x#y", "q%3Fx%23y"},
        {"keep-_.~", "keep-_.~"},
        {"latin1-\xe9.html", "latin1-%E9.html"}, // not UTF-8: the file's own byte
        {"back\\slash", "back%5Cslash"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encodeRemotePath(c.path), c.encoded) << c.path.toStdString();
        // Decoding must give back the very bytes of the path, whatever their charset. The single
        // byte E9 therefore goes out as %E9 and not as the UTF-8 pair %C3%A9.
        EXPECT_EQ(QByteArray::fromPercentEncoding(c.encoded), c.path);
    }
    // The prefix is taken as it is, with its colon and slashes; only the path after it is encoded.
    EXPECT_EQ(remoteUrl("http://127.0.0.1:8080/site/", "a b/c.html"),
              "http://127.0.0.1:8080/site/a%20b/c.html");
}

// Control characters and bytes that are not valid UTF-8 are shown as \x and two hex digits. The
// pair C2 85 is valid UTF-8 but encodes a control character, so both of its bytes are escaped.
TEST(RemotePath, PrintsOnePathOnOneLineAndTwoPathsApart)
{
    const struct
    {
        QByteArray path;
        QString shown;
    } cases[] = {
        {"a/My Page.html", "a/My Page.html"},
        {"caf\xc3\xa9.html", QString::fromUtf8("caf\xc3\xa9.html")},
        {"two\nlines", "two\\x0Alines"},
        {"tab\there", "tab\\x09here"},
        {"latin1-\xe9.html", "latin1-\\xE9.html"},
        {"\xc2\x85next-line", "\\xC2\\x85next-line"},
        {"over\xc0\xaflong", "over\\xC0\\xAFlong"},
        {"cut\xe2\x82", "cut\\xE2\\x82"},
        {"back\\xE9", "back\\\\xE9"}, // a real backslash never reads as an escape
    };
    for (const auto &c : cases)
        EXPECT_EQ(printablePath(c.path), c.shown) << c.path.toStdString();
}

} // namespace
