// The socket base: its failures, and the asynchronous-select notifications on a real loopback
// socket.
#include "platform/core/windowmessage.h"
#include "platform/net/starsock.h"

#include "heldresolver.h"
#include "loopback.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thread>

#include <gtest/gtest.h>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::optional<std::uint32_t> noNames(const std::string &)
{
    return std::nullopt;
}

class StarSockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStarSock::setResolver(noNames);
        TStarSock::setWinsockStarted(true);
    }
    void TearDown() override { TStarSock::setResolver({}); }
};

template <typename Error> QString failureOf(TStarSock &sock)
{
    try {
        sock.Open();
    } catch (const Error &error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

// Opens `sock` to a host name and waits for its connect notification; the lookup's failure, or
// "(found)".
QString lookupOutcome(TStarSock &sock)
{
    auto connected = std::make_shared<bool>(false);
    sock.setConnectHook([connected] { *connected = true; });
    sock.Open();
    if (!QTest::qWaitFor([&] { return *connected; }))
        return QStringLiteral("(no connect notification)");
    return sock.LookupFailed() ? sock.LookupFailure() : QStringLiteral("(found)");
}

// Opens `sock` to the listener and waits for its connect notification.
bool openTo(TStarSock &sock, const LoopbackListener &listener)
{
    auto connected = std::make_shared<bool>(false);
    sock.setConnectHook([connected] { *connected = true; });
    sock.setHost("127.0.0.1");
    sock.setPort(listener.port());
    sock.Open();
    return QTest::qWaitFor([&] { return *connected; });
}

// Puts all of `sent` into the socket at once, before the client handles its first notification
// (the peer's own send buffer holds what the client's does not take yet, and a send never
// waits), then closes the peer's end.
void sendWholeAndClose(int peer, const QByteArray &sent)
{
    const int room = 4 * int(sent.size());
    ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    for (qsizetype at = 0; at < sent.size();) {
        const ssize_t n =
            ::send(peer, sent.constData() + at, std::size_t(sent.size() - at), MSG_DONTWAIT);
        ASSERT_GT(n, 0);
        at += n;
    }
    ::close(peer);
}

} // namespace

TEST_F(StarSockTest, OpenFailures)
{
    LoopbackListener listener;
    TStarSock sock;
    EXPECT_EQ(failureOf<ESockError>(sock), "No address specified");
    sock.setHost("nowhere.test");
    EXPECT_EQ(lookupOutcome(sock), "Can't find host nowhere.test");
    EXPECT_NE(sock.ConnectError(), 0);
    EXPECT_FALSE(sock.Connected());
    sock.setHost("1.2.3.4.5"); // no address: a name, looked up
    EXPECT_EQ(lookupOutcome(sock), "Can't find host 1.2.3.4.5");
    sock.setHost("127.0.0.1");
    sock.setPort(listener.port());
    sock.Open();
    EXPECT_EQ(sock.DottedAddress().toByteArray(), "127.0.0.1");
    EXPECT_EQ(failureOf<ESockError>(sock), "Can't open an open socket");
    sock.Close();
    TStarSock::setWinsockStarted(false);
    EXPECT_EQ(failureOf<ESockError>(sock), "WINSOCK not started");
}

TEST_F(StarSockTest, HostNameLookupThroughTheResolver)
{
    LoopbackListener listener;
    TStarSock::setResolver([](const std::string &host) -> std::optional<std::uint32_t> {
        if (host == "loop.test")
            return htonl(INADDR_LOOPBACK);
        return std::nullopt;
    });
    TStarSock sock;
    int connects = 0, lookups = 0;
    sock.setLookupHook([&] {
        EXPECT_EQ(connects, 0) << "the lookup ends before the connect";
        ++lookups;
    });
    sock.setConnectHook([&] { ++connects; });
    sock.setHost("loop.test");
    sock.setPort(listener.port());
    sock.Open();
    EXPECT_TRUE(sock.BlockingCall());
    EXPECT_THROW(sock.Open(), ESockError); // already opening
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }));
    EXPECT_EQ(lookups, 1);
    EXPECT_FALSE(sock.BlockingCall());
    EXPECT_FALSE(sock.LookupFailed());
    EXPECT_TRUE(sock.Connected());
    EXPECT_EQ(sock.DottedAddress().toByteArray(), "127.0.0.1");
}

