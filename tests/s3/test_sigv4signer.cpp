// SigV4Signer and the requests S3Bucket builds, compared byte for byte with botocore's S3 client
// (run offline at fixed times), with AWS's published example, and searched for the secret.
#include "s3/s3bucket.h"
#include "s3/s3credentials.h"
#include "s3/s3crypto.h"
#include "s3/sigv4signer.h"

#include "tempdir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

const QByteArray Secret = "wJalr/XUtn+FEMI K7MDENG/bPxRfiCY+/EXAMPLE";
const QByteArray Token = "FwoGZXIvYXdzE/+token with blanks==";

constexpr auto Path = S3Endpoint::Style::Path;
constexpr auto Virtual = S3Endpoint::Style::VirtualHost;
const char *const Local = "http://127.0.0.1:9";
const char *const Secure = "https://objects.example.test";

// Where and when a request is signed.
struct Where
{
    const char *endpoint;
    S3Endpoint::Style style;
    const char *region;
    const char *time;
    bool token;
};
const Where AtLocal{Local, Path, "us-east-1", "20240102T030405Z", false};
const Where TokenAtLocal{Local, Path, "us-east-1", "20240102T030405Z", true};
const Where Tls{Secure, Virtual, "eu-west-1", "20240102T030405Z", false};

using Ours = std::function<S3Request(const S3Bucket &bucket, const QByteArray &body)>;

struct Case
{
    const char *name;
    const char *op;     // botocore's name of the operation
    const char *params; // its parameters, JSON
    QByteArray body;    // PutObject's and UploadPart's
    // Our request for the operation; none for a PutObject, made from its Key and ContentType.
    Ours ours;
    Where where;
};

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

QByteArray bucketOf(const Case &c)
{
    return QJsonDocument::fromJson(c.params).object().value("Bucket").toString().toUtf8();
}

S3Request oursFor(const Case &c, const S3Bucket &bucket, const QByteArray &body)
{
    if (c.ours)
        return c.ours(bucket, body);
    const QJsonObject params = QJsonDocument::fromJson(c.params).object();
    return bucket.putObject(params.value("Key").toString().toUtf8(), s3crypto::sha256(body),
                            s3crypto::md5(body), params.value("ContentType").toString().toUtf8());
}

