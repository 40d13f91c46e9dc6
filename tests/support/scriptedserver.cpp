// A loopback server that plays a script against one client.
#include "scriptedserver.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits up to `ms` for readable data; false when none came.
bool waitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

} // namespace

QByteArray ScriptedConnection::readUntil(const QByteArray &marker, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_received.contains(marker) && clock.elapsed() < timeoutMs) {
        if (!waitReadable(m_fd, 20))
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        m_received.append(buffer, got);
    }
    return m_received;
}

QByteArray ScriptedConnection::readCount(qsizetype count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_received.size() < count && clock.elapsed() < timeoutMs) {
        if (!waitReadable(m_fd, 20))
            continue;
        char buffer[65536];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        m_received.append(buffer, got);
    }
    return m_received;
}

QByteArray ScriptedConnection::readFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (!waitReadable(m_fd, 10))
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        m_received.append(buffer, got);
    }
    return m_received;
}

void ScriptedConnection::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t sent =
            ::send(m_fd, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        done += sent;
    }
}

void ScriptedConnection::sendPieces(const QList<QByteArray> &pieces, int pauseMs)
{
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i)
            pause(pauseMs);
        send(pieces[i]);
    }
}

void ScriptedConnection::reset()
{
    const linger abort{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(m_fd);
    m_fd = -1;
}

void ScriptedConnection::pause(int ms)
{
    ::usleep(useconds_t(ms) * 1000);
}

ScriptedServer::ScriptedServer(Script script, int receiveBuffer)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer > 0)
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    ::listen(m_listen, 4);
    m_thread = std::thread([this, script = std::move(script)] {
        if (!waitReadable(m_listen, 20000))
            return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        ScriptedConnection connection(fd);
        script(connection);
        {
            std::lock_guard lock(m_mutex);
            m_received = connection.received();
        }
        if (connection.wasReset())
            return;
        ::shutdown(fd, SHUT_WR);
        // Drain what the client still sends, so the close stays orderly (no reset).
        char buffer[4096];
        while (waitReadable(fd, 200) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    });
}

ScriptedServer::~ScriptedServer()
{
    join();
    ::close(m_listen);
}

void ScriptedServer::join()
{
    if (m_thread.joinable()) {
        // A client that never came must not hold the test: wake the accept wait.
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
    }
}

QByteArray ScriptedServer::url(const QByteArray &path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
}

QByteArray ScriptedServer::received()
{
    join();
    std::lock_guard lock(m_mutex);
    return m_received;
}
