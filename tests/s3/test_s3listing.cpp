// S3ListingPage: ListObjectsV2 pages as RGW and AWS write them, their keys decoded, the pages a
// listing could never go on from refused, and the MD5 a single-part ETag is.
#include "s3/s3listing.h"

#include "qtprinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// As RGW 16 answers a page of a listing with encoding-type=url and max-keys=2.
const QByteArray RgwPage =
    R"(<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)"
    R"(<Name>site</Name><Prefix>a+b%2F</Prefix><MaxKeys>2</MaxKeys><EncodingType>url</EncodingType>)"
    R"(<IsTruncated>true</IsTruncated><Contents><Key>a+b/caf%C3%A9%2B1.html</Key>)"
    R"(<LastModified>2026-12-25T01:57:43.694Z</LastModified><ETag>&quot;900150983cd24fb0d6963f7d28e17f72&quot;</ETag>)"
    R"(<Size>3</Size><StorageClass>STANDARD</StorageClass><Type>Normal</Type></Contents>)"
    R"(<Contents><Key>a+b/big</Key><LastModified>2026-12-25T01:58:00.000Z</LastModified>)"
    R"(<ETag>"b7d2e8b3a1c9f0e6d5c4b3a2f1e0d9c8-2</ETag><Size>20971520</Size></Contents>)"
    R"(<CommonPrefixes><Prefix>a+b/sub%20dir/</Prefix></CommonPrefixes>)"
    R"(<NextContinuationToken>1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=</NextContinuationToken>)"
    R"(<KeyCount>2</KeyCount></ListBucketResult>)";

QByteArray page(const QByteArray &inside)
{
    return "<ListBucketResult>" + inside + "</ListBucketResult>";
}

TEST(S3ListingPage, ReadsAPageAndDecodesItsNames)
{
    QString error;
    const std::optional<S3ListingPage> listing = S3ListingPage::parse(RgwPage, &error);
    ASSERT_TRUE(listing) << error.toStdString();
    EXPECT_EQ(listing->prefix, "a b/");
    ASSERT_EQ(listing->objects.size(), 2);
    const S3Object &first = listing->objects[0];
    EXPECT_EQ(first.key, "a b/caf\xc3\xa9+1.html");
    EXPECT_EQ(first.etag, "\"900150983cd24fb0d6963f7d28e17f72\"");
    EXPECT_EQ(first.size, 3);
    EXPECT_EQ(first.lastModified,
              QDateTime(QDate(2026, 12, 25), QTime(1, 57, 43, 694), QTimeZone::utc()));
    EXPECT_EQ(listing->objects[1].size, 20971520);
    EXPECT_EQ(listing->commonPrefixes, QList<QByteArray>{"a b/sub dir/"});
    EXPECT_TRUE(listing->truncated);
    EXPECT_EQ(listing->nextContinuationToken, "1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=");
}

TEST(S3ListingPage, KeepsNamesAsTheyStandWithoutUrlEncoding)
{
    const std::optional<S3ListingPage> listing = S3ListingPage::parse(
        page("<IsTruncated>false</IsTruncated><Contents><Key>a+b%20c &amp; d</Key><Size>0</Size>"
             "</Contents>"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->objects[0].key, "a+b%20c & d");
    EXPECT_FALSE(listing->truncated);
    EXPECT_TRUE(S3ListingPage::parse(page(""))->objects.isEmpty()) << "an empty bucket";
}

TEST(S3ListingPage, RefusesAPageThatCannotBeTrusted)
{
    const struct
    {
        QByteArray body;
        const char *why;
    } cases[] = {
        {page("<IsTruncated>true</IsTruncated>"), "truncated but gives no token"},
        {page("<Contents><Size>1</Size></Contents>"), "an object without a key"},
        {page("<Contents><Key>k</Key></Contents>"), "without a size"},
        {page("<Contents><Key>k</Key><Size>-1</Size></Contents>"), "without a size"},
        {page("<Contents><Key>k</Key><Size>12 MB</Size></Contents>"), "without a size"},
        {"<Error><Code>NoSuchBucket</Code></Error>", "<Error> where <ListBucketResult>"},
        {page("<Contents><Key>k</Key>"), "not well-formed"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(S3ListingPage::parse(c.body, &error)) << c.body.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
    }
}

TEST(S3ListingPage, ASinglePartETagIsTheMd5)
{
    const struct
    {
        QByteArray etag, md5Hex;
    } cases[] = {
        {"\"900150983cd24fb0d6963f7d28e17f72\"", "900150983cd24fb0d6963f7d28e17f72"},
        {"900150983cd24fb0d6963f7d28e17f72", "900150983cd24fb0d6963f7d28e17f72"},
        {"\"900150983CD24FB0D6963F7D28E17F72\"", "900150983cd24fb0d6963f7d28e17f72"},
        {"\"b7d2e8b3a1c9f0e6d5c4b3a2f1e0d9c8-2\"", ""},
        {"W/\"900150983cd24fb0d6963f7d28e17f72\"", ""},
        {"\"900150983cd24fb0d6963f7d28e17f7z\"", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        S3Object object;
        object.etag = c.etag;
        EXPECT_EQ(object.singlePartMd5().toHex(), c.md5Hex) << c.etag.toStdString();
    }
}

TEST(S3ListingPage, DecodesFormEncodedNames)
{
    EXPECT_EQ(S3ListingPage::decodeName("a+b%2Bc%20d%C3%A9%2F"), "a b+c d\xc3\xa9/");
    EXPECT_EQ(S3ListingPage::decodeName("100%"), "100%");
}

} // namespace
