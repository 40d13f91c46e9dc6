// S3Error: error answers of RGW and of AWS read, what each code means said after it, and the
// clock's offset told from the answer's times.
#include "s3/s3error.h"

#include "qtprinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// As RGW 16 answers: no message, the bucket named for a missing one.
const QByteArray RgwNoSuchBucket =
    R"(<?xml version="1.0" encoding="UTF-8"?><Error><Code>NoSuchBucket</Code><Message></Message>)"
    R"(<BucketName>nosuchbucket</BucketName><RequestId>tx0000024e34d8f7a65831d-006b2dcd8c-1008-)"
    R"(default</RequestId><HostId>1008-default-default</HostId></Error>)";
const QByteArray RgwSkewed =
    R"(<?xml version="1.0" encoding="UTF-8"?><Error><Code>RequestTimeTooSkewed</Code><Message>)"
    R"(</Message><RequestId>tx00000aa42674a320f7538-006b2dcd8c-1008-default</RequestId>)"
    R"(<HostId>1008-default-default</HostId></Error>)";
// As AWS answers, with its message and details.
const QByteArray AwsSkewed = R"(<?xml version="1.0" encoding="UTF-8"?>
<Error><Code>RequestTimeTooSkewed</Code><Message>The difference between the request time and the current time is too large.</Message>
<RequestTime>20240102T040405Z</RequestTime><ServerTime>2024-01-02T03:04:00Z</ServerTime>
<MaxAllowedSkewMilliseconds>900000</MaxAllowedSkewMilliseconds><RequestId>X</RequestId></Error>)";

QDateTime utc(int h, int m, int s)
{
    return QDateTime(QDate(2024, 1, 2), QTime(h, m, s), QTimeZone::utc());
}

QByteArray error(const QByteArray &inside)
{
    return "<Error>" + inside + "</Error>";
}

TEST(S3Error, ReadsTheCodeAndItsDetails)
{
    const std::optional<S3Error> rgw = S3Error::parse(RgwNoSuchBucket);
    ASSERT_TRUE(rgw);
    EXPECT_EQ(rgw->code, "NoSuchBucket");
    EXPECT_EQ(rgw->bucket, "nosuchbucket");
    EXPECT_TRUE(rgw->message.isEmpty());
    const std::optional<S3Error> aws = S3Error::parse(AwsSkewed);
    ASSERT_TRUE(aws);
    EXPECT_EQ(aws->requestTime, utc(4, 4, 5));
    EXPECT_EQ(aws->serverTime, utc(3, 4, 0));
    for (const QByteArray &notOne :
         {QByteArray(), QByteArray("<html><body>502 Bad Gateway</body></html>"),
          QByteArray("<ListBucketResult><Name>x</Name></ListBucketResult>"),
          error("<Message>m</Message>"), QByteArray("<Error><Code>Cut")})
        EXPECT_FALSE(S3Error::parse(notOne)) << notOne.toStdString();
}

