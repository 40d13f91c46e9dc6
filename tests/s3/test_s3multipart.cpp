// S3Multipart: the sizes of a large file's parts, and the XML of initiating, completing and
// listing multipart uploads, refused where a publisher must not go on.
#include "s3/s3multipart.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 MiB = 1 << 20;

TEST(S3Multipart, SplitsLargeFilesIntoPartsTheStoresTake)
{
    const struct
    {
        qint64 fileSize, partSize;
        int parts;
    } cases[] = {
        {0, 0, 1},
        {64 * MiB, 0, 1},
        {64 * MiB + 1, 16 * MiB, 5},
        {200'000'000, 16 * MiB, 12},
        {16 * MiB * 10000, 16 * MiB, 10000},
        {16 * MiB * 10000 + 1, 17 * MiB, 9412},
        {5 * MiB * MiB, 525 * MiB, 9987}, // 5 TiB, the largest object
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileSize);
        EXPECT_EQ(S3Multipart::partSize(c.fileSize), c.partSize);
        EXPECT_EQ(S3Multipart::partCount(c.fileSize), c.parts);
        if (c.partSize > 0) {
            EXPECT_LE(c.parts, S3Multipart::MaxParts);
            EXPECT_LT(qint64(c.parts - 1) * c.partSize, c.fileSize);
            EXPECT_GE(qint64(c.parts) * c.partSize, c.fileSize);
        }
    }
}

TEST(S3Multipart, ReadsTheUploadIdOfAnInitiation)
{
    const QByteArray rgw =
        R"(<?xml version="1.0" encoding="UTF-8"?><InitiateMultipartUploadResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)"
        R"(<Bucket>probe2</Bucket><Key>big</Key><UploadId>2~aA1GjSuKYYBZEcaUUJfGZ_IlClX_66W</UploadId>)"
        R"(</InitiateMultipartUploadResult>)";
    EXPECT_EQ(S3Multipart::parseUploadId(rgw), "2~aA1GjSuKYYBZEcaUUJfGZ_IlClX_66W");
    QString error;
    EXPECT_FALSE(S3Multipart::parseUploadId(
        "<InitiateMultipartUploadResult><UploadId> </UploadId></InitiateMultipartUploadResult>",
        &error));
    EXPECT_EQ(error, "the answer gives no UploadId");
    EXPECT_FALSE(S3Multipart::parseUploadId("<Error><Code>AccessDenied</Code></Error>"));
}

TEST(S3Multipart, NamesThePartsInAscendingOrder)
{
    const std::optional<QByteArray> body =
        S3Multipart::completeBody({{3, "\"c\""}, {1, "\"a&b\""}, {2, "\"b\""}});
    ASSERT_TRUE(body);
    EXPECT_EQ(body->toStdString(),
              "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
              "<Part><PartNumber>1</PartNumber><ETag>&quot;a&amp;b&quot;</ETag></Part>"
              "<Part><PartNumber>2</PartNumber><ETag>&quot;b&quot;</ETag></Part>"
              "<Part><PartNumber>3</PartNumber><ETag>&quot;c&quot;</ETag></Part>"
              "</CompleteMultipartUpload>");
    const QList<QList<S3Multipart::Part>> refused = {
        {}, {{1, "\"a\""}, {1, "\"b\""}}, {{0, "\"a\""}}, {{10001, "\"a\""}}, {{1, ""}}};
    for (const QList<S3Multipart::Part> &parts : refused)
        EXPECT_FALSE(S3Multipart::completeBody(parts)) << parts.size() << " parts";
}

TEST(S3Multipart, AnErrorInASuccessfulAnswerIsNoCompletion)
{
    const std::optional<S3Multipart::Completed> done = S3Multipart::parseCompleted(
        R"(<?xml version="1.0" encoding="UTF-8"?><CompleteMultipartUploadResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)"
        R"(<Location>http://127.0.0.1:7480/site/big</Location><Bucket>site</Bucket><Key>big</Key>)"
        R"(<ETag>&quot;d41d8cd98f00b204e9800998ecf8427e-2&quot;</ETag></CompleteMultipartUploadResult>)");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->etag, "\"d41d8cd98f00b204e9800998ecf8427e-2\"");
    EXPECT_EQ(done->key, "big");
    QString error;
    // AWS may send 200, then fail while it puts the parts together.
    EXPECT_FALSE(S3Multipart::parseCompleted(
        "<?xml version=\"1.0\"?>\n\n<Error><Code>InternalError</Code></Error>", &error));
    EXPECT_EQ(error, "the store answered with an error");
    EXPECT_FALSE(S3Multipart::parseCompleted(
        "<CompleteMultipartUploadResult><ETag>x</ETag></CompleteMultipartUploadResult>", &error));
    EXPECT_EQ(error, "the answer names no key");
    // As RGW 16 answers.
    const std::optional<S3Multipart::Completed> rgw = S3Multipart::parseCompleted(
        "<CompleteMultipartUploadResult><Location>http://127.0.0.1:7480/site/big</Location>"
        "<Bucket>site</Bucket><Key>big</Key><ETag></ETag></CompleteMultipartUploadResult>");
    ASSERT_TRUE(rgw);
    EXPECT_TRUE(rgw->etag.isEmpty());
}

TEST(S3Multipart, ListsUploadsAndRefusesAPageWithoutMarkers)
{
    const QByteArray rgw =
        R"(<?xml version="1.0" encoding="UTF-8"?><ListMultipartUploadsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)"
        R"(<Bucket>site</Bucket><NextKeyMarker>v%20big</NextKeyMarker><NextUploadIdMarker>2~x</NextUploadIdMarker>)"
        R"(<MaxUploads>1000</MaxUploads><EncodingType>url</EncodingType><IsTruncated>true</IsTruncated><Upload><Key>v%20big</Key>)"
        R"(<UploadId>2~x</UploadId><Initiator><ID>test</ID></Initiator><StorageClass>STANDARD</StorageClass>)"
        R"(<Initiated>2026-12-25T01:57:32.836Z</Initiated></Upload></ListMultipartUploadsResult>)";
    const std::optional<S3Multipart::UploadsPage> page = S3Multipart::parseUploads(rgw);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->uploads.size(), 1);
    EXPECT_EQ(page->uploads[0].key, "v big");
    EXPECT_EQ(page->uploads[0].uploadId, "2~x");
    EXPECT_TRUE(page->uploads[0].initiated.isValid());
    EXPECT_EQ(page->nextKeyMarker, "v big");
    EXPECT_TRUE(page->truncated);
    EXPECT_TRUE(S3Multipart::parseUploads("<ListMultipartUploadsResult><IsTruncated>false"
                                          "</IsTruncated></ListMultipartUploadsResult>")
                    ->uploads.isEmpty());
    for (const QByteArray &refused :
         {QByteArray("<ListMultipartUploadsResult><IsTruncated>true</IsTruncated>"
                     "<NextKeyMarker>k</NextKeyMarker></ListMultipartUploadsResult>"),
          QByteArray("<ListMultipartUploadsResult><Upload><Key>k</Key></Upload>"
                     "</ListMultipartUploadsResult>")})
        EXPECT_FALSE(S3Multipart::parseUploads(refused)) << refused.toStdString();
}

} // namespace
