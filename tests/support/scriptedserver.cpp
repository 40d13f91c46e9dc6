// A loopback server that plays a script against one client.
#include "scriptedserver.h"

#include <QElapsedTimer>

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
    return readWhile([&] { return !m_received.contains(marker); }, timeoutMs);
}

// `count` is a total since the connection began: after 100 bytes, readCount(150) waits for 50
// more.
QByteArray ScriptedConnection::readCount(qsizetype count, int timeoutMs)
{
    return readWhile([&] { return m_received.size() < count; }, timeoutMs);
}

QByteArray ScriptedConnection::readFor(int ms)
{
    return readWhile([] { return true; }, ms);
}

QByteArray ScriptedConnection::readWhile(const std::function<bool()> &wanted, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (wanted() && clock.elapsed() < timeoutMs) {
        // Short waits of 10 ms let the loop check the time limit again even when the client stays
        // silent.
        if (!waitReadable(m_fd, 10))
            continue;
        char buffer[65536];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            // Only a receive of 0 is an orderly end; an error also stops the loop but leaves this
            // false.
            m_closedByClient = got == 0;
            break;
        }
        m_received.append(buffer, got);
    }
    return m_received;
}

void ScriptedConnection::send(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // One call may take only part of the bytes, so the loop goes on from `done`. MSG_NOSIGNAL
        // turns a write to a client that has gone into an error, where SIGPIPE would end the test
        // process.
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
        // The first piece goes out at once: three pieces at 60 ms wait 120 ms in all.
        if (i)
            pause(pauseMs);
        send(pieces[i]);
    }
}

void ScriptedConnection::reset()
{
    // Lingering with a time of zero makes close() drop unsent data and send a reset.
    const linger abort{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(m_fd);
    // wasReset() reads this, and the server's thread then leaves the already closed descriptor
    // alone.
    m_fd = -1;
}

void ScriptedConnection::pause(int ms)
{
    ::usleep(useconds_t(ms) * 1000);
}

ScriptedServer::ScriptedServer(Script script, int receiveBuffer)
    : m_listener(4, receiveBuffer)
{
    m_thread = std::thread([this, script = std::move(script)] {
        if (!waitReadable(m_listener.fd(), 20000))
            return;
        const int fd = m_listener.accept();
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
    // The thread uses the members, so it must end before they are destroyed.
    join();
}

void ScriptedServer::join()
{
    if (m_thread.joinable()) {
        // A client that never came must not hold the test: wake the accept wait.
        ::shutdown(m_listener.fd(), SHUT_RDWR);
        m_thread.join();
    }
}

QByteArray ScriptedServer::url(const QByteArray &path) const
{
    return "http://127.0.0.1:" + QByteArray::number(port()) + path;
}

QByteArray ScriptedServer::received()
{
    // The thread stores the bytes just after the script ends, so joining first gives the full
    // record.
    join();
    std::lock_guard lock(m_mutex);
    return m_received;
}
