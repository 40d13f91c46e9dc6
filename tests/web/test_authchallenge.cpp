// The challenges of WWW-Authenticate headers: the grammar's corners, and the choice of the one to
// answer.
#include "web/authchallenge.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A challenge as "Scheme name=value name=value" (or "Scheme token68"), for comparing.
QString describe(const AuthChallenge &challenge)
{
    QStringList words{QString::fromLatin1(challenge.scheme)};
    if (!challenge.token68.isEmpty())
        words << QString::fromLatin1(challenge.token68);
    // Values are written without their quotes, so a realm with blanks runs into the next word:
    // realm="Digest area" gives "realm=Digest area". The order of the parameters is kept and
    // compared too.
    for (const auto &[name, value] : challenge.params)
        words << QString::fromLatin1(name + '=' + value);
    return words.join(QLatin1Char(' '));
}

QStringList describeAll(const QList<QByteArray> &headers)
{
    // The challenges of all headers go into one flat list, in the order parse returns them, so a
    // test cannot tell which header one came from.
    QStringList all;
    for (const AuthChallenge &challenge : AuthChallenge::parse(headers))
        all << describe(challenge);
    return all;
}

} // namespace

// A comma separates both challenges and the parameters of one challenge, so parse must tell from
// what follows it whether a new scheme begins. Parameter names come back in lower case, while the
// scheme keeps the case it was sent in, as "DIGEST" shows. The "==" that ends a token68 must not
// be read as a name with a value.
TEST(AuthChallenge, ParsesTheGrammarOfOneOrSeveralHeaders)
{
    struct Case
    {
        const char *what;
        QList<QByteArray> headers;
        QStringList challenges;
    } cases[] = {
        {"nginx's Basic", {R"(Basic realm="Upload area")"}, {"Basic realm=Upload area"}},
        {"Apache's Digest",
         {R"(Digest realm="Digest area", nonce="nJ1J+/j+BQA=3ec2a1d", algorithm=MD5, qop="auth")"},
         {"Digest realm=Digest area nonce=nJ1J+/j+BQA=3ec2a1d algorithm=MD5 qop=auth"}},
        {"two in one header",
         {R"(Basic realm="a", Digest realm="b", nonce="n", qop="auth,auth-int")"},
         {"Basic realm=a", "Digest realm=b nonce=n qop=auth,auth-int"}},
        {"two headers",
         {R"(Digest realm="x", nonce="1")", R"(Basic realm="y")"},
         {"Digest realm=x nonce=1", "Basic realm=y"}},
        {"escapes and commas inside quotes",
         {R"(Digest realm="say \"hi\", \\ there", nonce="a,b")"},
         {R"(Digest realm=say "hi", \ there nonce=a,b)"}},
        {"names in any case, blanks around '='",
         {"DIGEST Realm = \"r\" ,NONCE=abc"},
         {"DIGEST realm=r nonce=abc"}},
        {"empty list elements",
         {R"(, Basic realm="a",, , Digest nonce="n",)"},
         {"Basic realm=a", "Digest nonce=n"}},
        {"a token68 beside parameters",
         {R"(Negotiate abc+/de==, Basic realm="r")"},
         {"Negotiate abc+/de==", "Basic realm=r"}},
        {"a scheme alone",
         {"Basic", "Bearer, Basic realm=\"r\""},
         {"Basic", "Bearer", "Basic realm=r"}},
        {"a folded header", {"Digest realm=\"r\",\r\n\tnonce=\"n\""}, {"Digest realm=r nonce=n"}},
        {"an unclosed quote ends with the text", {R"(Basic realm="open)"}, {"Basic realm=open"}},
        {"garbage up to the next comma is skipped",
         {R"(Basic realm="r" junk "x", Digest nonce=n)"},
         {"Basic realm=r", "Digest nonce=n"}},
        {"nothing", {"", " , "}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describeAll(c.headers), c.challenges);
    }
}

// Challenges that cannot be answered drop out before the ranking: an algorithm not supported, a
// qop of auth-int alone, or a Digest without a nonce. That is why Basic wins over a SHA-512-256
// Digest. Among the rest the rank decides, and the first of equals is kept. The algorithm is
// matched in any case, since "md5-sess" still beats Basic.
TEST(AuthChallenge, PrefersSha256DigestThenMd5DigestThenBasic)
{
    struct Case
    {
        const char *what;
        QList<QByteArray> headers;
        const char *chosen; // realm of the chosen one; nullptr for none
    } cases[] = {
        {"SHA-256 after MD5 and Basic",
         {R"(Basic realm="basic", Digest realm="md5", nonce="n", algorithm=MD5)",
          R"(Digest realm="sha", nonce="n", algorithm=SHA-256)"},
         "sha"},
        {"SHA-256-sess counts as SHA-256; the first of equals",
         {R"(Digest realm="first", nonce="n", algorithm=SHA-256-sess)",
          R"(Digest realm="second", nonce="n", algorithm=SHA-256)"},
         "first"},
        {"MD5 (also without algorithm) over Basic",
         {R"(Basic realm="basic", Digest realm="md5", nonce="n")"},
         "md5"},
        {"MD5-sess over Basic",
         {R"(Basic realm="b", Digest realm="s", nonce="n", algorithm=md5-sess)"},
         "s"},
        {"an algorithm we lack is passed over",
         {R"(Digest realm="x", nonce="n", algorithm=SHA-512-256, Basic realm="basic")"},
         "basic"},
        {"auth-int alone cannot be answered",
         {R"(Digest realm="int", nonce="n", qop="auth-int", Basic realm="basic")"},
         "basic"},
        {"a Digest without a nonce cannot be answered", {R"(Digest realm="x")"}, nullptr},
        {"unknown schemes only", {"Negotiate abc, Bearer realm=\"api\""}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<AuthChallenge> chosen =
            AuthChallenge::strongest(AuthChallenge::parse(c.headers));
        // A mismatch here ends the whole test, so the rows after it do not run. Past this line a
        // chosen challenge implies that c.chosen is not null, which the comparison of realms
        // relies on.
        ASSERT_EQ(chosen.has_value(), c.chosen != nullptr);
        if (chosen) {
            // The realm is enough to identify the choice because no row uses the same realm twice.
            EXPECT_EQ(chosen->realm(), QByteArray(c.chosen));
        }
    }
}
