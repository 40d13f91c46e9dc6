// ProxyTunnel: the CONNECT request that asks an HTTP proxy for a tunnel, and the proxy's answer.
#pragma once

#include "platform/core/shortstring.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// No socket: the component sends request(), hands in the answer's pieces, and starts TLS once
// the tunnel is open. A tunnel is asked for once; every way it can fail has its reason.
class ProxyTunnel
{
public:
    // An answer that does not end within this many bytes is refused.
    static constexpr qsizetype MaxAnswer = 16384;

    enum class State : std::uint8_t
    {
        Asking, // the request is out or going out; the answer has not ended
        Open,   // a 2xx answer ended with nothing after it: the TLS handshake may begin
        Failed  // failure() says why; nothing goes into the connection any more
    };

    // `target` is the server's "host:port".
    explicit ProxyTunnel(const ShortString &target);

    QByteArray request() const;
    // A piece of the proxy's answer; `more` tells that bytes after it are waiting already.
    State take(const ShortString &piece, bool more);
    // The proxy closed the connection (or it failed) before its answer ended.
    State closed();
    // The request could not be sent.
    State unsent();

    State state() const { return m_state; }
    const QString &failure() const { return m_failure; }

private:
    State fail(const QString &reason);
    // The answer has ended; `more` tells that bytes follow it.
    State answered(bool more);

    QByteArray m_target;
    QByteArray m_answer;
    State m_state = State::Asking;
    QString m_failure;
};
