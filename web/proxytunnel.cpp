// ProxyTunnel: the CONNECT request and the reading of the proxy's answer.
#include "proxytunnel.h"

#include "web/useragent.h"

#include <QList>

// Builds an HTTP CONNECT request and judges the proxy's reply as a small state machine that does
// no I/O itself. Pieces gather in m_answer until a blank line ends them, and the status line then
// decides between Open and Failed. Both are final: take(), closed() and unsent() act only while
// Asking, so the first failure text stays.
ProxyTunnel::ProxyTunnel(const ShortString &target)
    : m_target(target.toByteArray())
{}

QByteArray ProxyTunnel::request() const
{
    return "CONNECT " + m_target + " HTTP/1.0\r\nHost: " + m_target +
           "\r\nUser-Agent: " + QByteArray(UserAgent.data(), qsizetype(UserAgent.size())) +
           "\r\n\r\n";
}

ProxyTunnel::State ProxyTunnel::fail(const QString &reason)
{
    m_state = State::Failed;
    m_failure = reason;
    m_answer.clear();
    return m_state;
}

ProxyTunnel::State ProxyTunnel::take(const ShortString &piece, bool more)
{
    if (m_state != State::Asking)
        return m_state;
    // The end may straddle two pieces: look again at the last three bytes before this one.
    const qsizetype from = std::max<qsizetype>(0, m_answer.size() - 3);
    m_answer.append(piece.data(), piece.length());
    const qsizetype end = m_answer.indexOf("\r\n\r\n", from);
    // The end mark is four bytes: found at 37 in a 41-byte answer, nothing follows it; in a
    // 45-byte one, four bytes do, whatever `more` says.
    if (end >= 0)
        return answered(more || end + 4 != m_answer.size());
    // Reached only when no end was found, so an answer that ends in the piece crossing the limit
    // is still judged.
    if (m_answer.size() > MaxAnswer)
        return fail(QStringLiteral("the proxy's answer to the tunnel request is too long"));
    return m_state;
}

ProxyTunnel::State ProxyTunnel::answered(bool more)
{
    // Any 2xx opens the tunnel; the proxy must then wait for our handshake.
    const QByteArray status = m_answer.left(m_answer.indexOf("\r\n"));
    const QList<QByteArray> words = status.split(' ');
    // "HTTP/1.1 200 OK" gives "200" as words[1]; the count is tested first because a status
    // without a blank has no second word.
    if (!status.startsWith("HTTP/1.") || words.size() < 2 || words[1].size() != 3 ||
        !words[1].startsWith('2'))
        return fail(QStringLiteral("the proxy refused the tunnel to ") +
                    QString::fromUtf8(m_target) + QStringLiteral(": ") +
                    QString::fromLatin1(status.left(200)));
    // In TLS the client speaks first, so bytes already here cannot belong to the handshake.
    if (more)
        return fail(QStringLiteral("the proxy sent data before the TLS handshake"));
    m_answer.clear();
    m_state = State::Open;
    return m_state;
}

ProxyTunnel::State ProxyTunnel::closed()
{
    if (m_state != State::Asking)
        return m_state;
    return fail(QStringLiteral("the proxy closed the connection instead of opening a tunnel to ") +
                QString::fromUtf8(m_target));
}

ProxyTunnel::State ProxyTunnel::unsent()
{
    if (m_state != State::Asking)
        return m_state;
    return fail(QStringLiteral("the proxy closed the connection"));
}
