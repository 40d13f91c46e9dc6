// S3Bucket's requests signed by SigV4Signer against a real store, Ceph's RADOS Gateway: objects
// in and out with their MD5 as ETag, listings paged, refusals with their codes and meanings, a
// multipart upload completed and one aborted without a part left behind.
#include "s3/s3bucket.h"
#include "s3/s3crypto.h"
#include "s3/s3error.h"
#include "s3/s3listing.h"
#include "s3/s3multipart.h"
#include "s3/sigv4signer.h"

#include "httpclient.h"
#include "rgwsuite.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <set>

namespace {

class S3BucketRgw : public RgwSuite
{
protected:
    S3Bucket bucket(const QByteArray &name) const
    {
        return S3Bucket(*S3Endpoint::parse(peer->endpoint(), "us-east-1"), name);
    }
    SigV4Signer signer(const QByteArray &secret = {}, const QByteArray &id = {}) const
    {
        return SigV4Signer(S3Credentials(id.isEmpty() ? peer->accessKey() : id,
                                         secret.isEmpty() ? peer->secretKey() : secret),
                           "us-east-1");
    }
    // Signed and sent as HTTP/1.0, with the Host header the signature names.
    HttpAnswer send(const S3Request &request, const QByteArray &body = {},
                    const std::optional<SigV4Signer> &by = std::nullopt,
                    const QDateTime &at = QDateTime::currentDateTimeUtc()) const
    {
        EXPECT_EQ(request.host, "127.0.0.1:" + QByteArray::number(peer->port()));
        QList<QPair<QByteArray, QByteArray>> headers = request.headers;
        headers += (by ? *by : signer()).sign(request, at);
        if (body.isEmpty() && request.method == "POST")
            headers.push_back({"Content-Length", "0"});
        return httpRequest(peer->port(), request.method, request.target(), body, headers);
    }
    HttpAnswer put(const S3Bucket &in, const QByteArray &key, const QByteArray &body) const
    {
        return send(in.putObject(key, s3crypto::sha256(body), s3crypto::md5(body), "text/html"),
                    body);
    }
    void makeBucket(const S3Bucket &in) const
    {
        const HttpAnswer made = send(in.createBucket());
        ASSERT_EQ(made.status, 200) << made.body.toStdString();
    }
    static QByteArray etagOf(const QByteArray &body)
    {
        return '"' + s3crypto::md5(body).toHex() + '"';
    }
};

const QList<QPair<QByteArray, QByteArray>> Pages = {
    {"index.html", "<h1>home</h1>\n"},
    {"a b/c+d.html", "blank and plus"},
    {"caf\xc3\xa9/\xe9\xa1\xb5.html", "UTF-8"},
    {"100%/x=y&z~.txt", "reserved"},
    {"empty", ""},
    {"sub dir/deep/er.html", "deep"},
    {"sub dir/two.html", "two"},
};

TEST_F(S3BucketRgw, ObjectsGoInAndComeBackWithTheirMd5AsETag)
{
    const S3Bucket site = bucket("smoke");
    makeBucket(site);
    for (const auto &[key, body] : Pages) {
        SCOPED_TRACE(key.toStdString());
        const HttpAnswer stored = put(site, key, body);
        ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
        EXPECT_EQ(stored.header("ETag"), etagOf(body));
        const HttpAnswer head = send(site.headObject(key));
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.header("ETag"), etagOf(body));
        EXPECT_EQ(head.header("Content-Length"), QByteArray::number(body.size()));
        EXPECT_EQ(head.header("Content-Type"), "text/html");
        const HttpAnswer got = send(site.getObject(key));
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, body);
    }
    EXPECT_EQ(send(site.deleteObject("empty")).status, 204);
    EXPECT_EQ(send(site.headObject("empty")).status, 404);
}

TEST_F(S3BucketRgw, ListingPagesThroughEveryObject)
{
    const S3Bucket site = bucket("listing");
    makeBucket(site);
    std::set<QByteArray> sent;
    for (const auto &[key, body] : Pages) {
        ASSERT_EQ(put(site, key, body).status, 200);
        sent.insert(key);
    }
    std::set<QByteArray> listed;
    QByteArray token;
    int pages = 0;
    do {
        const HttpAnswer answer = send(site.listObjectsV2("", token, 2));
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        QString error;
        const std::optional<S3ListingPage> page = S3ListingPage::parse(answer.body, &error);
        ASSERT_TRUE(page) << error.toStdString();
        ASSERT_LE(page->objects.size(), 2);
        for (const S3Object &object : page->objects) {
            const auto sentPage = std::find_if(
                Pages.begin(), Pages.end(), [&](const auto &p) { return p.first == object.key; });
            ASSERT_NE(sentPage, Pages.end()) << object.key.toStdString();
            EXPECT_EQ(object.size, sentPage->second.size());
            EXPECT_EQ(object.singlePartMd5(), s3crypto::md5(sentPage->second));
            EXPECT_TRUE(object.lastModified.isValid());
            listed.insert(object.key);
        }
        token = page->truncated ? page->nextContinuationToken : QByteArray();
        ASSERT_LT(++pages, 10) << "the listing does not end";
    } while (!token.isEmpty());
    EXPECT_EQ(listed, sent);
    EXPECT_EQ(pages, 4);
    const HttpAnswer under = send(site.listObjectsV2("sub dir/"));
    const std::optional<S3ListingPage> subFolder = S3ListingPage::parse(under.body);
    ASSERT_TRUE(subFolder);
    EXPECT_EQ(subFolder->objects.size(), 2);
    EXPECT_EQ(subFolder->prefix, "sub dir/");
}