// clang-format off
const Case Cases[] = {
    {"plain put", "put_object",
     R"({"Bucket":"site","Key":"index.html","ContentType":"text/html"})", "<p>hello</p>\n", {}, AtLocal},
    {"key with '/', '+', blanks and UTF-8", "put_object",
     R"({"Bucket":"site","Key":"docs/a b+c/Ünïcødé 页.html","ContentType":"text/html; charset=utf-8"})",
     "x", {}, {Local, Path, "eu-central-1", "20241231T235959Z", false}},
    {"key with reserved characters", "put_object",
     R"({"Bucket":"site","Key":"100%/a=b&c?d#e~f*g'(h).txt","ContentType":"text/plain"})", "y", {},
     {Local, Path, "us-east-1", "20240229T120000Z", false}},
    {"empty body", "put_object",
     R"({"Bucket":"site","Key":"empty","ContentType":"application/octet-stream"})", "", {}, AtLocal},
    {"large body", "put_object",
     R"({"Bucket":"site","Key":"big.bin","ContentType":"application/octet-stream"})",
     pattern(9 << 20), {}, AtLocal},
    {"session token", "put_object",
     R"({"Bucket":"site","Key":"t.html","ContentType":"text/html"})", "t", {}, TokenAtLocal},
    {"list, first page", "list_objects_v2", R"({"Bucket":"site","Prefix":""})", {},
     [](const S3Bucket &b, const QByteArray &) { return b.listObjectsV2(""); }, AtLocal},
    {"list with continuation token", "list_objects_v2",
     R"({"Bucket":"site","Prefix":"a b/é+","MaxKeys":2,"ContinuationToken":"1/x+y==&z"})", {},
     [](const S3Bucket &b, const QByteArray &) {
         return b.listObjectsV2("a b/\xc3\xa9+", "1/x+y==&z", 2);
     }, AtLocal},
    {"initiate multipart", "create_multipart_upload",
     R"({"Bucket":"site","Key":"video/big film.mp4","ContentType":"video/mp4"})", {},
     [](const S3Bucket &b, const QByteArray &) {
         return b.createMultipartUpload("video/big film.mp4", "video/mp4");
     }, AtLocal},
    {"upload part", "upload_part",
     R"({"Bucket":"site","Key":"video/big film.mp4","PartNumber":2,"UploadId":"2~aA1GjSuKYYBZ_IlClX_66W"})",
     pattern(70000),
     [](const S3Bucket &b, const QByteArray &body) {
         return b.uploadPart("video/big film.mp4", "2~aA1GjSuKYYBZ_IlClX_66W", 2,
                             s3crypto::sha256(body), s3crypto::md5(body));
     }, AtLocal},
    {"complete multipart", "complete_multipart_upload",
     R"({"Bucket":"site","Key":"v.mp4","UploadId":"2~u/+","MultipartUpload":{"Parts":[{"PartNumber":1,"ETag":"\"a\""},{"PartNumber":2,"ETag":"\"b\""}]}})",
     {},
     [](const S3Bucket &b, const QByteArray &body) {
         return b.completeMultipartUpload("v.mp4", "2~u/+", body);
     }, AtLocal},
    {"abort multipart", "abort_multipart_upload",
     R"({"Bucket":"site","Key":"v.mp4","UploadId":"2~u/+"})", {},
     [](const S3Bucket &b, const QByteArray &) { return b.abortMultipartUpload("v.mp4", "2~u/+"); }, AtLocal},
    {"list uploads", "list_multipart_uploads",
     R"({"Bucket":"site","Prefix":"p q/","KeyMarker":"k+1","UploadIdMarker":"2~x","EncodingType":"url"})",
     {},
     [](const S3Bucket &b, const QByteArray &) {
         return b.listMultipartUploads("p q/", "k+1", "2~x");
     }, AtLocal},
    {"head", "head_object", R"({"Bucket":"site","Key":"é/x y.html"})", {},
     [](const S3Bucket &b, const QByteArray &) { return b.headObject("\xc3\xa9/x y.html"); }, AtLocal},
    {"get", "get_object", R"({"Bucket":"site","Key":"a+b.html"})", {},
     [](const S3Bucket &b, const QByteArray &) { return b.getObject("a+b.html"); }, AtLocal},
    {"delete", "delete_object", R"({"Bucket":"site","Key":"old page.html"})", {},
     [](const S3Bucket &b, const QByteArray &) { return b.deleteObject("old page.html"); }, AtLocal},
    {"make bucket", "create_bucket", R"({"Bucket":"site"})", {},
     [](const S3Bucket &b, const QByteArray &) { return b.createBucket(); }, AtLocal},
    {"virtual host over TLS", "put_object",
     R"({"Bucket":"site","Key":"a b.html","ContentType":"text/html"})", "v", {},
     {Secure, Virtual, "eu-west-1", "20240102T030405Z", true}},
    {"virtual host listing", "list_objects_v2", R"({"Bucket":"site","Prefix":"x/","MaxKeys":1000})",
     {}, [](const S3Bucket &b, const QByteArray &) { return b.listObjectsV2("x/", {}, 1000); }, Tls},
    {"dotted bucket stays in the path", "put_object",
     R"({"Bucket":"www.example.org","Key":"i.html","ContentType":"text/html"})", "d", {}, Tls},
};
// clang-format on

QJsonObject referenceCase(const Case &c)
{
    QJsonObject json{{"op", c.op},
                     {"params", QJsonDocument::fromJson(c.params).object()},
                     {"endpoint", c.where.endpoint},
                     {"style", c.where.style == Path ? "path" : "virtual"},
                     {"region", c.where.region},
                     {"time", c.where.time},
                     {"access", "AKIDEXAMPLE"},
                     {"secret", QString::fromUtf8(Secret)},
                     {"token", c.where.token ? QString::fromUtf8(Token) : QString()}};
    if (!c.body.isNull())
        json.insert("body", c.body.size() > 1000
                                ? QJsonObject{{"pattern", c.body.size()}}
                                : QJsonObject{{"text", QString::fromLatin1(c.body)}});
    return json;
}

