// ProxyTunnel without a socket: the CONNECT request, and every answer a proxy may give, in any
// pieces.
#include "web/proxytunnel.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

namespace {

using State = ProxyTunnel::State;

// The expected texts below spell this value out, so a change here has to be made in them too.
const ShortString Target = "web.test:8443";

// Hands `answer` to a tunnel in pieces of `size` bytes, each telling whether more bytes wait (as
// the socket base's read-ahead would); `more`: bytes wait after the last piece too.
ProxyTunnel answered(const QByteArray &answer, int size, bool more = false)
{
    ProxyTunnel tunnel(Target);
    // Stops as soon as the tunnel leaves Asking, so bytes after the deciding piece are never
    // handed over; the tunnel can learn of them only through the flag given with that piece.
    for (qsizetype at = 0; at < answer.size() && tunnel.state() == State::Asking; at += size) {
        const qsizetype length = std::min<qsizetype>(size, answer.size() - at);
        // With "HTTP/1.0 200 OK\r\n\r\nX" in pieces of 1, the piece that completes the blank line
        // ends at byte 19 of 20, so it is told that more waits. In pieces of 2 the X arrives
        // together with the last line feed. Both have to fail alike.
        tunnel.take(ShortString(answer.constData() + at, length),
                    at + length < answer.size() || more);
    }
    return tunnel;
}

} // namespace

TEST(ProxyTunnel, RequestNamesTheTargetTwiceAndTheProgram)
{
    // The whole text is compared, so the order of the fields and the closing blank line count as
    // well.
    EXPECT_EQ(ProxyTunnel(Target).request(),
              "CONNECT web.test:8443 HTTP/1.0\r\nHost: web.test:8443\r\n"
              "User-Agent: SITElark/1.0\r\n\r\n");
}

// Wherever the pieces split it, an answer gives the same state and reason.
TEST(ProxyTunnel, AnswersInAnyPieces)
{
    const QString refused = "the proxy refused the tunnel to web.test:8443: ";
    const QString early = "the proxy sent data before the TLS handshake";
    const struct
    {
        const char *name;
        QByteArray answer;
        bool more; // bytes wait after the answer's last piece
        State state;
        // Stays empty while the state is Asking or Open. A refusal quotes at most 200 characters
        // of the status line: "HTTP/1.0 502 " takes 13, which leaves 187 of the 300 x.
        QString failure;
    } cases[] = {
        {"established", "HTTP/1.0 200 Connection established\r\n\r\n", false, State::Open, {}},
        {"any 2xx, with fields",
         "HTTP/1.1 204 Fine\r\nProxy-agent: tinyproxy\r\n\r\n",
         false,
         State::Open,
         {}},
        {"refused", "HTTP/1.0 403 Forbidden\r\n\r\n", false, State::Failed,
         refused + "HTTP/1.0 403 Forbidden"},
        {"four digits", "HTTP/1.0 2000 OK\r\n\r\n", false, State::Failed,
         refused + "HTTP/1.0 2000 OK"},
        {"not HTTP/1", "HTTP/2 200\r\n\r\n", false, State::Failed, refused + "HTTP/2 200"},
        {"no code", "HTTP/1.0\r\n\r\n", false, State::Failed, refused + "HTTP/1.0"},
        {"a long status line is cut", "HTTP/1.0 502 " + QByteArray(300, 'x') + "\r\n\r\n", false,
         State::Failed, refused + "HTTP/1.0 502 " + QString(187, 'x')},
        {"data in the same piece", "HTTP/1.0 200 OK\r\n\r\nX", false, State::Failed, early},
        {"data waiting after it", "HTTP/1.0 200 OK\r\n\r\n", true, State::Failed, early},
        {"no end yet", "HTTP/1.0 200 OK\r\nVia: x\r\n", false, State::Asking, {}},
        {"no end within the bound", "HTTP/1.0 200 OK\r\n" + QByteArray(ProxyTunnel::MaxAnswer, 'h'),
         false, State::Failed, "the proxy's answer to the tunnel request is too long"},
    };
    for (const auto &c : cases) {
        // Small sizes split the line ends and the blank line at different places, while 255 hands
        // over the shorter answers whole.
        for (const int size : {1, 2, 3, 7, 255}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(size));
            const ProxyTunnel tunnel = answered(c.answer, size, c.more);
            EXPECT_EQ(tunnel.state(), c.state);
            EXPECT_EQ(tunnel.failure(), c.failure);
        }
    }
}

TEST(ProxyTunnel, TheProxyClosingOrTheRequestFailingEndsOnlyATunnelAskedFor)
{
    ProxyTunnel closed(Target);
    // The status line is still unfinished here, so the tunnel is asking when the connection
    // closes.
    closed.take("HTTP/1.0 200", false);
    EXPECT_EQ(closed.closed(), State::Failed);
    EXPECT_EQ(closed.failure(),
              "the proxy closed the connection instead of opening a tunnel to web.test:8443");
    EXPECT_EQ(closed.take("OK\r\n\r\n", false), State::Failed) << "no answer after the end";

    // Nothing has been taken from the proxy in this case, and the reason is a shorter one that
    // leaves out the target.
    ProxyTunnel unsent(Target);
    EXPECT_EQ(unsent.unsent(), State::Failed);
    EXPECT_EQ(unsent.failure(), "the proxy closed the connection");

    ProxyTunnel open = answered("HTTP/1.0 200 OK\r\n\r\n", 255);
    ASSERT_EQ(open.state(), State::Open);
    // An open tunnel keeps its state and gets no failure text when the connection closes.
    EXPECT_EQ(open.closed(), State::Open) << "the handshake's failure says what went wrong then";
    EXPECT_TRUE(open.failure().isEmpty());
}