// A request the store refuses: the status, and the start of what S3Error says of its answer (none
// for a HEAD, whose answer has no body).
struct Refusal
{
    const char *name;
    S3Request request;
    QByteArray body;
    std::optional<SigV4Signer> by;
    int status;
    const char *describe;
};

QList<Refusal> refusals(const S3Bucket &site, const S3Bucket &missing,
                        const SigV4Signer &wrongSecret, const SigV4Signer &unknownKey)
{
    const QByteArray abc = "abc", abd = "abd";
    using s3crypto::md5;
    using s3crypto::sha256;
    return {
        {"a wrong secret, HEAD", site.headObject("x"), {}, wrongSecret, 403, nullptr},
        {"a wrong secret",
         site.listObjectsV2(""),
         {},
         wrongSecret,
         403,
         "SignatureDoesNotMatch: the secret access key does not belong to the access key id"},
        {"an unknown key",
         site.listObjectsV2(""),
         {},
         unknownKey,
         403,
         "InvalidAccessKeyId: the store knows no such access key id"},
        {"a body that is not the one signed",
         site.putObject("x", sha256(abd), md5(abc), "text/plain"), abc, std::nullopt, 400,
         "XAmzContentSHA256Mismatch: the bytes that arrived do not have the SHA-256"},
        {"a body that is not its MD5", site.putObject("x", sha256(abc), md5(abd), "text/plain"),
         abc, std::nullopt, 400, "BadDigest: the bytes that arrived do not have the MD5"},
        {"a missing bucket",
         missing.getObject("x"),
         {},
         std::nullopt,
         404,
         "NoSuchBucket: there is no bucket named nosuchbucket at this endpoint"},
        {"a missing object",
         site.getObject("nothing here"),
         {},
         std::nullopt,
         404,
         "NoSuchKey: the object is not there"},
    };
}

TEST_F(S3BucketRgw, RefusalsCarryTheStoresCodes)
{
    const S3Bucket site = bucket("refusals");
    makeBucket(site);
    for (const Refusal &c :
         refusals(site, bucket("nosuchbucket"), signer("not" + peer->secretKey()),
                  signer({}, "AKNOSUCHKEY"))) {
        SCOPED_TRACE(c.name);
        const HttpAnswer answer = send(c.request, c.body, c.by);
        EXPECT_EQ(answer.status, c.status);
        if (!c.describe) {
            EXPECT_TRUE(answer.body.isEmpty());
            continue;
        }
        const std::optional<S3Error> error = S3Error::parse(answer.body);
        ASSERT_TRUE(error) << answer.body.toStdString();
        EXPECT_TRUE(error->describe().startsWith(QLatin1String(c.describe)))
            << error->describe().toStdString();
    }
    EXPECT_EQ(send(site.headObject("x")).status, 404) << "nothing refused was stored";
}

TEST_F(S3BucketRgw, AClockAnHourAheadIsToldByHowMuch)
{
    const QDateTime ahead = QDateTime::currentDateTimeUtc().addSecs(3600);
    const HttpAnswer answer = send(bucket("listing").listObjectsV2(""), {}, std::nullopt, ahead);
    EXPECT_EQ(answer.status, 403);
    const std::optional<S3Error> error = S3Error::parse(answer.body);
    ASSERT_TRUE(error) << answer.body.toStdString();
    EXPECT_EQ(error->code, "RequestTimeTooSkewed");
    const std::optional<qint64> offset = error->clockOffset(ahead, answer.header("Date"));
    ASSERT_TRUE(offset) << answer.header("Date").toStdString();
    EXPECT_NEAR(double(*offset), 3600, 5);
    EXPECT_TRUE(error->describe(ahead, answer.header("Date")).contains(QLatin1String("ahead of")));
}