// Only four dotted decimals are an address as they stand; any other text, one that begins with a
// digit or is a short or octal address form included, goes to the name lookup.
TEST_F(StarSockTest, WhatIsAnAddressAndWhatIsLookedUp)
{
    LoopbackListener listener;
    std::mutex lock; // the lookups run on worker threads
    std::vector<std::string> lookedUp;
    TStarSock::setResolver([&](const std::string &host) -> std::optional<std::uint32_t> {
        const std::lock_guard hold(lock);
        lookedUp.push_back(host);
        if (host == "1host" || host == "3com.test")
            return htonl(INADDR_LOOPBACK);
        return std::nullopt;
    });
    struct Case
    {
        const char *text;
        bool lookup, found;
    } cases[] = {
        {"127.0.0.1", false, true}, {"1host", true, true},       {"3com.test", true, true},
        {"127.1", true, false},     {"0x7f.0.0.1", true, false}, {"0177.0.0.1", true, false},
        {"1.2.3.4.5", true, false}, {"256.0.0.1", true, false},
    };
    TStarSock sock;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        sock.Close();
        {
            const std::lock_guard hold(lock);
            lookedUp.clear();
        }
        sock.setHost(c.text);
        sock.setPort(listener.port());
        EXPECT_EQ(lookupOutcome(sock), c.found ? QStringLiteral("(found)")
                                               : QStringLiteral("Can't find host ") + c.text);
        if (c.found) {
            EXPECT_EQ(sock.DottedAddress().toByteArray(), "127.0.0.1");
        }
        const std::lock_guard hold(lock);
        EXPECT_EQ(lookedUp,
                  c.lookup ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    }
}

// One connect notification; one read notification per Receive; the close after the last byte.
TEST_F(StarSockTest, AsynchronousSelectSemantics)
{
    LoopbackListener listener;
    TStarSock sock;
    int connects = 0, reads = 0;
    QByteArray data;
    std::vector<int> pieces;
    QStringList order;
    bool receiving = false;
    sock.setConnectHook([&] { ++connects; });
    sock.setReadHook([&] {
        ++reads;
        if (!receiving)
            return;
        const ShortString piece = sock.Receive();
        pieces.push_back(piece.length());
        data += piece.toByteArray();
        if (piece.isEmpty())
            order << QStringLiteral("empty receive");
    });
    bool closeSeenInsideReceive = false;
    sock.setCloseHook([&] { order << QStringLiteral("close"); });
    sock.setHost("127.0.0.1");
    sock.setPort(listener.port());
    sock.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }));
    EXPECT_TRUE(sock.Connected());
    const int peer = listener.accept();
    QByteArray sent(600, 'd');
    for (int i = 0; i < sent.size(); ++i)
        sent[i] = char('a' + i % 26);
    ASSERT_EQ(::send(peer, sent.constData(), sent.size(), 0), sent.size());
    ::close(peer);

    QTest::qWait(150); // the hook did not receive: no further notification
    EXPECT_EQ(reads, 1);

    receiving = true;
    const ShortString first = sock.Receive(); // re-arms the notification
    closeSeenInsideReceive = !order.isEmpty();
    data = first.toByteArray();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.contains(QStringLiteral("close")); }));
    EXPECT_FALSE(closeSeenInsideReceive);
    EXPECT_EQ(data, sent);
    EXPECT_EQ(first.length(), 255);
    EXPECT_EQ(pieces, (std::vector<int>{255, 90, 0}));
    EXPECT_EQ(order, QStringList({"empty receive", "close"}));
    EXPECT_EQ(connects, 1);
    EXPECT_FALSE(sock.Connected()); // the base closes after the close hook
}

