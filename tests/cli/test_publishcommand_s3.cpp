// "sitelark publish DIR s3://BUCKET/PREFIX/" run as a deploy job runs it, against Ceph's RADOS
// Gateway: what it prints and its exit statuses, the bucket's objects, the dry run, the record.
#include "rgwsuite.h"
#include "sitelarkprogram.h"

#include "s3/s3bucket.h"
#include "s3/s3crypto.h"
#include "s3/sigv4signer.h"

#include "httpclient.h"

#include <gtest/gtest.h>

namespace {

using Outcome = SitelarkProgram::Outcome;

std::string said(const Outcome &outcome)
{
    return ("exit " + QByteArray::number(outcome.exitCode) + "\nstderr: " + outcome.err +
            "\nstdout: " + outcome.out)
        .toStdString();
}

class PublishCommandS3 : public RgwSuite
{
protected:
    static void SetUpTestSuite()
    {
        // The base suite is set up first and torn down last, so the program is created and deleted
        // while the suite's own state still stands.
        RgwSuite::SetUpTestSuite();
        program = new SitelarkProgram(QString::fromUtf8(SITELARK_PROGRAM));
    }
    static void TearDownTestSuite()
    {
        delete program;
        program = nullptr;
        RgwSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        RgwSuite::SetUp();
        ASSERT_TRUE(program->ok());
        // The program is shared by the whole suite, so its settings are written afresh before each
        // test, and a test that needs others overwrites them. Here the bucket web is listed under
        // the peer's endpoint.
        program->writeSettings("[S3]\nEndpoint1=" + peer->endpoint().toUtf8() + "\nBuckets1=web\n");
    }
    static HttpAnswer send(const S3Request &request, const QByteArray &body = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers = request.headers;
        // The signature covers the request and the current time, so it is made anew for each call
        // and its headers are added to the request's own. The region must be the one bucket()
        // gives its endpoint, since it is part of what is signed.
        headers += SigV4Signer(S3Credentials(peer->accessKey(), peer->secretKey()), "us-east-1")
                       .sign(request, QDateTime::currentDateTimeUtc());
        return httpRequest(peer->port(), request.method, request.target(), body, headers);
    }
    static S3Bucket bucket() { return {*S3Endpoint::parse(peer->endpoint(), "us-east-1"), "web"}; }
    Outcome publish(QStringList options) const
    {
        // The keys reach the program only through its environment; the settings written in SetUp()
        // hold none.
        QProcessEnvironment keys;
        keys.insert("AWS_ACCESS_KEY_ID", QString::fromLatin1(peer->accessKey()));
        keys.insert("AWS_SECRET_ACCESS_KEY", QString::fromLatin1(peer->secretKey()));
        const Outcome outcome = program->run(
            QStringList{"publish"} + options + QStringList{m_site.path(), "s3://web/www/"}, keys);
        // These are EXPECT checks because gtest's ASSERT macros return without a value, which a
        // function returning an Outcome cannot do. They hold for every run made through this
        // helper.
        EXPECT_TRUE(outcome.finished);
        EXPECT_FALSE(outcome.err.contains(peer->secretKey()));
        return outcome;
    }

