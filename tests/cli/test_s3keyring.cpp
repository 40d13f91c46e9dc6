// The S3 secret of the settings' access key id taken from the desktop's keyring (a GNOME Keyring
// of the test's own) by "sitelark put" against Ceph's RADOS Gateway: used before the
// environment's keys, the others used when the keyring has none, and never shown.
#include "keyringsession.h"
#include "rgwsuite.h"
#include "sitelarkprogram.h"

#include "publishing/s3access.h"
#include "credentials/keyringstore.h"

#include <gtest/gtest.h>

namespace {

class S3Keyring : public RgwSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inPrivateKeyringSession()) << "run under tests/support/keyringsession.sh";
        RgwSuite::SetUp();
        ASSERT_TRUE(m_program.ok());
        m_program.writeSettings("[S3]\nEndpoint1=" + peer->endpoint().toUtf8() +
                                "\nAccessKey1=" + peer->accessKey() + "\n");
    }
    void keep(const QByteArray &secret)
    {
        const CredentialKey key =
            S3Access::keyringKey(*S3Endpoint::parse(peer->endpoint(), "us-east-1"));
        const KeyringOutcome stored = waitForKeyring(
            m_keyring,
            m_keyring.storePassword(key, QString::fromLatin1(peer->accessKey()), secret));
        ASSERT_TRUE(stored.done) << stored.reason.toStdString();
    }
    SitelarkProgram::Outcome put(const QString &key, const QProcessEnvironment &environment = {})
    {
        const SitelarkProgram::Outcome outcome = m_program.run(
            {"put", m_files.write("page.html", "<p>kept</p>"), "s3://" + key}, environment);
        EXPECT_FALSE(outcome.err.contains(peer->secretKey()) ||
                     outcome.out.contains(peer->secretKey()));
        return outcome;
    }

    SitelarkProgram m_program{QStringLiteral(SITELARK_PROGRAM)};
    KeyringStore m_keyring;
    TempDir m_files;
};

TEST_F(S3Keyring, TheKeyringsSecretComesFirstAndTheOthersAfterIt)
{
    QProcessEnvironment wrongEnvironment;
    wrongEnvironment.insert("AWS_ACCESS_KEY_ID", QString::fromLatin1(peer->accessKey()));
    wrongEnvironment.insert("AWS_SECRET_ACCESS_KEY",
                            "not" + QString::fromLatin1(peer->secretKey()));
    // Nothing kept yet: the environment's keys are used, and the line says the keyring had none.
    const SitelarkProgram::Outcome none = put("missing/x.html", wrongEnvironment);
    EXPECT_EQ(none.exitCode, 1) << none.err.constData();
    EXPECT_TRUE(none.err.contains("the keyring holds no secret for it")) << none.err.constData();
    EXPECT_TRUE(none.err.contains("SignatureDoesNotMatch")) << none.err.constData();

    keep(peer->secretKey());
    const SitelarkProgram::Outcome kept = put("nobucket/x.html", wrongEnvironment);
    EXPECT_TRUE(kept.err.contains("NoSuchBucket"))
        << "signed with the keyring's secret: " << kept.err.constData();

    keep("not the secret");
    const SitelarkProgram::Outcome wrong = put("nobucket/x.html");
    EXPECT_TRUE(wrong.err.contains("SignatureDoesNotMatch")) << wrong.err.constData();
}

} // namespace
