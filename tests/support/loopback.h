// A listening TCP socket on 127.0.0.1 with a free port, for the tests' own servers.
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

// A 127.0.0.1 port that was free a moment ago, for a peer that listens on it itself.
std::uint16_t freeLoopbackPort();

// A TCP socket connecting to 127.0.0.1:port, with `flags` beside SOCK_STREAM. Blocking, it is
// connected or -1 (the socket closed); with SOCK_NONBLOCK the attempt may still be pending.
int connectToLoopback(std::uint16_t port, int flags = 0);
