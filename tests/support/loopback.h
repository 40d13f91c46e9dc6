// Loopback sockets for the tests: a listening one on a free port, a port that refuses, a connect.
#pragma once

#include <cstdint>

class LoopbackListener
{
public:
    // `receiveBuffer` > 0 shrinks the receive buffer that accepted connections inherit.
    explicit LoopbackListener(int backlog = 4, int receiveBuffer = 0);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    int fd() const { return m_fd; }
    std::uint16_t port() const { return m_port; }
    int accept() const;

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A 127.0.0.1 port that was free a moment ago, for a peer that listens on it itself. Until the
// peer binds it, any other process may take it: a test never connects to it before it has seen
// its own peer listen there.
std::uint16_t freeLoopbackPort();

// A 127.0.0.1 port that refuses every connection while the object lives: bound, never listening,
// and without SO_REUSEADDR, so no other socket (another test's server) can take it meanwhile,
// as it could a port that was only free when it was picked.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Whether the process `pid` itself listens on 127.0.0.1:port (from the kernel's tables, without a
// connection). That something accepts there says nothing: another test's server may have taken
// the port before the peer could, and a probe connecting to it would steal that server's
// connection as well.
bool listensOn(long long pid, std::uint16_t port);

// A TCP socket connecting to 127.0.0.1:port, with `flags` beside SOCK_STREAM. Blocking, it is
// connected or -1 (the socket closed); with SOCK_NONBLOCK the attempt may still be pending.
int connectToLoopback(std::uint16_t port, int flags = 0);
