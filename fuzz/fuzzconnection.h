// What the network fuzz targets share: a connection whose far end the target plays, handed to the
// socket base through its connector seam, and the application their components run in.
#pragma once

#include "platform/net/starsock.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

// A connected pair of AF_UNIX sequenced-packet sockets, so that each send is one receive: the
// socket base's next Open takes the client's end; server() is the end the target plays. Both
// ends close with this object (the client's only if no Open took it).
class FuzzConnection
{
public:
    FuzzConnection()
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
            std::abort();
        m_server = pair[0];
        m_client = pair[1];
        TStarSock::setConnector([this](std::uint32_t, std::uint16_t) {
            const int client = m_client;
            m_client = -1;
            return client;
        });
    }
    ~FuzzConnection()
    {
        TStarSock::setConnector({});
        ::close(m_server);
        if (m_client >= 0)
            ::close(m_client);
    }
    FuzzConnection(const FuzzConnection &) = delete;
    FuzzConnection &operator=(const FuzzConnection &) = delete;

    int server() const { return m_server; }

private:
    int m_server = -1;
    int m_client = -1;
};

// For LLVMFuzzerInitialize: the components need an application for their event loop.
inline int startFuzzApplication(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}
