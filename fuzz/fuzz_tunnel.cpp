// Fuzz target: the proxy's answer to the tunnel request of an https:// download, any bytes in any
// pieces, through the socket base's connector seam. Whatever the proxy answers, the request goes
// into no tunnel in the clear: after CONNECT the client sends TLS records only, and only once
// the proxy said 2xx; the transfer ends once the proxy has closed, and the local file stays as
// it was (no handshake can succeed with a fuzzed server).
#include "fuzzconnection.h"
#include "fuzzsupport.h"

#include "web/myweb.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray Untouched = "the local file as it was before the download\n";
const QByteArray Connect = "CONNECT web.test:8443 HTTP/1.0\r\nHost: web.test:8443\r\n"
                           "User-Agent: SITElark/1.0\r\n\r\n";

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Whether the answer opens a tunnel: a status line of HTTP/1.x with a 2xx code, then its end.
bool opensTunnel(const QByteArray &answer)
{
    const QByteArray status = answer.left(answer.indexOf("\r\n"));
    const QList<QByteArray> words = status.split(' ');
    return status.startsWith("HTTP/1.") && words.size() >= 2 && words[1].size() == 3 &&
           words[1].startsWith('2') && answer.contains("\r\n\r\n");
}

// What the client sends, one packet a send: the tunnel request, then TLS records (a handshake
// or an alert) only.
void checkPackets(const QList<QByteArray> &packets, const QByteArray &answer)
{
    if (packets.isEmpty())
        fail("no tunnel request");
    if (packets.first() != Connect)
        fail("the first packet is not the tunnel request");
    for (const QByteArray &packet : packets.mid(1)) {
        const bool record =
            packet.size() >= 2 && (packet[0] == 0x16 || packet[0] == 0x15) && packet[1] == 0x03;
        if (!record)
            fail("something other than TLS went into the tunnel");
    }
    if (packets.size() > 1 && !opensTunnel(answer))
        fail("TLS went to a proxy that did not open the tunnel");
}

// The proxy: reads the tunnel request, sends the answer in pieces of 1 to 64 bytes (from
// `seed`), closes its sending side, and reads on until the client has closed.
QList<QByteArray> serve(const TMyWeb &web, int proxy, const QByteArray &answer, std::uint8_t seed,
                        const bool &ended)
{
    QList<QByteArray> packets;
    qsizetype sent = 0;
    bool shut = false;
    std::uint32_t state = seed * 2654435761u + 1;
    for (int spin = 0; !ended || web.Connected(); ++spin) {
        if (spin > 100000)
            fail("the transfer never ended although the proxy closed");
        char packet[65536];
        for (ssize_t got; (got = ::recv(proxy, packet, sizeof packet, 0)) > 0;)
            packets.append(QByteArray(packet, got));
        while (!packets.isEmpty() && sent < answer.size()) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const qsizetype piece = std::min<qsizetype>(state % 64 + 1, answer.size() - sent);
            if (::send(proxy, answer.constData() + sent, std::size_t(piece), MSG_NOSIGNAL) != piece)
                break;
            sent += piece;
        }
        if (!packets.isEmpty() && sent == answer.size() && !shut) {
            ::shutdown(proxy, SHUT_WR);
            shut = true;
        }
        QCoreApplication::processEvents();
    }
    return packets;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    return startFuzzApplication(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray answer(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString path = scratchFile(QStringLiteral("secure.htm"));
    writeOrAbort(path, Untouched);
    {
        const FuzzConnection connection;
        bool ended = false, connected = false;
        TMyWeb web;
        web.setOnMyWebInfo([&](QObject *, MyWebInfo info, const ShortString &) {
            connected = connected || info == MyWebInfo::ServerConnected;
            ended = ended || info == MyWebInfo::DoDisconnected;
        });
        web.setOnMyWebError([&](QObject *, MyWebInfo, const ShortString &) { ended = true; });
        web.setMyWeb_URL("https://web.test:8443/secure.htm");
        web.setUseProxy(true);
        web.setProxy("127.0.0.1");
        web.setProxyPort("8080");
        web.setLocalFile(ShortString::fromQString(path));
        web.setAction(TMyWebAction::Get);
        checkPackets(serve(web, connection.server(), answer, data[0], ended), answer);
        if (connected)
            fail("a fuzzed proxy completed a TLS handshake");
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != Untouched)
        fail("the local file changed");
    return 0;
}
