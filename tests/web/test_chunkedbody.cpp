// ChunkedBody: bodies framed as an S3 store frames its listings, fed whole and a byte at a time.
#include "web/chunkedbody.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *name;
    QByteArray framed;
    QByteArray data;
    ChunkedBody::State state;
};

const Case Cases[] = {
    {"two chunks and the last", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world",
     ChunkedBody::State::Done},
    {"hexadecimal sizes, extensions, trailers",
     "A;name=value\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n", "0123456789",
     ChunkedBody::State::Done},
    {"bare line ends", "3\nabc\n0\n\n", "abc", ChunkedBody::State::Done},
    {"cut inside a chunk", "a\r\n01234", "01234", ChunkedBody::State::More},
    {"no last chunk yet", "3\r\nabc\r\n", "abc", ChunkedBody::State::More},
    {"a size that is no number", "zz\r\nabc\r\n", "", ChunkedBody::State::Broken},
    {"a chunk longer than its size", "2\r\nabc\r\n0\r\n\r\n", "ab", ChunkedBody::State::Broken},
    {"a negative size", "-1\r\nabc\r\n", "", ChunkedBody::State::Broken},
};

TEST(ChunkedBody, TakesTheFramingOffInAnyPieces)
{
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        ChunkedBody whole;
        QByteArray data;
        EXPECT_EQ(whole.add(c.framed.constData(), c.framed.size(), data), c.state);
        EXPECT_EQ(data, c.data);
        ChunkedBody bytes;
        QByteArray byByte;
        for (char b : c.framed)
            bytes.add(&b, 1, byByte);
        EXPECT_EQ(bytes.state(), c.state);
        EXPECT_EQ(byByte, c.data);
    }
}

TEST(ChunkedBody, TakesNothingAfterTheEnd)
{
    ChunkedBody body;
    QByteArray data;
    const QByteArray framed = "1\r\nx\r\n0\r\n\r\nextra";
    EXPECT_EQ(body.add(framed.constData(), framed.size(), data), ChunkedBody::State::Done);
    EXPECT_EQ(data, "x");
}

} // namespace
