// TlsSession: one OpenSSL client session over a connected non-blocking socket.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <sys/types.h>

struct ssl_st;

class TlsSession
{
public:
    enum class Step
    {
        Done,
        WantRead,
        WantWrite,
        Failed
    };

    // `serverName` is the host of the URL: sent as the server name (unless it is an address) and
    // checked against the certificate. The certificate must chain to the system's CAs or to one
    // in `caFile` (none when empty).
    TlsSession(int fd, const std::string &serverName, const QString &caFile);
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // Moves the handshake on as far as the socket allows; after Failed, error() says why.
    Step handshake();
    const QString &error() const { return m_error; }

    // As recv and send: a count, 0 when the peer has closed (close_notify, or the connection's
    // end without it: cutOff() tells which), or -1 with errno EAGAIN (wantsWrite() tells which
    // readiness to wait for) or EIO.
    ssize_t read(char *buffer, std::size_t size);
    ssize_t write(const char *data, std::size_t size);
    bool wantsWrite() const { return m_wantsWrite; }
    // After a read gave 0: the connection ended without close_notify, so whatever came last may
    // have been cut short.
    bool cutOff() const { return m_cutOff; }
    // Says close_notify, once, if the session is sound; never waits.
    void shutdown();

private:
    ssize_t result(int returned);
    // Whether an SSL_get_error result means the connection ended without close_notify.
    bool endedUnannounced(int error) const;
    void fail(const QString &reason);

    ssl_st *m_ssl = nullptr;
    std::string m_serverName;
    QString m_error;
    bool m_wantsWrite = false;
    bool m_broken = false;
    bool m_shutDown = false;
    bool m_cutOff = false;
};
