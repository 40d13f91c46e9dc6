// S3Exchange against a scripted store on 127.0.0.1: a SlowDown answer sent again after a pause,
// the store's error read after its status, the answers that stop a run, a chunked body.
#include "publish/s3exchange.h"

#include "answeringserver.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The length is taken from the body, so the framing holds for whatever a test passes. `extra` goes
// in directly before the blank line that ends the headers, so each header in it must bring its own
// line end.
QByteArray answer(int status, const QByteArray &reason, const QByteArray &body,
                  const QByteArray &extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extra + "\r\n" + body;
}

QByteArray error(const QByteArray &code)
{
    return "<?xml version=\"1.0\"?><Error><Code>" + code + "</Code><Message></Message></Error>";
}

// What one call of exchange() saw: the final reply, how many requests reached the store, and how
// often a pause was announced.
struct Exchanged
{
    S3Reply reply;
    int requests = 0;
    int slowDowns = 0;
};

// Request number n gets answer number n, and the last answer is repeated for any request beyond
// the list: with three answers a fourth request would get the third again. The list must hold at
// least one answer.
Exchanged exchange(const QList<QByteArray> &answers)
{
    int next = 0;
    AnsweringServer store([&](const QByteArray &) {
        return answers[std::min<int>(next++, int(answers.size()) - 1)];
    });
    const QByteArray origin = store.url("");
    S3Target target{S3Bucket(*S3Endpoint::parse(QString::fromLatin1(origin), "us-east-1"), "site"),
                    {},
                    SigV4Signer(S3Credentials("AKEXAMPLE", "secret/with+signs"), "us-east-1")};
    S3Exchange call({}, 10000, target);
    Exchanged done;
    bool ended = false;
    QObject::connect(&call, &S3Exchange::replied, [&](const S3Reply &reply) {
        done.reply = reply;
        ended = true;
    });
    QObject::connect(&call, &S3Exchange::slowedDown, [&](int) { ++done.slowDowns; });
    call.send(target.bucket.headObject("index.html"));
    // Waiting runs the event loop, which the exchange needs to make progress. EXPECT is used since
    // ASSERT cannot return from a function that has a value to give.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
    done.requests = int(store.requests.size());
    return done;
}

TEST(S3Exchange, ASlowDownIsSentAgainAfterAPause)
{
    // The second 503 has no error body, so a bare status must lead to another try as well. Three
    // requests and two announced pauses mean that the success was not followed by more.
    const Exchanged done = exchange({answer(503, "Slow Down", error("SlowDown")),
                                     answer(503, "Service Unavailable", {}),
                                     answer(200, "OK", {}, "ETag: \"abc\"\r\n")});
    EXPECT_TRUE(done.reply.success()) << done.reply.text().toStdString();
    EXPECT_EQ(done.requests, 3);
    EXPECT_EQ(done.slowDowns, 2);
    EXPECT_EQ(done.reply.answer.validators.etag, "\"abc\"");
}

TEST(S3Exchange, TheStoresCodeFollowsTheStatusAndSaysWhetherTheRunStops)
{
    // The clock row dates the store's answer 3600 seconds before the local time, so that the local
    // clock appears an hour ahead.
    const struct
    {
        const char *name;
        QByteArray answer;
        const char *text;
        bool stops;
    } cases[] = {
        {"a missing object", answer(404, "Not Found", error("NoSuchKey")),
         "404 Not Found: NoSuchKey: ", false},
        {"a wrong secret", answer(403, "Forbidden", error("SignatureDoesNotMatch")),
         "403 Forbidden: SignatureDoesNotMatch: ", true},
        {"a clock an hour ahead",
         answer(403, "Forbidden", error("RequestTimeTooSkewed"),
                "Date: " +
                    QDateTime::currentDateTimeUtc()
                        .addSecs(-3600)
                        .toString(Qt::RFC2822Date)
                        .toLatin1() +
                    "\r\n"),
         "403 Forbidden: RequestTimeTooSkewed: ", true},
        {"a proxy's page", answer(502, "Bad Gateway", "<html>down</html>"), "502 Bad Gateway",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Exchanged done = exchange({c.answer});
        // One request each: none of these answers is tried again, not even the 502.
        EXPECT_EQ(done.requests, 1);
        EXPECT_TRUE(done.reply.text().startsWith(QLatin1String(c.text)))
            << done.reply.text().toStdString();
        EXPECT_EQ(done.reply.stopsRun(), c.stops);
        EXPECT_FALSE(done.reply.text().contains(QLatin1String("secret/with+signs")));
    }
}

TEST(S3Exchange, AChunkedBodyComesWithoutItsFraming)
{
    // The chunks hold 5 bytes, "<List", and 3 bytes, "/>" with a newline; the chunk of size 0 ends
    // the body. Joined they are the 8 bytes expected.
    const QByteArray chunked =
        "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\n<List\r\n3\r\n/>\n\r\n0\r\n\r\n";
    EXPECT_EQ(exchange({chunked}).reply.answer.body, "<List/>\n");
    // The connection closes after the first chunk's data, before the closing chunk of size 0, so
    // the body is incomplete and the reply must not pass as a success despite its status 200.
    const QByteArray cut =
        "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\n<List";
    EXPECT_FALSE(exchange({cut}).reply.success());
}

} // namespace
