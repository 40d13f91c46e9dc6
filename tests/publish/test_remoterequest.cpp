// A run's request against a scripted server: every way it can end, told as one answer.
#include "publish/remoterequest.h"

#include "loopback.h"
#include "peers.h"
#include "scriptedserver.h"

#include <QBuffer>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Each test runs with a resolver set for it alone, and run() turns the answered signal into a
// return value while checking that it comes no more than once.
class RemoteRequestTest : public ::testing::Test
{
protected:
    void SetUp() override { TStarSock::setResolver(LocalOnlyResolver); }
    // The resolver is set through a static call and would otherwise stay in force for tests that
    // run later in the same process.
    void TearDown() override { TStarSock::setResolver({}); }

    // Starts `call` and waits for its one answer.
    std::optional<RemoteAnswer> run(RemoteRequest &request, RemoteCall call, int timeoutMs = 10000)
    {
        // It stays empty when no answer comes in time, which is why callers assert on the result
        // before reading it.
        std::optional<RemoteAnswer> answer;
        int answers = 0;
        // Connecting comes before start(), so even an answer given during that call would be
        // caught.
        const auto connection =
            QObject::connect(&request, &RemoteRequest::answered, [&](const RemoteAnswer &a) {
                answer = a;
                ++answers;
            });
        request.start(std::move(call));
        // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in
        // a function that returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, timeoutMs));
        QTest::qWait(50); // a second answer would come now
        // The lambda refers to locals of this function, while the request lives on and may be
        // started again by the caller.
        QObject::disconnect(connection);
        EXPECT_LE(answers, 1);
        return answer;
    }
    static RemoteCall call(const QByteArray &method, const QByteArray &url, bool hash = false)
    {
        RemoteCall c;
        c.method = method;
        c.url = url;
        c.hashBody = hash;
        return c;
    }
};

ScriptedServer::Script answering(const QByteArray &response)
{
    // The response is captured by value because the script runs after this function has returned.
    // It reads up to the blank line that ends the request's headers before it answers.
    return [response](ScriptedConnection &c) {
        c.readUntil("\r\n\r\n");
        c.send(response);
    };
}

} // namespace

TEST_F(RemoteRequestTest, AnswersAndFailuresAsTheRunReadsThem)
{
    // A "%1" in the text stands for the server's port, which is known only once the case's server
    // exists. The last case promises 100 bytes and delivers 4: the answer counts as failed,
    // although its status stays 200.
    struct Case
    {
        const char *name;
        QByteArray response;
        RemoteAnswer::Kind kind;
        int status;
        QString text;
    } cases[] = {
        {"a refusal with its realm and validators",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Upload area\"\r\n"
         "ETag: \"e1\"\r\nLast-Modified: Fri, 25 Dec 2026 02:02:04 GMT\r\nContent-Length: 3\r\n"
         "\r\nno!",
         RemoteAnswer::Kind::Answered, 401, "401 Unauthorized"},
        {"no reason phrase", "HTTP/1.0 204\r\n\r\n", RemoteAnswer::Kind::Answered, 204, "204"},
        {"no HTTP answer", "220 mail.example ESMTP\r\n\r\n", RemoteAnswer::Kind::Failed, 0,
         "no HTTP answer from 127.0.0.1:%1: 220 mail.example ESMTP"},
        {"a compared body cut short", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nhalf",
         RemoteAnswer::Kind::Failed, 200, "the answer of 127.0.0.1:%1 was cut short"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(answering(c.response));
        RemoteRequest request({}, 10000);
        const auto answer = run(request, call("GET", server.url("/a.html"), true));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, c.kind);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->text().toStdString(),
                  (c.text.contains("%1") ? c.text.arg(server.port()) : c.text).toStdString());
        // Of these cases only the 204 is a success; the 200 whose body was cut short must not pass
        // for one.
        EXPECT_EQ(answer->success(), c.status == 204);
    }
    ScriptedServer server(answering(cases[0].response));
    RemoteRequest request({}, 10000);
    // The same refusal is asked for with HEAD, to check the fields taken from its headers. The
    // length of 3 is the Content-Length value.
    const auto answer = run(request, call("HEAD", server.url("/a.html")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->realm, "Upload area");
    EXPECT_EQ(answer->validators.etag, "\"e1\"");
    EXPECT_EQ(answer->validators.lastModified, "Fri, 25 Dec 2026 02:02:04 GMT");
    EXPECT_EQ(answer->validators.length, 3);
}