    TempDir m_site;
    static inline SitelarkProgram *program = nullptr;
};

TEST_F(PublishCommandS3, RunsSayWhatTheyDidAndEndWithTheirStatus)
{
    ASSERT_EQ(send(bucket().createBucket()).status, 200);
    m_site.write("index.html", "home");
    m_site.write("docs/a b.html", "blank");
    m_site.write("old.html", "old");

    const Outcome dry = publish({"--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << said(dry);
    EXPECT_TRUE(dry.out.contains("send docs/a b.html\n")) << said(dry);
    EXPECT_FALSE(dry.out.contains("mkcol")) << "a bucket has no folders: " << said(dry);
    // Asked of the bucket directly, so the 404 shows that the dry run stored nothing, whatever it
    // printed.
    EXPECT_EQ(send(bucket().headObject("www/index.html")).status, 404);

    const Outcome first = publish({"--jobs", "2"});
    EXPECT_EQ(first.exitCode, 0) << said(first);
    EXPECT_TRUE(first.err.contains("3 sent, 0 unchanged, 0 failed, 0 in conflict, 0 deleted"))
        << said(first);
    EXPECT_EQ(send(bucket().getObject("www/docs/a b.html")).body, "blank");

    const QByteArray theirs = "a colleague's";
    // This goes straight to the bucket, past the program, so the program's last run knows nothing
    // of it. The two digests describe the body and must be taken from the same bytes that are
    // sent.
    ASSERT_EQ(send(bucket().putObject("www/index.html", s3crypto::sha256(theirs),
                                      s3crypto::md5(theirs), "text/html"),
                   theirs)
                  .status,
              200);
    // Now the page differs on both sides from what the first run sent, which makes it a conflict
    // rather than a plain update.
    m_site.write("index.html", "mine again");
    // The first run sent this page, so with it gone from the folder, --delete has an object to
    // remove.
    QFile::remove(m_site.file("old.html"));
    // Put there by another hand, with the bytes this site holds: nothing to send.
    m_site.write("same.html", theirs);
    ASSERT_EQ(send(bucket().putObject("www/same.html", s3crypto::sha256(theirs),
                                      s3crypto::md5(theirs), "text/html"),
                   theirs)
                  .status,
              200);
    // The dry run reads the bucket's listing as the run does, so it tells what the run does.
    const Outcome planned = publish({"--dry-run", "--delete"});
    EXPECT_EQ(planned.exitCode, 0) << said(planned);
    EXPECT_TRUE(planned.out.contains("conflict index.html: changed in the bucket"))
        << said(planned);
    EXPECT_FALSE(planned.out.contains("same.html")) << said(planned);
    EXPECT_TRUE(planned.out.contains("delete old.html\n")) << said(planned);
    // A conflict does not stop the rest of the run: old.html is deleted, index.html keeps the
    // other hand's bytes, and the exit status is still 3.
    const Outcome conflict = publish({"--delete"});
    EXPECT_EQ(conflict.exitCode, 3) << said(conflict);
    EXPECT_TRUE(conflict.err.contains("conflict index.html: changed in the bucket"))
        << said(conflict);
    EXPECT_EQ(send(bucket().headObject("www/old.html")).status, 404);
    EXPECT_EQ(send(bucket().getObject("www/index.html")).body, theirs);

    // The folder and the bucket are as the conflict left them, so --force alone makes the
    // difference between status 3 and the page being replaced.
    const Outcome forced = publish({"--force"});
    EXPECT_EQ(forced.exitCode, 0) << said(forced);
    EXPECT_EQ(send(bucket().getObject("www/index.html")).body, "mine again");
}

TEST_F(PublishCommandS3, AMissingBucketFailsWithItsCode)
{
    // Replaces the settings from SetUp() with ones that list no buckets, so nothing there names
    // the bucket asked for.
    program->writeSettings("[S3]\nEndpoint1=" + peer->endpoint().toUtf8() + "\n");
    m_site.write("index.html", "home");
    QProcessEnvironment keys;
    keys.insert("AWS_ACCESS_KEY_ID", QString::fromLatin1(peer->accessKey()));
    keys.insert("AWS_SECRET_ACCESS_KEY", QString::fromLatin1(peer->secretKey()));
    // The real run and the dry run must both fail, as the dry run also reads the bucket's listing
    // and cannot plan without it.
    for (const QStringList &dry : {QStringList{}, QStringList{"--dry-run"}}) {
        const Outcome missing = program->run(
            QStringList{"publish"} + dry + QStringList{m_site.path(), "s3://nosuchbucket/"}, keys);
        EXPECT_EQ(missing.exitCode, 1) << said(missing);
        EXPECT_TRUE(missing.err.contains("NoSuchBucket")) << said(missing);
    }
    // S3 bucket names have at least three characters, so "a" is not a valid one. Only the status
    // is checked here, not the message.
    const Outcome badName = program->run({"publish", m_site.path(), "s3://a/"}, keys);
    EXPECT_EQ(badName.exitCode, 1) << said(badName);
}

} // namespace