// botocore's requests, one JSON object a case; the table travels on standard input.
QList<QJsonObject> referenceRequests(const QByteArray &table)
{
    TempDir home;
    QProcessEnvironment environment;
    for (const char *name : {"PATH", "LANG"})
        environment.insert(name, qEnvironmentVariable(name));
    environment.insert("HOME", home.path());
    environment.insert("AWS_CONFIG_FILE", "/dev/null");
    environment.insert("AWS_SHARED_CREDENTIALS_FILE", "/dev/null");
    environment.insert("AWS_EC2_METADATA_DISABLED", "true");
    QProcess python;
    python.setProcessEnvironment(environment);
    python.start("/usr/bin/python3", {QStringLiteral(BOTOCORE_REFERENCE)});
    python.write(table);
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QJsonObject> requests;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            requests.push_back(QJsonDocument::fromJson(line).object());
    return requests;
}

// The query of a URL as a set of encoded "key=value" and bare "key" items.
std::set<QByteArray> queryItems(const QByteArray &target)
{
    const qsizetype mark = target.indexOf('?');
    std::set<QByteArray> items;
    if (mark >= 0)
        for (const QByteArray &item : target.mid(mark + 1).split('&'))
            items.insert(item);
    return items;
}

QByteArray headerOf(const QJsonObject &request, const char *name)
{
    const QJsonObject headers = request.value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return it.value().toString().toUtf8();
    return {};
}

QByteArray ourHeader(const QList<S3Header> &headers, const char *name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QDateTime utc(const char *amzDate)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(amzDate), "yyyyMMdd'T'HHmmss'Z'");
    time.setTimeZone(QTimeZone::utc());
    return time;
}

void compareWithReference(const Case &c, const QJsonObject &reference)
{
    std::optional<S3Endpoint> endpoint = S3Endpoint::parse(c.where.endpoint, c.where.region);
    ASSERT_TRUE(endpoint);
    endpoint->style = c.where.style;
    const S3Bucket bucket(*endpoint, bucketOf(c));
    const QByteArray body = QByteArray::fromBase64(reference.value("body").toString().toLatin1());
    if (!c.body.isNull()) {
        EXPECT_TRUE(body == c.body) << "the reference sent other bytes than the case's";
    }
    const S3Request request = oursFor(c, bucket, body);
    const SigV4Signer signer(
        S3Credentials("AKIDEXAMPLE", Secret, c.where.token ? Token : QByteArray()), c.where.region);
    const QList<S3Header> signedHeaders = signer.sign(request, utc(c.where.time));
    const QByteArray url = reference.value("url").toString().toUtf8();
    EXPECT_EQ(request.method, reference.value("method").toString().toUtf8());
    EXPECT_EQ(QByteArray(bucket.url(request)).split('?')[0], url.split('?')[0]);
    EXPECT_EQ(queryItems(request.target()), queryItems(url));
    EXPECT_EQ(request.host, headerOf(reference, "host"));
    for (const char *name : {"Content-MD5", "Content-Type"})
        EXPECT_EQ(request.header(name), headerOf(reference, name)) << name;
    for (const char *name :
         {"x-amz-date", "x-amz-content-sha256", "x-amz-security-token", "Authorization"})
        EXPECT_EQ(ourHeader(signedHeaders, name).toStdString(),
                  headerOf(reference, name).toStdString())
            << name;
}

TEST(SigV4Signer, SignsEveryOperationAsBotocoreDoes)
{
    QJsonArray table;
    for (const Case &c : Cases)
        table.push_back(referenceCase(c));
    const QList<QJsonObject> reference = referenceRequests(QJsonDocument(table).toJson());
    ASSERT_EQ(reference.size(), qsizetype(std::size(Cases)));
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].name);
        compareWithReference(Cases[i], reference[qsizetype(i)]);
    }
}