TEST_F(RemoteRequestTest, TheBodyComparedIsHashed)
{
    // A body of this size normally arrives in several reads, so the hash has to cover all the
    // pieces and none of the headers.
    const QByteArray body(100000, 'b');
    ScriptedServer server(answering("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + body));
    RemoteRequest request({}, 10000);
    const auto answer = run(request, call("GET", server.url("/a.html"), true));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->success());
    EXPECT_EQ(answer->bodySha256, Sha256().of(body));
}

// The connection itself fails: no server there, or a name that cannot be found.
TEST_F(RemoteRequestTest, UnreachableServersSayWhy)
{
    // Nothing is expected to listen on this port, so connecting to it is refused at once instead
    // of running into the timeout.
    const std::uint16_t port = freeLoopbackPort();
    RemoteRequest request({}, 10000);
    const auto refused =
        run(request, call("HEAD", "http://127.0.0.1:" + QByteArray::number(port) + "/a"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, RemoteAnswer::Kind::Unreachable);
    EXPECT_EQ(refused->text(),
              QStringLiteral("cannot connect to 127.0.0.1:%1: connection refused").arg(port));

    // The same request object is used again after its failure. Names under .invalid are reserved
    // and never resolve.
    const auto unknown = run(request, call("HEAD", "http://no-such-host.invalid/a"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind, RemoteAnswer::Kind::Unreachable);
    EXPECT_EQ(unknown->text(), "the host name no-such-host.invalid cannot be found");

    // The proxy is placed on the port that refuses, and the message must name the proxy's address,
    // not port 9 of the URL.
    ConnectionSettings proxy{true, "127.0.0.1", QByteArray::number(port), {}, {}};
    RemoteRequest proxied(proxy, 10000);
    const auto viaProxy = run(proxied, call("HEAD", "http://127.0.0.1:9/a"));
    ASSERT_TRUE(viaProxy);
    EXPECT_EQ(
        viaProxy->text(),
        QStringLiteral("cannot connect to the proxy 127.0.0.1:%1: connection refused").arg(port));
}

// A server that accepts and then says nothing is left after the silence limit; an abort ends a
// request at once, and the next request gets its own answer.
TEST_F(RemoteRequestTest, SilenceAndAbortEndTheRequest)
{
    // The server stays quiet for 3000 ms, ten times the request's limit of 300 ms, so the limit is
    // what ends the wait. The message gives that limit as 0.3 s.
    ScriptedServer silent([](ScriptedConnection &c) { c.readFor(3000); });
    RemoteRequest request({}, 300);
    const auto timedOut = run(request, call("HEAD", silent.url("/a")));
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->kind, RemoteAnswer::Kind::TimedOut);
    EXPECT_EQ(
        timedOut->text().toStdString(),
        QStringLiteral("no answer from 127.0.0.1:%1 for 0.3 s").arg(silent.port()).toStdString());

    ScriptedServer slow([](ScriptedConnection &c) { c.readFor(2000); });
    ScriptedServer quick(answering("HTTP/1.0 201 Created\r\n\r\n"));
    RemoteRequest other({}, 10000);
    std::vector<RemoteAnswer> answers;
    QObject::connect(&other, &RemoteRequest::answered, [&](const RemoteAnswer &a) {
        answers.push_back(a);
        // The next call is started from inside the signal that reports the abort, so the request
        // must be ready for reuse by then. The size check keeps the second answer from starting a
        // third call.
        if (answers.size() == 1)
            other.start(call("MKCOL", quick.url("/b/")));
    });
    other.start(call("HEAD", slow.url("/a")));
    // The wait lets the first call get under way, so that the abort meets a request in progress.
    QTest::qWait(100);
    other.abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 10000));
    EXPECT_EQ(answers[0].kind, RemoteAnswer::Kind::Aborted);
    EXPECT_EQ(answers[1].kind, RemoteAnswer::Kind::Answered);
    EXPECT_EQ(answers[1].status, 201);
    // A late answer from the aborted call would show up here as a third one.
    QTest::qWait(100);
    EXPECT_EQ(answers.size(), 2u);
}

// A body the run opened goes out as the PUT's body.
TEST_F(RemoteRequestTest, ThePutSendsItsBody)
{
    // The script answers only after the body's last bytes have arrived, so a PUT that left its
    // body out would not get the 201 at this point.
    ScriptedServer server([](ScriptedConnection &c) {
        c.readUntil("body!");
        c.send("HTTP/1.0 201 Created\r\nETag: \"new\"\r\n\r\n");
    });
    auto body = std::make_unique<QBuffer>();
    body->setData("body!");
    // The buffer is opened before it is handed over, and the call owns it from then on. That is
    // also why the call is moved into run().
    body->open(QIODevice::ReadOnly);
    RemoteCall put = call("PUT", server.url("/p.html"));
    put.body = std::move(body);
    put.headers = {{"If-Match", "\"old\""}};
    RemoteRequest request({}, 10000);
    const auto answer = run(request, std::move(put));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->validators.etag, "\"new\"");
    EXPECT_TRUE(server.received().contains("\r\nIf-Match: \"old\"\r\n"));
    // The body follows the blank line directly and ends the data received, so nothing is wrapped
    // around it or sent after it.
    EXPECT_TRUE(server.received().endsWith("\r\n\r\nbody!"));
}
