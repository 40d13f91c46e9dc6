// S3Url: "s3://BUCKET/KEY" names taken apart and checked, and the buckets a host name can carry.
#include "s3/s3url.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

TEST(S3Url, TakesTheBucketAndTheKeyAsTyped)
{
    const struct
    {
        const char *text;
        QByteArray bucket, key, prefix;
    } cases[] = {
        {"s3://site/", "site", "", ""},
        {"s3://site", "site", "", ""},
        {"S3://site/blog", "site", "blog", "blog/"},
        {"s3://site/blog/", "site", "blog/", "blog/"},
        {"s3://my.bucket_name-1/x", "my.bucket_name-1", "x", "x/"},
        {"s3://site/a b/\xc3\xa9+%20.html", "site", "a b/\xc3\xa9+%20.html",
         "a b/\xc3\xa9+%20.html/"},
        {"s3://site//double", "site", "/double", "/double/"},
        {"s3://site/a..b/.hidden", "site", "a..b/.hidden", "a..b/.hidden/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const std::optional<S3Url> url = S3Url::parse(QString::fromUtf8(c.text), &error);
        ASSERT_TRUE(url) << error.toStdString();
        EXPECT_EQ(url->bucket, c.bucket);
        EXPECT_EQ(url->key, c.key);
        EXPECT_EQ(url->prefix(), c.prefix);
        EXPECT_EQ(S3Url::parse(url->toString())->key, c.key) << "read back";
    }
}

TEST(S3Url, RefusesWhatNoStoreTakesAndSaysWhy)
{
    const struct
    {
        QString text;
        const char *why;
    } cases[] = {
        {"http://site/", "begins with \"s3://\""},
        {"s3://", "no bucket name"},
        {"s3:///key", "no bucket name"},
        {"s3://ab/", "3 to 255 characters"},
        {"s3://" + QString(256, QLatin1Char('b')), "3 to 255 characters"},
        {"s3://bu cket/", "letters, digits"},
        {"s3://site?x=1/", "letters, digits"},
        {"s3://-site/", "begins and ends"},
        {"s3://site./", "begins and ends"},
        {"s3://site/a/../b", "a \".\" or \"..\" segment"},
        {"s3://site/./a", "a \".\" or \"..\" segment"},
        {"s3://site/a/..", "a \".\" or \"..\" segment"},
        {"s3://site/a\nb", "control character"},
        {"s3://site/a\x7f", "control character"},
        {"s3://site/" + QString(1025, QLatin1Char('k')), "at most 1024 bytes"},
        {"s3://site/" + QString(600, QChar(0xe9)), "at most 1024 bytes"}, // 1,200 bytes of UTF-8
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(S3Url::parse(c.text, &error)) << c.text.left(40).toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.why)))
            << c.text.left(40).toStdString() << ": " << error.toStdString();
    }
}

TEST(S3Url, OnlyALowerCaseLabelGoesIntoAHostName)
{
    const struct
    {
        QByteArray bucket;
        bool label;
    } cases[] = {
        {"site", true},
        {"my-site-2", true},
        {"www.example.org", false},
        {"My_Bucket", false},
        {"UPPER", false},
        {"ab", false},
        {QByteArray(63, 'a'), true},
        {QByteArray(64, 'a'), false},
        {"-site", false},
        {"site-", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S3Url::isDnsLabel(c.bucket), c.label) << c.bucket.toStdString();
}

} // namespace
