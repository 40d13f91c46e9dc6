// Digest answers against real servers: lighttpd (SHA-256 with its plain user file, MD5 with an
// htdigest file, both offered at once) and Apache's mod_auth_digest (MD5), for PUT and GET; a
// wrong password refused; Apache's expired nonce answered with stale=true and retried.
#include "web/digestauth.h"

#include "httpclient.h"
#include "peers.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

QList<QByteArray> challengesOf(const HttpAnswer &answer)
{
    QList<QByteArray> values;
    for (const auto &[name, value] : answer.headers)
        if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) == 0)
            values << value;
    return values;
}

class DigestPeers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        lighttpd = new DavPeer(DavPeer::Kind::Lighttpd);
        apache = new DavPeer(DavPeer::Kind::Apache);
    }
    static void TearDownTestSuite()
    {
        delete lighttpd;
        delete apache;
    }
    void SetUp() override
    {
        ASSERT_TRUE(lighttpd->ok()) << lighttpd->error().toStdString();
        ASSERT_TRUE(apache->ok()) << apache->error().toStdString();
    }

    // A request without credentials, which must be refused with a Digest challenge that the
    // unit takes; then the same request with its answer.
    static HttpAnswer answered(const DavPeer &peer, DigestAuth &digest, const QByteArray &method,
                               const QByteArray &target, const QByteArray &password,
                               const QByteArray &body = {})
    {
        const HttpAnswer refused = httpRequest(peer.port(), method, target, body);
        EXPECT_EQ(refused.status, 401);
        const std::optional<AuthChallenge> challenge =
            AuthChallenge::strongest(AuthChallenge::parse(challengesOf(refused)));
        EXPECT_TRUE(challenge && digest.setChallenge(*challenge));
        return again(peer, digest, method, target, password, body);
    }
    // The request with the answer to the challenge the unit holds.
    static HttpAnswer again(const DavPeer &peer, DigestAuth &digest, const QByteArray &method,
                            const QByteArray &target, const QByteArray &password,
                            const QByteArray &body = {})
    {
        lastAuthorization = digest.authorization(method, target, "alice", password);
        return httpRequest(peer.port(), method, target, body,
                           Headers{{"Authorization", lastAuthorization}});
    }

    static inline DavPeer *lighttpd = nullptr, *apache = nullptr;
    static inline QByteArray lastAuthorization;
};

} // namespace

TEST_F(DigestPeers, PutAndGetWithEachAlgorithmAndAWrongPasswordRefused)
{
    struct Case
    {
        DavPeer *peer;
        const char *area;
        QByteArray algorithm; // the one answered
    } cases[] = {
        {lighttpd, "/digest/", "SHA-256"},
        {lighttpd, "/digest-md5/", "MD5"},
        {lighttpd, "/digest-any/", "SHA-256"}, // MD5 offered beside it
        {apache, "/digest/", "MD5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DavPeer::name(c.peer->kind()).toStdString() + ' ' + c.area);
        const QByteArray target = QByteArray(c.area) + "page.html";
        const QByteArray page = "<p>published with Digest</p>\n";
        DigestAuth digest;
        const HttpAnswer put = answered(*c.peer, digest, "PUT", target, "s3cret", page);
        EXPECT_TRUE(put.status == 201 || put.status == 204) << put.status;
        EXPECT_EQ(AuthChallenge::parse({lastAuthorization}).value(0).param("algorithm"),
                  c.algorithm);
        EXPECT_EQ(digest.realm(), DavPeer::DigestRealm);

        // The same nonce again, counted on: no new challenge needed.
        const HttpAnswer get = again(*c.peer, digest, "GET", target, "s3cret");
        EXPECT_EQ(get.status, 200);
        EXPECT_EQ(get.body, page);
        EXPECT_TRUE(lastAuthorization.contains("nc=00000002"));

        DigestAuth wrong;
        EXPECT_EQ(answered(*c.peer, wrong, "GET", target, "not-the-password").status, 401);
        EXPECT_EQ(answered(*c.peer, wrong, "PUT", target, "not-the-password", page).status, 401);
    }
}

// The nonce of "/digest-stale/" lasts a second: an answer with an older one is refused with
// stale=true, and the same credentials with the new nonce are taken.
TEST_F(DigestPeers, AnExpiredNonceIsRefusedAsStaleAndTheNewOneTaken)
{
    const QByteArray target = "/digest-stale/page.html";
    DigestAuth digest;
    ASSERT_EQ(answered(*apache, digest, "PUT", target, "s3cret", "x").status, 201);
    ASSERT_FALSE(digest.stale());

    HttpAnswer refused;
    QElapsedTimer clock;
    clock.start();
    do {
        QThread::msleep(250);
        refused = again(*apache, digest, "GET", target, "s3cret");
    } while (refused.status == 200 && clock.elapsed() < 10000);
    ASSERT_EQ(refused.status, 401);
    const std::optional<AuthChallenge> challenge =
        AuthChallenge::strongest(AuthChallenge::parse(challengesOf(refused)));
    ASSERT_TRUE(challenge && digest.setChallenge(*challenge));
    EXPECT_TRUE(digest.stale());

    // A slow machine may let the new nonce expire too; it is then stale again, never a refusal
    // of the password.
    HttpAnswer retried;
    for (int attempt = 0; attempt < 5; ++attempt) {
        retried = again(*apache, digest, "GET", target, "s3cret");
        if (retried.status != 401)
            break;
        ASSERT_TRUE(digest.setChallenge(
            *AuthChallenge::strongest(AuthChallenge::parse(challengesOf(retried)))));
        ASSERT_TRUE(digest.stale());
    }
    EXPECT_EQ(retried.status, 200);
    EXPECT_EQ(retried.body, "x");
}