TEST_F(S3BucketRgw, AMultipartUploadArrivesWhole)
{
    const S3Bucket site = bucket("multipart");
    makeBucket(site);
    const HttpAnswer started = send(site.createMultipartUpload("video/big film.mp4", "video/mp4"));
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    const std::optional<QByteArray> uploadId = S3Multipart::parseUploadId(started.body);
    ASSERT_TRUE(uploadId);
    // Every part but the last has at least 5 MiB, the least RGW and AWS take.
    const QList<QByteArray> parts = {QByteArray(5 << 20, 'a') + "end of one",
                                     QByteArray((1 << 20) + 7, 'b')};
    QList<S3Multipart::Part> sent;
    for (int number = 1; number <= parts.size(); ++number) {
        const QByteArray &part = parts[number - 1];
        const HttpAnswer answer = send(site.uploadPart("video/big film.mp4", *uploadId, number,
                                                       s3crypto::sha256(part), s3crypto::md5(part)),
                                       part);
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_EQ(answer.header("ETag"), etagOf(part));
        sent.push_front({number, answer.header("ETag")}); // named in any order: the body sorts
    }
    const QByteArray body = *S3Multipart::completeBody(sent);
    const HttpAnswer completed =
        send(site.completeMultipartUpload("video/big film.mp4", *uploadId, body), body);
    ASSERT_EQ(completed.status, 200) << completed.body.toStdString();
    const std::optional<S3Multipart::Completed> done = S3Multipart::parseCompleted(completed.body);
    ASSERT_TRUE(done) << completed.body.toStdString();
    EXPECT_EQ(done->key, "video/big film.mp4");
    EXPECT_TRUE(done->etag.isEmpty()) << "RGW 16 names no ETag: a HEAD tells it";
    const QByteArray etag = send(site.headObject("video/big film.mp4")).header("ETag");
    EXPECT_TRUE(etag.endsWith("-2\"")) << etag.toStdString();
    const HttpAnswer whole = send(site.getObject("video/big film.mp4"));
    EXPECT_TRUE(whole.body == parts[0] + parts[1]) << whole.body.size() << " bytes";
    EXPECT_EQ(whole.header("ETag"), etag);
    const std::optional<S3ListingPage> listing =
        S3ListingPage::parse(send(site.listObjectsV2("video/")).body);
    ASSERT_TRUE(listing && listing->objects.size() == 1);
    EXPECT_TRUE(listing->objects[0].singlePartMd5().isEmpty()) << "no MD5 to compare with";
}

TEST_F(S3BucketRgw, AnAbortedUploadLeavesNoPartBehind)
{
    const S3Bucket site = bucket("aborted");
    makeBucket(site);
    const std::optional<QByteArray> uploadId =
        S3Multipart::parseUploadId(send(site.createMultipartUpload("big", "video/mp4")).body);
    ASSERT_TRUE(uploadId);
    const QByteArray part(5 << 20, 'p');
    ASSERT_EQ(
        send(site.uploadPart("big", *uploadId, 1, s3crypto::sha256(part), s3crypto::md5(part)),
             part)
            .status,
        200);
    const auto uploads = [&] {
        const HttpAnswer answer = send(site.listMultipartUploads(""));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return S3Multipart::parseUploads(answer.body).value_or(S3Multipart::UploadsPage{});
    };
    const S3Multipart::UploadsPage before = uploads();
    ASSERT_EQ(before.uploads.size(), 1);
    EXPECT_EQ(before.uploads[0].uploadId, *uploadId);
    EXPECT_EQ(send(site.abortMultipartUpload("big", *uploadId)).status, 204);
    EXPECT_TRUE(uploads().uploads.isEmpty());
    const HttpAnswer late = send(
        site.uploadPart("big", *uploadId, 2, s3crypto::sha256(part), s3crypto::md5(part)), part);
    EXPECT_EQ(late.status, 404);
    EXPECT_EQ(S3Error::parse(late.body).value_or(S3Error{}).code, "NoSuchUpload");
    EXPECT_EQ(send(site.headObject("big")).status, 404);
}

// What a publisher's check before a replacement can rely on with RGW 16: If-None-Match "*" and
// If-Match are honoured on PUT, but If-Match compares the bare MD5, so the ETag as the store gives
// it (quoted, as HTTP writes entity tags) never matches there.
TEST_F(S3BucketRgw, ConditionalPutsKeepAnotherWritersObject)
{
    const S3Bucket site = bucket("conditions");
    makeBucket(site);
    ASSERT_EQ(put(site, "page.html", "mine").status, 200);
    ASSERT_EQ(put(site, "page.html", "theirs").status, 200); // a colleague's edit
    const QByteArray theirs = s3crypto::md5("theirs").toHex();
    const struct
    {
        const char *name;
        QByteArray key;
        S3Header condition;
        int status;
    } cases[] = {
        {"the ETag this publisher sent",
         "page.html",
         {"If-Match", s3crypto::md5("mine").toHex()},
         412},
        {"an object there, for a new one", "page.html", {"If-None-Match", "*"}, 412},
        {"the store's ETag, quoted", "page.html", {"If-Match", '"' + theirs + '"'}, 412},
        {"a new object", "new.html", {"If-None-Match", "*"}, 200},
        {"the store's ETag, bare", "page.html", {"If-Match", theirs}, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = "sent with " + c.condition.first + ": " + c.condition.second;
        S3Request request =
            site.putObject(c.key, s3crypto::sha256(body), s3crypto::md5(body), "text/html");
        request.headers.push_back(c.condition);
        const HttpAnswer answer = send(request, body);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 412) {
            EXPECT_EQ(S3Error::parse(answer.body).value_or(S3Error{}).code, "PreconditionFailed");
        }
        EXPECT_EQ(send(site.getObject(c.key)).body == body, c.status == 200);
    }
}

} // namespace
