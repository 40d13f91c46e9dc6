// A run's credentials: one question per realm for every page, three tries, and credentials sent
// only where the server asked for them.
#include "publish/realmcredentials.h"

#include <gtest/gtest.h>

namespace {

using Refusal = RealmCredentials::Refusal;

const Credentials Alice{"alice", "s3cret"};
const QByteArray AliceBasic = "Basic YWxpY2U6czNjcmV0";

} // namespace

// Four pages refused at once: one question, then every page again with its answer; pages asked
// later in the same folder carry it unasked.
TEST(RealmCredentials, OneQuestionServesEveryPageOfTheRealm)
{
    RealmCredentials credentials;
    int resumed = 0;
    const auto resume = [&resumed] {
        ++resumed;
    };
    EXPECT_EQ(credentials.use("/private/a.html").generation, 0);
    EXPECT_EQ(credentials.refused("/private/a.html", "Upload area", 0, resume), Refusal::Ask);
    EXPECT_EQ(credentials.attempt("Upload area"), 1);
    for (const char *page : {"/private/b.html", "/private/c.html", "/private/sub/d.html"})
        EXPECT_EQ(credentials.refused(page, "Upload area", 0, resume), Refusal::Wait);
    credentials.answered("Upload area", Alice);
    EXPECT_EQ(resumed, 4);
    const RealmCredentials::Use use = credentials.use("/private/e.html");
    EXPECT_EQ(use.authorization, AliceBasic);
    EXPECT_GT(use.generation, 0);
    EXPECT_EQ(credentials.use("/private/sub/f.html").authorization, AliceBasic);
    // A page refused before the answer came, answered late: sent again at once.
    EXPECT_EQ(credentials.refused("/private/g.html", "Upload area", 0, resume), Refusal::Retry);
}

// Nothing is sent where nobody asked: not beside the refused folder, not above it, not to a
// folder that shares its name's start.
TEST(RealmCredentials, CredentialsStayInTheirProtectionSpace)
{
    RealmCredentials credentials;
    credentials.refused("/site/private/a.html", "Upload area", 0, [] {});
    credentials.answered("Upload area", Alice);
    for (const char *path :
         {"/site/index.html", "/site/privateer/a.html", "/other/private/a.html", "/site/private"})
        EXPECT_TRUE(credentials.use(path).authorization.isEmpty()) << path;
    EXPECT_EQ(credentials.use("/site/private/deeper/x.html").authorization, AliceBasic);
}

// Credentials refused are asked again, at most three times; then every page of the realm fails,
// and so does a realm whose question was answered with no credentials.
TEST(RealmCredentials, ThreeTriesThenTheRealmIsGivenUp)
{
    RealmCredentials credentials;
    int sent = 0;
    for (int attempt = 1; attempt <= RealmCredentials::MaxTries; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(credentials.refused("/p/a.html", "R", sent, [] {}), Refusal::Ask);
        EXPECT_EQ(credentials.attempt("R"), attempt);
        credentials.answered("R", Credentials{"alice", "wrong" + QString::number(attempt)});
        sent = credentials.use("/p/a.html").generation;
    }
    EXPECT_EQ(credentials.refused("/p/a.html", "R", sent, [] {}), Refusal::GiveUp);
    EXPECT_TRUE(credentials.givenUp("R"));
    EXPECT_EQ(credentials.failure("R"), "401 Unauthorized after 3 tries");
    EXPECT_EQ(credentials.refused("/p/b.html", "R", 0, [] {}), Refusal::GiveUp);

    bool resumed = false;
    ASSERT_EQ(credentials.refused("/q/a.html", "Other", 0, [&resumed] { resumed = true; }),
              Refusal::Ask);
    credentials.answered("Other", std::nullopt);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(credentials.givenUp("Other"));
    EXPECT_EQ(credentials.failure("Other"), "401 Unauthorized: no credentials were given");

    // Credentials refused, then none given when asked again (~/.netrc's wrong password and no
    // terminal to ask on): the refusal is what the user must hear of.
    ASSERT_EQ(credentials.refused("/n/a.html", "Netrc", 0, [] {}), Refusal::Ask);
    credentials.answered("Netrc", Alice);
    ASSERT_EQ(
        credentials.refused("/n/a.html", "Netrc", credentials.use("/n/a.html").generation, [] {}),
        Refusal::Ask);
    credentials.answered("Netrc", std::nullopt);
    EXPECT_EQ(credentials.failure("Netrc"),
              "401 Unauthorized: the server refused this user name or password");
}

// Two realms of one server keep their own credentials and questions; an answer after Abort
// resumes nothing.
TEST(RealmCredentials, RealmsApartAndWaitsDropped)
{
    RealmCredentials credentials;
    int resumed = 0;
    ASSERT_EQ(credentials.refused("/a/x.html", "A", 0, [&] { ++resumed; }), Refusal::Ask);
    ASSERT_EQ(credentials.refused("/b/x.html", "B", 0, [&] { ++resumed; }), Refusal::Ask);
    credentials.answered("A", Alice);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(credentials.use("/a/y.html").authorization, AliceBasic);
    EXPECT_TRUE(credentials.use("/b/y.html").authorization.isEmpty());
    credentials.dropWaiting();
    credentials.answered("B", Alice);
    EXPECT_EQ(resumed, 1);
}

// A realm that asked for Digest is answered with Digest for each request's method and target,
// one nonce count for all of them; a stale nonce of the credentials in use renews it without a
// try, a stale answer to older ones does not, and a Digest challenge it cannot answer gets Basic.
TEST(RealmCredentials, DigestRealmsAnswerEachRequestAndRenewAStaleNonce)
{
    const auto digest = [](const QByteArray &params) {
        return AuthChallenge::strongest(AuthChallenge::parse({"Digest realm=\"D\", " + params}));
    };
    RealmCredentials credentials;
    EXPECT_FALSE(credentials.challenged("D", digest("nonce=\"n1\", qop=\"auth\""), 0));
    ASSERT_EQ(credentials.refused("/d/a.html", "D", 0, [] {}), Refusal::Ask);
    credentials.answered("D", Alice);
    const RealmCredentials::Use use = credentials.use("/d/a.html");
    EXPECT_TRUE(use.authorization.isEmpty());
    ASSERT_TRUE(use.authorizer);
    const QByteArray first = use.authorizer("MKCOL", "/d/sub");
    EXPECT_TRUE(first.startsWith("Digest username=\"alice\", realm=\"D\", uri=\"/d/sub\""))
        << first.toStdString();
    EXPECT_TRUE(first.contains("nonce=\"n1\", nc=00000001")) << first.toStdString();
    EXPECT_TRUE(
        credentials.use("/d/b.html").authorizer("PUT", "/d/b.html").contains("nc=00000002"));

    EXPECT_FALSE(credentials.challenged("D", digest("nonce=\"n2\", stale=true"), 0));
    EXPECT_TRUE(credentials.challenged("D", digest("nonce=\"n2\", stale=true"), use.generation));
    EXPECT_EQ(credentials.use("/d/a.html").generation, use.generation);
    EXPECT_TRUE(use.authorizer("PUT", "/d/a.html").contains("nonce=\"n2\""));

    EXPECT_FALSE(
        credentials.challenged("D", digest("nonce=\"n3\", algorithm=SHA-512"), use.generation));
    ASSERT_EQ(credentials.refused("/d/a.html", "D", use.generation, [] {}), Refusal::Ask);
    credentials.answered("D", Alice);
    EXPECT_EQ(credentials.use("/d/a.html").authorization, AliceBasic);
    EXPECT_FALSE(credentials.use("/d/a.html").authorizer);
}