TEST(S3Error, SaysWhatEachCodeMeans)
{
    const struct
    {
        QByteArray body;
        const char *text;
    } cases[] = {
        {error("<Code>SignatureDoesNotMatch</Code><Message></Message>"),
         "SignatureDoesNotMatch: the secret access key does not belong to the access key id, or "
         "the request was changed on the way"},
        {error(
             "<Code>InvalidAccessKeyId</Code><Message>The AWS Access Key Id you provided does not "
             "exist in our records.</Message><AWSAccessKeyId>AKIAX</AWSAccessKeyId>"),
         "InvalidAccessKeyId: the store knows no such access key id as AKIAX (the store says: The "
         "AWS Access Key Id you provided does not exist in our records.)"},
        {RgwNoSuchBucket, "NoSuchBucket: there is no bucket named nosuchbucket at this endpoint"},
        {error("<Code>NoSuchBucket</Code>"), "NoSuchBucket: there is no bucket at this endpoint"},
        {error("<Code>AccessDenied</Code><Message>Access Denied</Message>"),
         "AccessDenied: these keys may not do this in the bucket (the store says: Access Denied)"},
        {error("<Code>XAmzContentSHA256Mismatch</Code>"),
         "XAmzContentSHA256Mismatch: the bytes that arrived do not have the SHA-256 they were "
         "signed "
         "with: the file changed while it was sent, or was damaged on the way"},
        {error("<Code>AuthorizationHeaderMalformed</Code><Region>eu-west-1</Region>"),
         "AuthorizationHeaderMalformed: the store refused the signature's region: the bucket is in "
         "eu-west-1"},
        {error(
             "<Code>PermanentRedirect</Code><Endpoint>site.s3.eu-west-1.amazonaws.com</Endpoint>"),
         "PermanentRedirect: the bucket is served at another endpoint: "
         "site.s3.eu-west-1.amazonaws.com"},
        {error("<Code>SlowDown</Code><Message>Please reduce your request rate.</Message>"),
         "SlowDown: the store asks for fewer requests (the store says: Please reduce your request "
         "rate.)"},
        {error("<Code>Quirk%1</Code><Message>own words</Message>"),
         "Quirk%1 (the store says: own words)"},
        {error("<Code>X</Code><Message>line\n\xe2\x80\xae"
               "desrever\t  tab</Message>"),
         "X (the store says: line desrever tab)"}, // no line break, no reversed text
    };
    for (const auto &c : cases) {
        const std::optional<S3Error> parsed = S3Error::parse(c.body);
        ASSERT_TRUE(parsed) << c.body.toStdString();
        EXPECT_EQ(parsed->describe(), QString::fromUtf8(c.text));
    }
    const QByteArray longMessage =
        error("<Code>X</Code><Message>" + QByteArray(5000, 'm') + "</Message>");
    EXPECT_LT(S3Error::parse(longMessage)->describe().size(), 400);
}

TEST(S3Error, TellsHowFarTheClockIsOff)
{
    const struct
    {
        const char *name;
        QByteArray body;
        QDateTime signedAt;
        QByteArray date;
        const char *text;
    } cases[] = {
        {"AWS's own times",
         AwsSkewed,
         {},
         {},
         "RequestTimeTooSkewed: this computer's clock is 1 h 5 s ahead of the store's: set "
         "it "
         "right (the store says: The difference between the request time and the current time is "
         "too large.)"},
        {"RGW's Date header and the signature's time", RgwSkewed, utc(3, 4, 5),
         "Tue, 02 Jan 2024 03:24:05 GMT",
         "RequestTimeTooSkewed: this computer's clock is 20 min behind the store's: set it right"},
        {"no time to go by",
         RgwSkewed,
         {},
         "Tue, 02 Jan 2024 03:24:05 GMT",
         "RequestTimeTooSkewed: this computer's clock is too far from the store's: set it right"},
        {"a Date that is not one", RgwSkewed, utc(3, 4, 5), "yesterday",
         "RequestTimeTooSkewed: this computer's clock is too far from the store's: set it right"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(S3Error::parse(c.body)->describe(c.signedAt, c.date), QString::fromUtf8(c.text))
            << c.name;
    EXPECT_EQ(S3Error::parse(RgwSkewed)->clockOffset(utc(3, 4, 5), "Tue, 02 Jan 2024 01:04:04 GMT"),
              7201);
}

TEST(S3Error, WritesDurationsAsPeopleRead)
{
    const struct
    {
        qint64 seconds;
        const char *text;
    } cases[] = {{0, "0 s"},
                 {40, "40 s"},
                 {60, "1 min"},
                 {3600, "1 h"},
                 {3725, "1 h 2 min 5 s"},
                 {90061, "25 h 1 min 1 s"}};
    for (const auto &c : cases)
        EXPECT_EQ(S3Error::duration(c.seconds), QLatin1String(c.text));
}

} // namespace
