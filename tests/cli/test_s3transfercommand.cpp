// "sitelark get" and "sitelark put" of s3:// URLs, run as a script runs them, against Ceph's
// RADOS Gateway: the bytes both ways, the keys from the environment and from an aws CLI profile,
// the endpoint from the settings or --endpoint, refusals with the store's code, and the secret
// never shown.
#include "rgwsuite.h"
#include "sitelarkprogram.h"

#include "s3/s3bucket.h"
#include "s3/sigv4signer.h"

#include "httpclient.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using Outcome = SitelarkProgram::Outcome;

std::string said(const Outcome &outcome)
{
    return ("exit " + QByteArray::number(outcome.exitCode) + "\nstderr: " + outcome.err +
            "\nstdout: " + outcome.out)
        .toStdString();
}

class S3TransferCommandTest : public RgwSuite
{
protected:
    static void SetUpTestSuite()
    {
        RgwSuite::SetUpTestSuite();
        program = new SitelarkProgram(QString::fromUtf8(SITELARK_PROGRAM));
        if (peer->ok()) {
            const S3Bucket bucket(*S3Endpoint::parse(peer->endpoint(), "us-east-1"), "files");
            const S3Request create = bucket.createBucket();
            QList<QPair<QByteArray, QByteArray>> headers = create.headers;
            headers += SigV4Signer(S3Credentials(peer->accessKey(), peer->secretKey()), "us-east-1")
                           .sign(create, QDateTime::currentDateTimeUtc());
            created = httpRequest(peer->port(), create.method, create.target(), {}, headers).status;
        }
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
        ASSERT_EQ(created, 200);
        program->writeSettings("[S3]\nEndpoint1=" + peer->endpoint().toUtf8() + "\n");
    }
    static QProcessEnvironment keys()
    {
        QProcessEnvironment environment;
        environment.insert("AWS_ACCESS_KEY_ID", QString::fromLatin1(peer->accessKey()));
        environment.insert("AWS_SECRET_ACCESS_KEY", QString::fromLatin1(peer->secretKey()));
        return environment;
    }
    Outcome run(const QStringList &arguments, const QProcessEnvironment &environment = keys()) const
    {
        const Outcome outcome = program->run(arguments, environment);
        EXPECT_TRUE(outcome.finished);
        EXPECT_FALSE(outcome.err.contains(peer->secretKey())) << said(outcome);
        EXPECT_FALSE(outcome.out.contains(peer->secretKey())) << said(outcome);
        return outcome;
    }

    TempDir m_files;
    static inline SitelarkProgram *program = nullptr;
    static inline int created = 0;
};

TEST_F(S3TransferCommandTest, AFileGoesUpAndComesBackByteForByte)
{
    QByteArray page = "<h1>caf\xc3\xa9</h1>\n";
    page += QByteArray(300000, 'x');
    const QString local = m_files.write("page.html", page);
    const QString url = QString::fromUtf8("s3://files/a b/caf\xc3\xa9.html");
    const Outcome put = run({"put", local, url});
    EXPECT_EQ(put.exitCode, 0) << said(put);
    EXPECT_TRUE(put.err.startsWith("Sent ")) << said(put);

    const QString back = m_files.file("back/page.html");
    const Outcome get = run({"get", url, back});
    EXPECT_EQ(get.exitCode, 0) << said(get);
    EXPECT_EQ(m_files.read("back/page.html"), page);

    // A missing object leaves the local file as it was, and says the store's code.
    const Outcome missing = run({"get", "s3://files/nothing.html", back});
    EXPECT_EQ(missing.exitCode, 1) << said(missing);
    EXPECT_TRUE(missing.err.contains("404 Not Found: NoSuchKey")) << said(missing);
    EXPECT_EQ(m_files.read("back/page.html"), page);
}

TEST_F(S3TransferCommandTest, TheKeysComeFromTheEnvironmentElseTheProfile)
{
    const QString local = m_files.write("k.txt", "keys");
    const QString secret = QString::fromLatin1(peer->secretKey());
    const QString id = QString::fromLatin1(peer->accessKey());
    const QString credentials = m_files.write(
        "aws/credentials", ("[default]\naws_access_key_id = nobody\naws_secret_access_key = none\n"
                            "[site]\naws_access_key_id = " +
                            id + "\naws_secret_access_key = " + secret + "\n")
                               .toUtf8());
    QProcessEnvironment profile;
    profile.insert("AWS_SHARED_CREDENTIALS_FILE", credentials);
    profile.insert("AWS_CONFIG_FILE", m_files.file("aws/config"));
    profile.insert("AWS_PROFILE", "site");
    EXPECT_EQ(run({"put", local, "s3://files/profile.txt"}, profile).exitCode, 0);

    // Wrong keys in the environment come first: the profile's are not tried.
    QProcessEnvironment both = profile;
    both.insert("AWS_ACCESS_KEY_ID", id);
    both.insert("AWS_SECRET_ACCESS_KEY", "not" + secret);
    const Outcome wrong = run({"put", local, "s3://files/env.txt"}, both);
    EXPECT_EQ(wrong.exitCode, 1) << said(wrong);
    EXPECT_TRUE(wrong.err.contains("403 Forbidden: SignatureDoesNotMatch")) << said(wrong);

    const Outcome none = run({"put", local, "s3://files/none.txt"}, QProcessEnvironment());
    EXPECT_EQ(none.exitCode, 1) << said(none);
    EXPECT_TRUE(none.err.startsWith("No S3 keys: ")) << said(none);
}

TEST_F(S3TransferCommandTest, TheEndpointComesFromTheCommandLineOverTheSettings)
{
    const QString local = m_files.write("e.txt", "endpoint");
    program->writeSettings("[S3]\nEndpoint1=http://127.0.0.1:1\n");
    const Outcome refused = run({"put", local, "s3://files/e.txt"});
    EXPECT_EQ(refused.exitCode, 1) << said(refused);
    const Outcome given = run({"put", "--endpoint", peer->endpoint(), "--region", "eu-west-1",
                               local, "s3://files/e.txt"});
    EXPECT_EQ(given.exitCode, 0) << said(given);
    const Outcome bad = run({"put", "--endpoint=ftp://127.0.0.1", local, "s3://files/e.txt"});
    EXPECT_EQ(bad.exitCode, 1) << said(bad);
    const Outcome notS3 = run({"put", "--region", "eu-west-1", local, "http://127.0.0.1/e.txt"});
    EXPECT_EQ(notS3.exitCode, 2) << said(notS3);
}

} // namespace