// Data that arrived in one burst comes out as pieces of at most 255 bytes, each with its own
// notification, in order; the message loop runs while they are handed out; the close comes after
// the last of them. A hook that closes the socket gets no further piece.
TEST_F(StarSockTest, BurstIsHandedOutInPiecesWithTheLoopRunning)
{
    for (const bool closeInside : {false, true}) {
        SCOPED_TRACE(closeInside ? "hook closes at the tenth piece" : "whole burst");
        TStarSock::setWinsockStarted(true);
        LoopbackListener listener;
        TStarSock sock;
        QByteArray sent(200000, '\0');
        for (int i = 0; i < sent.size(); ++i)
            sent[i] = char(i * 13 + (i >> 8));
        QByteArray data;
        int reads = 0, longest = 0, loopRunsSeen = 0, loopRuns = 0, loopRunsBefore = 0;
        bool closed = false, pieceAfterClose = false;
        sock.setReadHook([&] {
            ++reads;
            pieceAfterClose |= closed;
            const ShortString piece = sock.Receive();
            data += piece.toByteArray();
            longest = std::max(longest, piece.length());
            if (reads == 1)
                loopRunsBefore = loopRuns;
            if (loopRuns > loopRunsBefore && data.size() < sent.size())
                ++loopRunsSeen; // the loop ran between pieces
            ::usleep(2);
            if (closeInside && reads == 10)
                sock.Close();
        });
        sock.setCloseHook([&] { closed = true; });
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++loopRuns; });
        ASSERT_TRUE(openTo(sock, listener));
        ASSERT_NO_FATAL_FAILURE(sendWholeAndClose(listener.accept(), sent));
        ticker.start(0);
        if (closeInside) {
            QTest::qWait(200);
            EXPECT_EQ(reads, 10);
            EXPECT_EQ(data, sent.left(data.size()));
            EXPECT_FALSE(closed);
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }));
        EXPECT_EQ(data, sent);
        EXPECT_EQ(longest, 255);
        EXPECT_EQ(reads, (sent.size() + 254) / 255 + 1); // and the empty receive at the end
        EXPECT_GT(loopRunsSeen, 0);
        EXPECT_FALSE(pieceAfterClose);
    }
}

// Gathered sends reach the peer whole and in order, behind what was sent before and ahead of
// what is sent after, also when the peer reads slowly and the socket fills up.
TEST_F(StarSockTest, GatheredSendsKeepTheOrder)
{
    LoopbackListener listener(4, 16384);
    TStarSock sock;
    ASSERT_TRUE(openTo(sock, listener));
    const int peer = listener.accept();

    QByteArray expected;
    std::atomic<int> full = 0; // sends that found no room
    std::atomic<bool> sent = false;
    auto sendAll = [&](const QByteArray &bytes, bool gathered) {
        ShortString rest(bytes);
        expected += bytes;
        for (int tries = 0; !rest.isEmpty(); ++tries) {
            ASSERT_LT(tries, 100000);
            gathered ? sock.SendGathered(rest) : sock.Send(rest);
            full += sock.LastCount() == 0;
            rest.remove(0, sock.LastCount());
        }
    };
    QByteArray received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        // The client's buffers fill first, however slow the machine.
        while (full.load() == 0 && !sent.load())
            ::usleep(1000);
        while ((n = ::recv(peer, buffer, sizeof buffer, 0)) > 0)
            received.append(buffer, n);
    });
    sendAll("HEAD\r\n", false);
    for (int i = 0; i < 40000; ++i)
        sendAll(QByteArray::number(i) + QByteArray(i % 250, char('a' + i % 26)), true);
    sendAll("tail", false);
    while (!sock.FlushSends())
        ++full;
    sent = true;
    sock.Close();
    reader.join();
    ::close(peer);
    EXPECT_GT(full, 0) << "the socket never filled up";
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

// A peer that went away makes gathered sends fail too, never with SIGPIPE.
TEST_F(StarSockTest, GatheredSendToAClosedPeer)
{
    LoopbackListener listener;
    TStarSock sock;
    ASSERT_TRUE(openTo(sock, listener));
    ::close(listener.accept());
    QString failure;
    for (int i = 0; i < 100000 && failure.isEmpty(); ++i) {
        try {
            sock.SendGathered(ShortString(QByteArray(255, 'x')));
            if (i % 1000 == 999)
                sock.FlushSends();
        } catch (const ESockError &error) {
            failure = error.message();
        }
    }
    EXPECT_EQ(failure, "Send error");
    EXPECT_FALSE(sock.Connected());
    EXPECT_THROW(sock.FlushSends(), ESockError);
}

// Writable is not connected: the connect notification tells why the attempt failed.
TEST_F(StarSockTest, RefusedConnectionNotifiesWithItsErrorAndSendFails)
{
    std::uint16_t port;
    {
        LoopbackListener gone;
        port = gone.port();
    }
    TStarSock sock;
    int connects = 0;
    int error = 0;
    bool connected = true;
    sock.setConnectHook([&] {
        ++connects;
        error = sock.ConnectError();
        connected = sock.Connected();
    });
    sock.setHost("127.0.0.1");
    sock.setPort(port);
    sock.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }));
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_FALSE(connected);
    EXPECT_THROW(sock.Send("GET / HTTP/1.0\r\n"), ESockError);
    QTest::qWait(50);
    EXPECT_EQ(connects, 1);
}

