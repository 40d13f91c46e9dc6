// Tests for the loopback helpers the peers and the scripted servers rely on: a peer is taken for
// started only when it listens itself, and a refusing port stays refusing.
#include "loopback.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Another process listening on a loopback port of its own, as another test's server would.
struct Stranger
{
    QProcess process;
    std::uint16_t port = 0;

    Stranger()
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import socket, sys, time\n"
                                      "s = socket.socket()\ns.bind(('127.0.0.1', 0))\ns.listen()\n"
                                      "print(s.getsockname()[1], flush=True)\ntime.sleep(60)\n")});
        if (process.waitForReadyRead(10000))
            port = std::uint16_t(process.readLine().trimmed().toUInt());
    }
    ~Stranger()
    {
        process.kill();
        process.waitForFinished();
    }
};

// What connecting to `port` gives: 0 when accepted, else the error.
int connectError(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int error =
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

// A port that accepts is not the peer's for that: another process may hold it.
TEST(Loopback, APeerListensOnlyWhereItHoldsTheListeningSocketItself)
{
    Stranger stranger;
    ASSERT_NE(stranger.port, 0);
    EXPECT_EQ(connectError(stranger.port), 0) << "a probe would take it for ours";
    EXPECT_FALSE(listensOn(::getpid(), stranger.port));
    EXPECT_TRUE(listensOn(stranger.process.processId(), stranger.port));

    std::uint16_t closed = 0;
    {
        const LoopbackListener own;
        closed = own.port();
        EXPECT_TRUE(listensOn(::getpid(), own.port()));
    }
    EXPECT_FALSE(listensOn(::getpid(), closed));
}

// While it lives, a refusing port refuses, and no other socket can bind it, SO_REUSEADDR or not.
TEST(Loopback, ARefusingPortRefusesAndCannotBeTaken)
{
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    EXPECT_EQ(connectError(refusing.port()), ECONNREFUSED);

    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(refusing.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(other);
}
