// Digest answers: RFC 7616's own examples byte for byte, the -sess forms, the nonce count, the
// user name's forms and the challenges that cannot be answered.
#include "web/digestauth.h"

#include <gtest/gtest.h>

namespace {

// The example of RFC 7616 section 3.9.1.
const QByteArray Nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
const QByteArray ClientNonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
const QByteArray Opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";

AuthChallenge challenge(const QByteArray &header)
{
    return AuthChallenge::parse({header}).value(0);
}

AuthChallenge exampleChallenge(const QByteArray &algorithm, const QByteArray &extra = {})
{
    return challenge("Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=" +
                     algorithm + ", nonce=\"" + Nonce + "\", opaque=\"" + Opaque + "\"" + extra);
}

DigestAuth fixedDigest(const AuthChallenge &from)
{
    DigestAuth digest;
    digest.setClientNonceSource([] { return ClientNonce; });
    EXPECT_TRUE(digest.setChallenge(from));
    return digest;
}

// The value of one parameter of an Authorization value (quotes removed).
QByteArray field(const QByteArray &authorization, const QByteArray &name)
{
    return AuthChallenge::parse({authorization}).value(0).param(name);
}

} // namespace

TEST(DigestAuth, AnswersTheRfcExamplesByteForByte)
{
    const auto expected = [](const QByteArray &algorithm, const QByteArray &response) {
        return "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
               "uri=\"/dir/index.html\", algorithm=" +
               algorithm + ", nonce=\"" + Nonce + "\", nc=00000001, cnonce=\"" + ClientNonce +
               "\", qop=auth, response=\"" + response + "\", opaque=\"" + Opaque + "\"";
    };
    for (const auto &[algorithm, response] :
         {std::pair<QByteArray, QByteArray>{"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
          {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}}) {
        SCOPED_TRACE(algorithm.constData());
        DigestAuth digest = fixedDigest(exampleChallenge(algorithm));
        EXPECT_EQ(digest.authorization("GET", "/dir/index.html", "Mufasa", "Circle of Life"),
                  expected(algorithm, response));
    }
}

// Values from an independent implementation (Python's hashlib) of the same formulas.
TEST(DigestAuth, SessionFormsHashTheNonceAndClientNonceIntoTheKey)
{
    for (const auto &[algorithm, response] :
         {std::pair<QByteArray, QByteArray>{"MD5-sess", "8d4ccb9536e26be9eb807ef4c32f67a0"},
          {"SHA-256-sess", "283be64c12fa04cf3a0180a7389909dab7c22e131315f2a53523493b5bf70e60"}}) {
        SCOPED_TRACE(algorithm.constData());
        DigestAuth digest = fixedDigest(exampleChallenge(algorithm));
        digest.authorization("GET", "/dir/index.html", "Mufasa", "Circle of Life");
        const QByteArray second =
            digest.authorization("PUT", "/dir/index.html", "Mufasa", "Circle of Life");
        EXPECT_EQ(field(second, "response"), response);
        EXPECT_EQ(field(second, "algorithm"), algorithm);
    }
}

TEST(DigestAuth, CountsEachUseOfANonceAndStartsAgainForANewOne)
{
    DigestAuth digest;
    ASSERT_TRUE(digest.setChallenge(exampleChallenge("MD5")));
    QList<QByteArray> counts, clientNonces;
    for (int i = 0; i < 3; ++i) {
        const QByteArray value = digest.authorization("GET", "/", "u", "p");
        counts << field(value, "nc");
        clientNonces << field(value, "cnonce");
    }
    EXPECT_EQ(counts, (QList<QByteArray>{"00000001", "00000002", "00000003"}));
    // Fresh client nonces: 16 random bytes each.
    EXPECT_NE(clientNonces[0], clientNonces[1]);
    EXPECT_NE(clientNonces[1], clientNonces[2]);
    EXPECT_EQ(QByteArray::fromBase64(clientNonces[0]).size(), 16);

    ASSERT_TRUE(digest.setChallenge(exampleChallenge("MD5")));
    EXPECT_EQ(field(digest.authorization("GET", "/", "u", "p"), "nc"), "00000004");
    ASSERT_TRUE(digest.setChallenge(challenge(R"(Digest realm="r", nonce="new", qop="auth")")));
    EXPECT_EQ(field(digest.authorization("GET", "/", "u", "p"), "nc"), "00000001");
}

TEST(DigestAuth, RecognisesAStaleNonce)
{
    DigestAuth digest;
    ASSERT_TRUE(digest.setChallenge(exampleChallenge("MD5")));
    EXPECT_FALSE(digest.stale());
    ASSERT_TRUE(digest.setChallenge(exampleChallenge("MD5", ", stale=TRUE")));
    EXPECT_TRUE(digest.stale());
    ASSERT_TRUE(digest.setChallenge(exampleChallenge("MD5", ", stale=false")));
    EXPECT_FALSE(digest.stale());
}

TEST(DigestAuth, SendsTheUserNameInTheFormTheServerCanRead)
{
    struct Case
    {
        const char *what;
        QByteArray extra, user;
        QByteArray name, value; // the parameter that carries the user name
    } cases[] = {
        {"plain", "", "Mufasa", "username", "Mufasa"},
        {"quotes escaped", "", R"(a "b" \c)", "username", R"(a "b" \c)"},
        {"hashed when the server asks", ", userhash=true", "Mufasa", "username",
         "4238f3a16167373febb9bc4d43db9cc4"},
        {"beyond ASCII: the extended notation", "", "J\xc3\xa4s\xc3\xb8n Doe", "username*",
         "UTF-8''J%C3%A4s%C3%B8n%20Doe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DigestAuth digest = fixedDigest(exampleChallenge("MD5", c.extra));
        const QByteArray value = digest.authorization("GET", "/", c.user, "pw");
        EXPECT_EQ(field(value, c.name), c.value);
        EXPECT_EQ(value.contains("userhash=true"), !c.extra.isEmpty());
    }
    DigestAuth digest = fixedDigest(exampleChallenge("SHA-256", ", userhash=true"));
    EXPECT_EQ(field(digest.authorization("GET", "/", "Mufasa", "pw"), "username"),
              "a947aad205e80e429958a387394944c6b496301e79f89d35a4cc23b6ee12b5b6");
}

TEST(DigestAuth, AnswersAChallengeWithoutQopTheOlderWay)
{
    DigestAuth digest =
        fixedDigest(challenge("Digest realm=\"http-auth@example.org\", nonce=\"" + Nonce + "\""));
    const QByteArray value =
        digest.authorization("GET", "/dir/index.html", "Mufasa", "Circle of Life");
    EXPECT_EQ(field(value, "response"), "7b2cc3b30e75b4777ea31027084363fd");
    for (const char *absent : {"qop", "nc", "cnonce", "opaque"})
        EXPECT_FALSE(AuthChallenge::parse({value}).value(0).hasParam(absent)) << absent;
}

TEST(DigestAuth, RefusesWhatItCannotAnswerAndKeepsTheChallengeItHad)
{
    DigestAuth digest = fixedDigest(exampleChallenge("MD5"));
    for (const QByteArray &header :
         {QByteArray(R"(Basic realm="r")"),
          QByteArray(R"(Digest realm="r", qop="auth-int", nonce="x")"),
          QByteArray(R"(Digest realm="r", algorithm=SHA-512-256, nonce="x")"),
          QByteArray(R"(Digest realm="r")")}) {
        SCOPED_TRACE(header.constData());
        EXPECT_FALSE(digest.setChallenge(challenge(header)));
    }
    EXPECT_EQ(digest.realm(), "http-auth@example.org");
    EXPECT_EQ(field(digest.authorization("GET", "/", "u", "p"), "nonce"), Nonce);
}