// A peer that went away makes sends fail with "Send error", never with SIGPIPE.
TEST_F(StarSockTest, SendToAClosedPeer)
{
    LoopbackListener listener;
    TStarSock sock;
    ASSERT_TRUE(openTo(sock, listener));
    ::close(listener.accept());
    QString failure;
    for (int i = 0; i < 100 && failure.isEmpty(); ++i) {
        try {
            sock.Send("data that nobody reads");
        } catch (const ESockError &error) {
            failure = error.message();
        }
        QTest::qWait(5);
    }
    EXPECT_EQ(failure, "Send error");
    EXPECT_THROW(sock.Receive(), ESockError);
}

TEST_F(StarSockTest, CancelBlockingCall)
{
    // A lookup held for half a minute is cut short by the cancel, with the lookup failure; a
    // close during a lookup ends it without a notification.
    HeldResolver held;
    TStarSock::setResolver(held.resolver());
    TStarSock sock;
    sock.setHost("slow.test");
    QTimer::singleShot(30, [] { WSACancelBlockingCall(); });
    EXPECT_EQ(lookupOutcome(sock), "Can't find host slow.test");
    QTimer::singleShot(30, [&] { sock.CancelLookup(); });
    EXPECT_EQ(lookupOutcome(sock), "Can't find host slow.test");
    EXPECT_FALSE(held.returned()) << "the wait ended before the lookup did";
    bool notified = false;
    sock.setConnectHook([&] { notified = true; });
    sock.Open();
    sock.Close();
    EXPECT_FALSE(sock.BlockingCall());
    QTest::qWait(50);
    EXPECT_FALSE(notified);

    // A pending connection attempt (the listener's queue is full) ends with a failed connect.
    LoopbackListener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i)
        fillers.push_back(connectToLoopback(full.port(), SOCK_NONBLOCK));
    int connects = 0;
    sock.setConnectHook([&] { ++connects; });
    sock.setHost("127.0.0.1");
    sock.setPort(full.port());
    sock.Open();
    QTest::qWait(200);
    ASSERT_EQ(connects, 0) << "the attempt was not left pending";
    WSACancelBlockingCall();
    EXPECT_EQ(connects, 0); // queued, not called from inside the cancel
    ASSERT_TRUE(QTest::qWaitFor([&] { return connects == 1; }));
    EXPECT_THROW(sock.Send("x"), ESockError);
    for (int fd : fillers)
        ::close(fd);
}

// A cancelled lookup may end after the thread that started it, and its event dispatcher, are
// gone; ending must not touch them.
TEST_F(StarSockTest, CancelledLookupEndingAfterItsWaiterIsGone)
{
    std::atomic<bool> release{false};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    TStarSock::setResolver([&release, token](const std::string &) -> std::optional<std::uint32_t> {
        while (!release.load())
            ::usleep(1000);
        return htonl(INADDR_LOOPBACK);
    });
    bool failed = false;
    std::unique_ptr<QThread> waiter(QThread::create([&failed] {
        TStarSock sock;
        sock.setHost("slow.test");
        QTimer::singleShot(20, [] { WSACancelBlockingCall(); });
        failed = lookupOutcome(sock) == "Can't find host slow.test";
    }));
    waiter->start();
    ASSERT_TRUE(waiter->wait(5000));
    waiter.reset();
    EXPECT_TRUE(failed);

    // Only the worker holds the resolver now; it is gone once the worker has ended.
    TStarSock::setResolver(noNames);
    token.reset();
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.expired(); }));
}

TEST_F(StarSockTest, WindowMessagesAndTheStartedFlag)
{
    {
        TStarSock sock;
        std::vector<int> numbers;
        sock.setMessageHook([&](int number) { numbers.push_back(number); });
        for (int number : {1025, 1026, 1044, 1045})
            postMessage(&sock, number);
        QCoreApplication::processEvents();
        EXPECT_EQ(numbers, (std::vector<int>{1026, 1044}));
        EXPECT_TRUE(TStarSock::WinsockStarted());
    }
    EXPECT_FALSE(TStarSock::WinsockStarted()); // the last instance is gone
    TStarSock fresh;
    EXPECT_FALSE(TStarSock::WinsockStarted());
}