TEST(SigV4Signer, GivesTheSignatureOfAwsPublishedExample)
{
    // GET Object with a Range header, from AWS's description of the signature.
    S3Request request;
    request.method = "GET";
    request.host = "examplebucket.s3.amazonaws.com";
    request.path = "/test.txt";
    request.headers = {{"Range", "bytes=0-9"}};
    request.payloadSha256 = S3Bucket::emptySha256();
    const SigV4Signer signer(
        S3Credentials("AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
        "us-east-1");
    EXPECT_EQ(
        ourHeader(signer.sign(request, utc("20130524T000000Z")), "Authorization"),
        "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
        "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
        "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4Signer, CanonicalRequestSortsEncodesAndTrims)
{
    S3Request request;
    request.method = "put";
    request.host = " 127.0.0.1:9 ";
    request.path = "/site/a%20b";
    request.query = {{"b", "2"}, {"a", "1"}, {"uploads", std::nullopt}, {"a", "0"}, {"t", "x/y z"}};
    // A header of the signature's own that the caller gives is the signer's; a name given twice
    // has its values joined in the order given.
    request.headers = {{"Content-Type", "  text/html  "},
                       {"X-Amz-Meta-Note", "a   b\tc"},
                       {"X-Amz-Date", "19990101T000000Z"},
                       {"x-amz-meta-note", "second"}};
    request.payloadSha256 = s3crypto::sha256("x");
    const QByteArray hash = request.payloadSha256.toHex();
    const SigV4Signer signer(S3Credentials("AK", Secret), "us-east-1");
    EXPECT_EQ(signer.canonicalRequest(request, "20240102T030405Z").toStdString(),
              ("PUT\n/site/a%20b\na=0&a=1&b=2&t=x%2Fy%20z&uploads=\n"
               "content-type:text/html\nhost:127.0.0.1:9\nx-amz-content-sha256:" +
               hash +
               "\nx-amz-date:20240102T030405Z\nx-amz-meta-note:a b c,second\n\n"
               "content-type;host;x-amz-content-sha256;x-amz-date;x-amz-meta-note\n" +
               hash)
                  .toStdString());
    EXPECT_EQ(request.target(), "/site/a%20b?b=2&a=1&uploads&a=0&t=x%2Fy%20z");
}

TEST(SigV4Signer, NoOutputHoldsTheSecret)
{
    const S3Credentials credentials("AKIDEXAMPLE", Secret, Token);
    const SigV4Signer signer(credentials, "eu-west-1");
    QByteArray everything;
    for (const Case &c : Cases) {
        std::optional<S3Endpoint> endpoint = S3Endpoint::parse(c.where.endpoint, c.where.region);
        ASSERT_TRUE(endpoint);
        const S3Bucket bucket(*endpoint, bucketOf(c));
        const S3Request request = oursFor(c, bucket, c.body.left(100));
        everything += signer.canonicalRequest(request, "20240102T030405Z") +
                      signer.stringToSign(request, "20240102T030405Z") + request.target() +
                      bucket.url(request);
        for (const S3Header &header : request.headers + signer.sign(request, utc(c.where.time)))
            everything += header.first + header.second + SigV4Signer::traceValue(header);
    }
    const QByteArray key = credentials.signingKey("20240102", "eu-west-1", "s3");
    for (const QByteArray &form : {Secret, Secret.toPercentEncoding(), Secret.toBase64(),
                                   Secret.toHex(), key, key.toHex(), QByteArray("wJalr/XUtn")})
        EXPECT_FALSE(everything.contains(form)) << form.toStdString();
    EXPECT_TRUE(credentials.hasSecret(Secret));
    EXPECT_FALSE(credentials.hasSecret(Secret.chopped(1)));
}

TEST(SigV4Signer, TracesHideTheTokenAndTheSignature)
{
    const SigV4Signer signer(S3Credentials("AKIDEXAMPLE", Secret, Token), "us-east-1");
    const S3Bucket bucket(*S3Endpoint::parse(Local, "us-east-1"), "site");
    for (const S3Header &header : signer.sign(bucket.headObject("a"), utc("20240102T030405Z"))) {
        const QByteArray shown = SigV4Signer::traceValue(header);
        if (header.first == "x-amz-security-token")
            EXPECT_EQ(shown, "(hidden)");
        else if (header.first == "Authorization")
            EXPECT_TRUE(shown.startsWith("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/") &&
                        shown.endsWith(", Signature=(hidden)"))
                << shown.toStdString();
        else
            EXPECT_EQ(shown, header.second);
    }
}

} // namespace
