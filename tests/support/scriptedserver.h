// A loopback server that plays a script against one client: what no real server does on purpose.
#pragma once

#include "loopback.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// One accepted connection, seen from the script (blocking calls on the server's thread).
class ScriptedConnection
{
public:
    explicit ScriptedConnection(int fd)
        : m_fd(fd)
    {}
    // Reads until `marker` has arrived (or the client closes or `timeoutMs` passes); returns all.
    QByteArray readUntil(const QByteArray &marker, int timeoutMs = 5000);
    // Reads until `count` bytes in all have arrived, the client closes or `timeoutMs` passes.
    QByteArray readCount(qsizetype count, int timeoutMs = 10000);
    // Reads whatever arrives within `ms`.
    QByteArray readFor(int ms);
    void send(const QByteArray &bytes);
    // Sends the pieces one by one with a pause between them, so each is received on its own.
    void sendPieces(const QList<QByteArray> &pieces, int pauseMs = 60);
    void pause(int ms);
    // Ends the connection with a reset instead of an orderly close.
    void reset();
    bool wasReset() const { return m_fd < 0; }
    // Whether a read saw the client end the connection.
    bool closedByClient() const { return m_closedByClient; }
    // Everything read so far.
    const QByteArray &received() const { return m_received; }

private:
    // Reads while `wanted` holds, the client has not closed and `timeoutMs` has not passed.
    QByteArray readWhile(const std::function<bool()> &wanted, int timeoutMs);

    int m_fd;
    bool m_closedByClient = false;
    QByteArray m_received;
};

class ScriptedServer
{
public:
    using Script = std::function<void(ScriptedConnection &)>;
    // Listens on a free 127.0.0.1 port; the script runs for the first connection, which is then
    // closed in order. `receiveBuffer` > 0 shrinks the socket's receive buffer.
    explicit ScriptedServer(Script script, int receiveBuffer = 0);
    ~ScriptedServer();

    std::uint16_t port() const { return m_listener.port(); }
    // "http://127.0.0.1:PORT" + path
    QByteArray url(const QByteArray &path) const;
    // What the client sent, once the script has ended.
    QByteArray received();
    // Waits for the script to end.
    void join();

private:
    LoopbackListener m_listener;
    std::thread m_thread;
    std::mutex m_mutex;
    QByteArray m_received;
};
