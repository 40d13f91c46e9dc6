// Fuzz target: the response reader of a download, fed any bytes in any pieces through the socket
// base's connector seam. The local file is either left untouched or holds exactly the complete
// body of a 2xx answer.
#include "fuzzconnection.h"
#include "fuzzsupport.h"

#include "web/myweb.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>
namespace {

const QByteArray Untouched = "the local file as it was before the download\n";

// A number as HTTP texts give it here: leading blanks, an optional sign, decimal digits only,
// as many as written (leading zeros included). Its value, held at a bound far above any length a
// response of this size can have, so that no count of digits overflows it.
std::optional<long long> number(const QByteArray &text)
{
    constexpr long long Bound = 1LL << 40;
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = std::min(Bound, value * 10 + (text[i] - '0'));
    }
    return negative ? -value : value;
}

// The body of the response when it may become the local file: the status line holds "HTTP"
// and a 2xx code after its first blank, the header ends (LF CR LF), and every Content-Length
// line announces exactly the bytes that came after it.
std::optional<QByteArray> completeBody(const QByteArray &response)
{
    const qsizetype headerEnd = response.indexOf("\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QByteArray header = response.left(headerEnd + 3);
    const QByteArray body = response.mid(headerEnd + 3);
    // Lines end in CR LF; a lone LF is part of its line.
    QList<QByteArray> lines;
    for (qsizetype from = 0, end; (end = header.indexOf("\r\n", from)) >= 0; from = end + 2)
        lines.append(header.mid(from, end - from));
    if (lines.isEmpty())
        return std::nullopt;
    const QByteArray &status = lines.first();
    const qsizetype blank = status.indexOf(' ');
    if (!status.contains("HTTP") || blank < 0)
        return std::nullopt;
    const QByteArray rest = status.mid(blank + 1);
    const qsizetype codeEnd = rest.indexOf(' ');
    const std::optional<long long> code = number(codeEnd < 0 ? rest : rest.left(codeEnd));
    if (!code || *code < 200 || *code > 299)
        return std::nullopt;
    for (const QByteArray &line : lines.mid(1)) {
        if (!line.toLower().startsWith("content-length:"))
            continue;
        const std::optional<long long> length = number(line.mid(15));
        if (!length || *length != body.size())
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

// The server's side: reads the request, then sends the response in the input's pieces and
// closes its sending side, running the message loop until the component has closed.
void serve(const TMyWeb &web, int server, const QByteArray &response, Pieces pieces,
           const bool &connected)
{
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

// The property: the local file is untouched, or holds exactly the complete body of a 2xx answer.
void checkLocalFile(const QString &path, const QByteArray &response)
{
    QFile file(path);
    const QByteArray local = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (local == Untouched)
        return;
    const std::optional<QByteArray> body = completeBody(response);
    if (!body || local != *body) {
        std::fprintf(stderr, "local file changed to %lld bytes; complete 2xx body: %s\n",
                     static_cast<long long>(local.size()),
                     body ? QByteArray::number(body->size()).append(" bytes").constData() : "none");
        std::abort();
    }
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
    const QByteArray response(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString path = scratchFile(QStringLiteral("page.htm"));
    writeOrAbort(path, Untouched);

    {
        const FuzzConnection connection;
        bool connected = false;
        TMyWeb web;
        web.setOnMyWebInfo([&](QObject *, MyWebInfo info, const ShortString &) {
            if (info == MyWebInfo::ServerConnected)
                connected = true;
        });
        web.setOnMyWebError({});
        web.setMyWeb_URL("http://127.0.0.1:8080/page.htm");
        web.setLocalFile(ShortString::fromQString(path));
        web.setAction(TMyWebAction::Get);
        serve(web, connection.server(), response, Pieces(data[0]), connected);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    checkLocalFile(path, response);
    return 0;
}
