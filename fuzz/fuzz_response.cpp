// Fuzz target: the response reader of a download, fed any bytes in any pieces through the socket
// base's connector seam. The local file is either left untouched or holds exactly the complete
// body of a 2xx answer.
#include "web/myweb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>
namespace {

const QByteArray Untouched = "the local file as it was before the download\n";

QString localPath()
{
    // Removed with everything in it when the target ends.
    static const QTemporaryDir folder((QDir(QStringLiteral("/dev/shm")).exists()
                                           ? QStringLiteral("/dev/shm")
                                           : QDir::tempPath()) +
                                      QStringLiteral("/sitelark-fuzz-XXXXXX"));
    if (!folder.isValid())
        std::abort();
    return folder.filePath(QStringLiteral("page.htm"));
}

// What a careful reader makes of the response: the body after the header's blank line, when
// the status is 2xx and the body is as long as announced (or runs to the close).
std::optional<QByteArray> completeBody(const QByteArray &response)
{
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QByteArray header = response.left(headerEnd);
    const QByteArray body = response.mid(headerEnd + 4);
    const QList<QByteArray> lines = header.split('\n');
    const QList<QByteArray> status = lines.first().trimmed().split(' ');
    if (!lines.first().startsWith("HTTP/") || status.size() < 2 || status[1].size() != 3 ||
        status[1][0] != '2')
        return std::nullopt;
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
            continue;
        bool ok = false;
        const qlonglong length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        if (!ok || length != body.size())
            return std::nullopt;
    }
    return body;
}

// Piece sizes from 1 to 255, from the input's first byte; 0 gives whole pieces of 255.
class Pieces
{
public:
    explicit Pieces(std::uint8_t seed)
        : m_state(seed * 2654435761u + 1)
        , m_whole(seed == 0)
    {}
    int next()
    {
        if (m_whole)
            return 255;
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return int(m_state % 255) + 1;
    }

private:
    std::uint32_t m_state;
    bool m_whole;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray response(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString path = localPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(Untouched) != Untouched.size())
            std::abort();
    }

    // The server's end stays here; the component gets the other as its connection.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    const int server = pair[0];
    TStarSock::setConnector([client = pair[1]](std::uint32_t, std::uint16_t) { return client; });

    bool connected = false;
    {
        TMyWeb web;
        web.setOnMyWebInfo([&](QObject *, MyWebInfo info, const ShortString &) {
            if (info == MyWebInfo::ServerConnected)
                connected = true;
        });
        web.setOnMyWebError({});
        web.setMyWeb_URL("http://127.0.0.1:8080/page.htm");
        web.setLocalFile(ShortString::fromQString(path));
        web.setAction(TMyWebAction::Get);
        TStarSock::setConnector({});

        Pieces pieces(data[0]);
        qsizetype sent = 0;
        int piece = 0;
        bool requested = false, shut = false;
        for (int spin = 0;; ++spin) {
            if (spin > 100000)
                std::abort(); // the transfer never ended although the server closed
            char request[512];
            while (::recv(server, request, sizeof request, 0) > 0)
                requested = true;
            while (requested && sent < response.size()) {
                if (piece == 0)
                    piece = int(std::min<qsizetype>(pieces.next(), response.size() - sent));
                if (::send(server, response.constData() + sent, std::size_t(piece), MSG_NOSIGNAL) !=
                    piece)
                    break;
                sent += piece;
                piece = 0;
            }
            if (requested && sent == response.size() && !shut) {
                ::shutdown(server, SHUT_WR);
                shut = true;
            }
            if (connected && !web.Connected())
                break;
            QCoreApplication::processEvents();
        }
    }
    ::close(server);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QFile file(path);
    const QByteArray local = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (local != Untouched) {
        const std::optional<QByteArray> body = completeBody(response);
        if (!body || local != *body)
            std::abort();
    }
    return 0;
}
