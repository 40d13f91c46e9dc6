// TMyWeb: server choice, the GET and PUT requests, the response, and the name equivalences.
#include "myweb.h"

#include "platform/core/errortext.h"
#include "platform/core/winapi.h"
#include "shared/dirpath.h"
#include "web/useragent.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ChunkSize = 255;
// The upload's body goes back to the message loop after this long, for an early answer, the
// window and other transfers; the clock is read every few chunks, as reading it costs as much as
// a chunk's own handling.
constexpr qint64 SliceMs = 1;
constexpr std::int64_t ClockEvery = 16;

// The mode a new file gets from the umask, as an ordinary create would give it.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

QByteArray userAgent()
{
    return QByteArray(UserAgent.data(), qsizetype(UserAgent.size()));
}

// A local file that could not take the download: its name and the system's reason.
ShortString failedWrite(const ShortString &localFile, int error)
{
    return localFile + ": " + ShortString::fromQString(errorText(error));
}

} // namespace

// The type an upload is announced with: the file's own, told by its name and then by its content.
// A page keeps the type it always had.
QByteArray TMyWeb::contentTypeOf(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return "text/html";
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // An empty file of no known name has no type of its own: it is bytes like any other.
    if (!type.isValid() || type.inherits(QStringLiteral("application/x-zerosize")))
        return "application/octet-stream";
    return type.name().toLatin1();
}

TMyWeb::TMyWeb(QObject *owner)
    : TStarSock(owner)
    , m_version("TMyWeb 0.2 beta 3")
{
    setMessageHook([this](int) { fireInfo(MyWebInfo::Available, {}); });
    setMyWebPort(80);
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &TMyWeb::endPause);
    setLookupHook([this] {
        if (m_state == TransferState::Resolving) {
            m_setup.start();
            setState(TransferState::Connecting);
        }
    });
    setConnectHook([this] { HandleConnect(); });
    setReadHook([this] { HandleRead(); });
    setWriteHook([this] { HandleWrite(); });
    setCloseHook([this] { HandleClose(); });
}

// The base closes the socket; the file's owner pointers release the local files.
TMyWeb::~TMyWeb() = default;

int TMyWeb::pauseFor(qint64 setupMs)
{
    return int(std::clamp<qint64>(2 * setupMs + 2, 2, 250));
}

void TMyWeb::fireInfo(MyWebInfo info, const ShortString &addinfo)
{
    if (m_onInfo)
        m_onInfo(this, info, addinfo);
}

void TMyWeb::fireError(MyWebInfo info, const ShortString &addinfo)
{
    if (m_onError)
        m_onError(this, info, " " + addinfo);
}

void TMyWeb::setState(TransferState next)
{
    // Leaving a state drops what only it used.
    if (m_state == TransferState::Pausing)
        m_pause.stop();
    if (next == TransferState::Idle || next == TransferState::Receiving)
        m_file.reset(); // an upload's file is read no more
    m_state = next;
}

void TMyWeb::later(void (TMyWeb::*step)())
{
    const unsigned run = m_run;
    const TransferState state = m_state;
    QMetaObject::invokeMethod(
        this,
        [this, run, state, step] {
            if (run == m_run && state == m_state)
                (this->*step)();
        },
        Qt::QueuedConnection);
}

void TMyWeb::finish(Ending ending, MyWebInfo info, const ShortString &text, MyWebInfo status)
{
    // What the reports need is taken first: a report's handler may start the next transfer.
    const unsigned run = m_run;
    // A close whose file could not be made durable says so (finish(Closed, FileWrite)).
    const Verdict closing = ending != Ending::Closed       ? Verdict::Result
                            : info == MyWebInfo::FileWrite ? Verdict::FileFailed
                                                           : verdict();
    const ShortString bytes = ShortString::number(m_response.bodyBytes);
    const ShortString cutShort =
        ending != Ending::Closed ? ShortString()
        : closing == Verdict::CutOff
            ? "Body cut short: the connection ended without close_notify after " + bytes + " bytes"
            : "Body cut short: " + bytes + " of " +
                  ShortString::number(m_response.head.AnnouncedLength()) + " bytes";
    setState(TransferState::Idle);
    TStarSock::Close();
    m_part.reset(); // a download not committed goes: the target stays as it was
    m_source.reset();
    if (status != MyWebInfo::Available)
        m_status = status;
    switch (ending) {
    case Ending::Silent:
        break;
    case Ending::Error:
        fireError(info, text);
        break;
    case Ending::Failure:
        fireInfo(info, text);
        break;
    case Ending::RequestUnsent:
        fireInfo(MyWebInfo::WriteError, {});
        fireInfo(MyWebInfo::WriteError, text);
        break;
    case Ending::BodyUnsent:
        fireInfo(MyWebInfo::WriteError, {});
        ReportResult();
        fireError(MyWebInfo::WriteError, m_remoteFile);
        break;
    case Ending::Closed:
        fireInfo(MyWebInfo::DoDisconnected, {});
        m_status = MyWebInfo::Available;
        reportClose(closing, closing == Verdict::FileFailed ? text : cutShort);
        break;
    }
    if (run == m_run && m_state == TransferState::Idle)
        emit finished();
}

void TMyWeb::setAction(TMyWebAction action)
{
    const bool start = action == TMyWebAction::Get || action == TMyWebAction::Put ||
                       action == TMyWebAction::Request;
    // A handler that starts a transfer from a header trace's report: what it reports is not one.
    m_headerTrace = ResponseHead::TraceKind::None;
    if (start)
        fireInfo(MyWebInfo::TraceIn, "Connect Server Socket");
    if (start && (m_status != MyWebInfo::Available || m_state != TransferState::Idle)) {
        // A start while busy must leave the running transfer's state alone.
        fireError(MyWebInfo::AlreadyBusy, MyWebServer());
        return;
    }
    m_action = action;
    switch (action) {
    case TMyWebAction::Get:
    case TMyWebAction::Put:
    case TMyWebAction::Request:
        StartTransfer();
        break;
    case TMyWebAction::Cancel:
        Cancel();
        break;
    case TMyWebAction::None:
        break;
    }
}

void TMyWeb::Cancel()
{
    // A lookup under way fails, and says so; anything else ends without a word.
    if (BlockingCall())
        CancelLookup();
    else
        Close();
}

void TMyWeb::Close()
{
    // A cancelled lookup's failure is on its way and is the transfer's ending.
    if (m_state == TransferState::Resolving && LookupFailed())
        return;
    if (m_state == TransferState::Idle) {
        TStarSock::Close();
        return;
    }
    finish(Ending::Silent);
}

void TMyWeb::protocolFailure(const ShortString &what)
{
    // Not an HTTP response we can read: the transfer ends here, nothing more is written.
    finish(Ending::Error, MyWebInfo::ProtocolError, what, MyWebInfo::ProtocolError);
}

// Server choice and connection.

void TMyWeb::StartTransfer()
{
    ++m_run;
    bool prepared = false;
    try {
        prepared = PrepareTransfer();
    } catch (const std::exception &) {
        prepared = false;
    }
    if (!prepared) {
        m_source.reset(); // it was meant for this transfer only
        return;
    }
    try {
        Open();
    } catch (const EARPError &) {
        m_source.reset();
        fireError(MyWebInfo::InvalidServer, {});
        return;
    } catch (const ESockError &) {
        m_source.reset();
        fireError(MyWebInfo::SocketError, MyWebServer());
        TStarSock::Close();
        return;
    }
    m_setup.start();
    setState(BlockingCall() ? TransferState::Resolving : TransferState::Connecting);
}

bool TMyWeb::PrepareTransfer()
{
    m_response = {};
    m_success = false;
    if (m_status != MyWebInfo::Available) {
        fireError(MyWebInfo::AlreadyBusy, MyWebServer());
        return false;
    }
    setWinsockStarted(true);
    if (!WinsockStarted()) {
        fireError(MyWebInfo::NoWinsock, MyWebServer());
        return false;
    }
    if (!ChooseServer())
        return false;
    if (MyWebServer().isEmpty()) {
        fireError(MyWebInfo::NoServer, MyWebServer());
        return false;
    }
    if (MyWebPort() == 0)
        setMyWebPort(80);
    return checkRequest();
}

bool TMyWeb::SplitURL(ShortString &host, ShortString &portText, QByteArray &path)
{
    // A line break or another control byte would go into the request line as it stands.
    const bool control = std::any_of(m_fullUrl.begin(), m_fullUrl.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    m_https = !m_fullUrl.contains("http://") && m_fullUrl.contains("https://");
    if (control || (!m_fullUrl.contains("http://") && !m_https)) {
        fireError(MyWebInfo::BadURL, m_url);
        return false;
    }
    const QByteArray rest = m_fullUrl.mid(m_https ? 8 : 7);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0) {
        fireError(MyWebInfo::BadURL, m_url);
        return false;
    }
    const ShortString hostAndPort(rest.left(slash));
    path = rest.mid(slash);
    const int colon = hostAndPort.indexOf(':');
    if (colon >= 0) {
        host = hostAndPort.left(colon);
        portText = hostAndPort.mid(colon + 1);
    } else {
        host = hostAndPort;
        portText = m_https ? "443" : "80";
    }
    return true;
}

bool TMyWeb::ChooseServer()
{
    m_urlParts = {};
    ShortString host, portText;
    QByteArray path;
    if (!SplitURL(host, portText, path))
        return false;
    m_requestTarget = path;
    m_remoteFile = ShortString(path);
    auto port = decimalValue(portText);
    if (!port) {
        fireError(MyWebInfo::BadURL, m_url);
        return false;
    }
    if (m_https && std::uint16_t(*port) == 0)
        port = 443;
    setMyWebPort(std::uint16_t(*port));
    setMyWebServer(host);
    const ShortString urlHost = host;
    const std::uint16_t urlPort = MyWebPort();
    m_urlParts = {m_https, urlHost.toByteArray(), urlPort, path};
    const bool proxied = m_useProxy && !NoProxyList(m_noProxyFor).matches(host);
    if (proxied) {
        // Over TLS the proxy only opens a tunnel; the server itself gets the path.
        if (!m_https) {
            m_requestTarget = m_fullUrl;
            m_remoteFile = m_url;
        }
        host = m_proxy;
        portText = m_proxyPort;
    }
    // Host: names the origin, its port left out when it is the scheme's own (0 stands for it).
    const std::uint16_t defaultPort = m_https ? 443 : 80;
    m_hostHeader = urlPort == defaultPort || urlPort == 0
                       ? urlHost
                       : urlHost + ":" + ShortString::number(urlPort);
    // Through the proxy, TLS begins once the tunnel is open; the proxy is spoken to in the clear.
    const bool tunnel = m_https && proxied;
    setSecure(m_https && !tunnel ? urlHost : ShortString());
    m_tunnel.reset();
    if (tunnel)
        m_tunnel.emplace(urlHost + ":" + ShortString::number(urlPort));
    m_tunnelServer = urlHost;
    fireInfo(MyWebInfo::TraceIn, "Connect to Port : " + portText + " Host: " + host);
    port = decimalValue(portText);
    if (!port) {
        fireError(MyWebInfo::BadURL, "Proxy port " + portText);
        return false;
    }
    setMyWebPort(proxied ? std::uint16_t(*port) : urlPort);
    setMyWebServer(host);
    m_status = MyWebInfo::Available;
    return true;
}

void TMyWeb::HandleConnect()
{
    if (m_state != TransferState::Resolving && m_state != TransferState::Connecting)
        return;
    if (LookupFailed()) {
        finish(Ending::Error, MyWebInfo::InvalidServer);
        return;
    }
    if (!SecureFailure().isEmpty()) {
        // The handshake failed: refused before a byte of the request went out.
        finish(Ending::Error, MyWebInfo::TlsError, ShortString::fromQString(SecureFailure()));
        return;
    }
    if (ConnectError() != 0) {
        // Refused, unreachable or cancelled: nothing was connected, so nothing can be sent.
        finish(Ending::Error, MyWebInfo::SocketError, MyWebServer());
        return;
    }
    if (m_tunnel && m_tunnel->state() == ProxyTunnel::State::Asking) {
        askForTunnel(); // the proxy is connected; the server is not yet
        return;
    }
    const qint64 setup = m_setup.elapsed();
    m_response.arrived = false;
    // A handler that closes the connection here (Abort) makes the request's send fail, and the
    // transfer ends with that report.
    fireInfo(MyWebInfo::ServerConnected, DottedAddress());
    if (m_action == TMyWebAction::Get) {
        SendGetRequest();
    } else if (m_action == TMyWebAction::Put) {
        if (SendPutHeaders()) {
            // An empty body has nothing to send in vain: the request is complete already.
            setState(TransferState::Pausing);
            if (m_fileSize > 0)
                m_pause.start(pauseFor(setup));
            else
                endPause();
        }
    } else if (m_action == TMyWebAction::Request) {
        SendQuery();
    } else if (m_action == TMyWebAction::Cancel) {
        Cancel();
    }
}

// The tunnel through the proxy.

void TMyWeb::askForTunnel()
{
    if (!sendRequest(m_tunnel->request())) {
        m_tunnel->unsent();
        tunnelFailed();
    }
}

void TMyWeb::readTunnelAnswer()
{
    ShortString piece;
    try {
        piece = Receive();
    } catch (const ESockError &) {
        m_tunnel->closed();
        tunnelFailed();
        return;
    }
    if (piece.isEmpty())
        return; // nothing more for now, or the close notification follows
    switch (m_tunnel->take(piece, InputPending())) {
    case ProxyTunnel::State::Asking:
        return;
    case ProxyTunnel::State::Open:
        try {
            StartSecure(m_tunnelServer); // the connect notification follows the handshake
        } catch (const ESockError &) {
            m_tunnel->closed();
            tunnelFailed();
        }
        return;
    case ProxyTunnel::State::Failed:
        tunnelFailed();
        return;
    }
}

void TMyWeb::tunnelFailed()
{
    // Nothing of the request went out: the transfer ends as a refused handshake does.
    finish(Ending::Error, MyWebInfo::TlsError, ShortString::fromQString(m_tunnel->failure()));
}

// Requests.

bool TMyWeb::sendRequest(const QByteArray &request)
{
    // Sent whole, whatever its length: a request cut short would let the server read the body
    // (or nothing) as the rest of the header. What the socket does not take at once goes out
    // with the write notifications, ahead of anything sent later.
    try {
        for (qsizetype done = 0; done < request.size(); done += ShortString::MaxLength)
            SendGathered(
                ShortString(request.constData() + done,
                            std::min<qsizetype>(request.size() - done, ShortString::MaxLength)));
        FlushSends();
    } catch (const ESockError &) {
        return false;
    }
    return true;
}

bool TMyWeb::checkRequest()
{
    // A line break in a value would start a header (or the body) of the sender's choosing.
    const auto control = [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
    };
    for (const auto &[name, value] : m_headers) {
        const bool token = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
        });
        if (!token || std::any_of(value.begin(), value.end(), control)) {
            fireError(MyWebInfo::BadHTTPRequest, "Request header " + ShortString(name));
            return false;
        }
    }
    const bool word =
        !m_method.isEmpty() && std::all_of(m_method.begin(), m_method.end(), [](char c) {
            return std::isalpha(static_cast<unsigned char>(c));
        });
    if ((m_action == TMyWebAction::Request || !m_method.isEmpty()) && !word) {
        fireError(MyWebInfo::BadHTTPRequest, "Request method " + ShortString(m_method));
        return false;
    }
    return true;
}

QByteArray TMyWeb::headerLines() const
{
    QByteArray lines;
    for (const auto &[name, value] : m_headers)
        lines += name + ": " + value + "\r\n";
    return lines;
}

QByteArray TMyWeb::authorizationLine(const QByteArray &method) const
{
    const QByteArray value = m_authorizer ? m_authorizer(method, m_urlParts.path) : QByteArray();
    // A line break in a value would end the header there and start another.
    if (!value.isEmpty() && !value.contains('\r') && !value.contains('\n'))
        return "Authorization: " + value + "\r\n";
    if (!m_userCode.isEmpty())
        return "Authorization: Basic " + m_userCode.toByteArray() + "\r\n";
    return {};
}

void TMyWeb::SendGetRequest()
{
    // Host: on every request: name-based hosting needs it, and HTTP/1.0 servers accept it.
    QByteArray request =
        "GET " + m_requestTarget + " HTTP/1.0\r\nHost: " + m_hostHeader.toByteArray() + "\r\n";
    request += authorizationLine("GET");
    request += headerLines();
    request += "User-Agent: " + userAgent() + "\r\n\r\n\r\n";
    m_bytesTransferred = 0;
    if (!sendRequest(request)) {
        finish(Ending::RequestUnsent, MyWebInfo::WriteError, "Send Query Get File Error",
               MyWebInfo::WriteError);
        return;
    }
    m_status = MyWebInfo::Busy;
    setState(TransferState::Receiving);
}

void TMyWeb::SendQuery()
{
    // Host: as on every request (a MOVE's Destination names the server too, and nginx and
    // lighttpd compare the two).
    QByteArray request = m_method + ' ' + m_requestTarget +
                         " HTTP/1.0\r\nHost: " + m_hostHeader.toByteArray() + "\r\n";
    request += authorizationLine(m_method);
    request += headerLines();
    request += "User-Agent: " + userAgent() + "\r\n\r\n";
    m_bytesTransferred = 0;
    if (!sendRequest(request)) {
        finish(Ending::RequestUnsent, MyWebInfo::WriteError,
               "Send Query " + ShortString(m_method) + " Error", MyWebInfo::WriteError);
        return;
    }
    m_status = MyWebInfo::Busy;
    setState(TransferState::Receiving);
}

bool TMyWeb::SendPutHeaders()
{
    if (m_remoteFile.isEmpty()) {
        finish(Ending::Error, MyWebInfo::FileNotFound, "Empty");
        return false;
    }
    QString typedBy = m_sourceName; // the name the body's type is told by
    if (m_source) {
        m_file = std::move(m_source);
    } else {
        if (m_localFile.isEmpty()) {
            finish(Ending::Error, MyWebInfo::FileOpen, m_remoteFile);
            return false;
        }
        // Read and write access, although only read: a file that cannot be written is refused.
        // A missing file is refused too: its length could not be announced.
        auto file = std::make_unique<QFile>(m_localFile.toQString());
        if (!file->exists() || !file->open(QIODevice::ReadWrite)) {
            finish(Ending::Error, MyWebInfo::FileOpen, m_remoteFile);
            return false;
        }
        typedBy = file->fileName();
        m_file = std::move(file);
    }
    m_fileSize = m_file->size();
    // A Put is "PUT" unless the publisher names another method with a body (an S3 POST).
    const QByteArray method = m_method.isEmpty() ? QByteArray("PUT") : m_method;
    QByteArray block = method + ' ' + m_requestTarget +
                       " HTTP/1.0\r\nHost: " + m_hostHeader.toByteArray() + "\r\n";
    block += "Content-Type: " + contentTypeOf(typedBy) + "\r\n";
    block += "Content-Length: " + QByteArray::number(m_fileSize) + "\r\n";
    block += authorizationLine("PUT");
    block += headerLines();
    block += "User-Agent: " + userAgent() + "\r\n\r\n";
    if (!sendRequest(block)) {
        finish(Ending::RequestUnsent, MyWebInfo::WriteError, " Write error during Query Put File",
               MyWebInfo::WriteError);
        return false;
    }
    m_status = MyWebInfo::Busy;
    return true;
}

void TMyWeb::endPause()
{
    if (m_state != TransferState::Pausing)
        return;
    if (m_response.arrived) {
        // The server answered before the body went out (a 401, say): no body is sent in vain.
        m_response.arrived = false;
        m_response.early = true;
        setState(TransferState::Receiving);
        const unsigned run = m_run;
        ReportResult();
        if (run == m_run)
            endEarlyAnswer();
        return;
    }
    setState(TransferState::SendingBody);
    m_bytesTransferred = 0;
    m_transferTime = std::int32_t(GetTickCount());
    m_chunks = m_fileSize / ChunkSize + (m_fileSize % ChunkSize ? 1 : 0);
    m_chunk = 0;
    m_unsent = ShortString();
    fireInfo(MyWebInfo::WebSize, ShortString::number(m_fileSize));
    if (m_state == TransferState::SendingBody)
        SendBody();
}

void TMyWeb::SendBody()
{
    // Each chunk is read, traced and handed to the socket, which gathers them into large writes;
    // a full socket waits for its write notification, and the message loop runs every
    // millisecond or so, so an early answer and the user's Abort are heard meanwhile.
    QElapsedTimer slice;
    slice.start();
    char buffer[ChunkSize];
    try {
        while (m_state == TransferState::SendingBody) {
            if (m_unsent.isEmpty()) {
                if (m_chunk == m_chunks) {
                    if (!FlushSends())
                        return; // the rest with the write notification
                    m_success = true;
                    setState(TransferState::Receiving);
                    return;
                }
                ++m_chunk;
                const int length = (m_chunk == m_chunks && m_fileSize % ChunkSize)
                                       ? int(m_fileSize % ChunkSize)
                                       : ChunkSize;
                // A file that shrank is short: the server must not take it for the page.
                if (m_file->read(buffer, length) != length) {
                    finish(Ending::Failure, MyWebInfo::FileRead, "Error read", MyWebInfo::FileRead);
                    return;
                }
                m_bytesTransferred += length;
                m_unsent = ShortString(buffer, length);
                fireInfo(MyWebInfo::TraceOut, m_unsent);
                if (m_state != TransferState::SendingBody)
                    return; // the report's handler ended the transfer
            }
            SendGathered(m_unsent);
            const int count = LastCount();
            if (count == 0)
                return; // full: the write notification goes on
            m_unsent.remove(0, count);
            if (m_unsent.isEmpty() && m_chunk % ClockEvery == 0 && slice.hasExpired(SliceMs)) {
                later(&TMyWeb::SendBody);
                return;
            }
        }
    } catch (const ESockError &) {
        finish(Ending::BodyUnsent, MyWebInfo::WriteError, {}, MyWebInfo::WriteError);
    }
}

void TMyWeb::HandleWrite()
{
    if (m_state == TransferState::Connecting && m_tunnel &&
        m_tunnel->state() == ProxyTunnel::State::Asking) {
        try {
            FlushSends(); // the rest of the tunnel request
        } catch (const ESockError &) {
            m_tunnel->unsent();
            tunnelFailed();
        }
        return;
    }
    if (m_state != TransferState::Pausing && m_state != TransferState::Receiving &&
        m_state != TransferState::SendingBody)
        return;
    if (m_state == TransferState::SendingBody) {
        SendBody();
        return;
    }
    // The rest of a request or header block the socket could not take at once.
    try {
        FlushSends();
    } catch (const ESockError &) {
        finish(Ending::RequestUnsent, MyWebInfo::WriteError,
               m_action == TMyWebAction::Put ? ShortString(" Write error during Query Put File")
               : m_action == TMyWebAction::Request
                   ? "Send Query " + ShortString(m_method) + " Error"
                   : ShortString("Send Query Get File Error"),
               MyWebInfo::WriteError);
    }
}

// The response.

void TMyWeb::HandleRead()
{
    if (m_state == TransferState::Connecting && m_tunnel &&
        m_tunnel->state() == ProxyTunnel::State::Asking) {
        readTunnelAnswer();
        return;
    }
    if (m_state != TransferState::Pausing && m_state != TransferState::SendingBody &&
        m_state != TransferState::Receiving)
        return;
    m_response.arrived = true;
    ShortString piece;
    try {
        piece = Receive();
    } catch (const ESockError &) {
        // A connection lost while the page still goes out, before a byte of an answer, is lost
        // while sending: the same report whether the next write or this read noticed it first.
        if (m_state != TransferState::Receiving && m_response.head.bytes().isEmpty())
            finish(Ending::BodyUnsent, MyWebInfo::WriteError, {}, MyWebInfo::WriteError);
        else
            finish(Ending::Failure, MyWebInfo::ReadError, {}, MyWebInfo::ReadError);
        return;
    }
    if (piece.isEmpty()) {
        fireInfo(MyWebInfo::TransferDone, " FSelection");
        return;
    }
    ResponseHead &head = m_response.head;
    if (!head.complete()) {
        emit activity();
        switch (head.collect(piece)) {
        case ResponseHead::Collect::More:
            return;
        case ResponseHead::Collect::TooLarge:
            protocolFailure("Header larger than 65536 bytes");
            return;
        case ResponseHead::Collect::Complete:
            break;
        }
    }
    const unsigned run = m_run;
    if (!ParseHeader() || run != m_run || m_state == TransferState::Idle)
        return;
    m_response.bodyBytes += piece.length();
    if (m_action == TMyWebAction::Get)
        WriteBodyPiece(piece);
    else if (m_action == TMyWebAction::Put && !m_bodySink)
        fireInfo(MyWebInfo::TraceOut, piece);
    else if (m_action == TMyWebAction::Put || m_action == TMyWebAction::Request)
        answerBodyPiece(piece);
    // The answer's head has come during the pause: the pause ends at once.
    if (run == m_run && m_state == TransferState::Pausing)
        endPause();
    else if (run == m_run)
        endEarlyAnswer();
}

void TMyWeb::endEarlyAnswer()
{
    // The server waits for the body it refused, and may take seconds to give up on it: once its
    // answer is whole (status, head, a body of its stated length), the attempt ends here as the
    // server's close would end it.
    const ResponseHead &head = m_response.head;
    if (m_response.early && m_state == TransferState::Receiving && head.parsed() &&
        head.AnnouncedLength() >= 0 && m_response.bodyBytes >= head.AnnouncedLength())
        finish(Ending::Closed);
}

void TMyWeb::answerBodyPiece(const ShortString &piece)
{
    if (m_bodySink)
        m_bodySink(piece);
    if (m_state != TransferState::Idle)
        fireInfo(MyWebInfo::TraceOut, piece);
}

bool TMyWeb::ParseHeader()
{
    // The head no longer changes once parsed: later pieces repeat the first parse's traces.
    ResponseHead &head = m_response.head;
    const bool readable = head.parsed() || head.parse();
    const unsigned run = m_run;
    for (std::size_t i = 0; i < head.traces().size(); ++i) {
        const ResponseHead::Trace &trace = head.traces()[i];
        m_headerTrace = trace.kind;
        fireInfo(trace.info, trace.text);
        m_headerTrace = ResponseHead::TraceKind::None;
        if (run != m_run || m_state == TransferState::Idle)
            return false; // the report's handler ended the transfer
    }
    if (!readable)
        protocolFailure(head.failure());
    return readable;
}

bool TMyWeb::openDownload()
{
    if (m_localFile.isEmpty())
        return false;
    try {
        const ShortString directory = directoryPart(m_localFile);
        if (!directory.isEmpty() && !DirExists(directory))
            MakeDirPath(directory);
    } catch (const EInOutError &) {
        return false;
    }
    // A link is followed, as a write through it would be: its target is replaced.
    const QFileInfo local(m_localFile.toQString());
    m_target = local.isSymLink() ? local.symLinkTarget() : local.absoluteFilePath();
    const QFileInfo target(m_target);
    if (target.exists()) {
        // The rename must not do what a write could not: a file that cannot be opened for
        // writing (or is no file) is refused before anything is fetched into it.
        QFile probe(m_target);
        if (!target.isFile() || !probe.open(QIODevice::ReadWrite)) {
            return false;
        }
    }
    auto part = std::make_unique<DownloadFile>();
    if (!part->open(m_target)) {
        return false;
    }
    m_part = std::move(part);
    return true;
}

void TMyWeb::WriteBodyPiece(const ShortString &piece)
{
    // Only a success replaces the local file; an error page is traced, never written (and handed
    // to the body sink when one is set: an S3 store's error document).
    if (!m_response.head.success()) {
        if (m_bodySink)
            m_bodySink(piece);
        fireInfo(MyWebInfo::TraceOut, piece);
        return;
    }
    if (!m_part && piece.isEmpty()) {
        // The rest of the head's last piece, empty: a page of no bytes is saved at the close,
        // and a 204 leaves the local file as it was.
        fireInfo(MyWebInfo::TraceOut, piece);
        return;
    }
    if (!m_part) {
        if (!openDownload()) {
            // Reported once: no later piece tries again.
            finish(Ending::Error, MyWebInfo::FileOpen, m_remoteFile, MyWebInfo::FileOpen);
            return;
        }
        m_bytesTransferred = 0;
        m_transferTime = std::int32_t(GetTickCount());
        m_status = MyWebInfo::Busy;
    }
    fireInfo(MyWebInfo::TraceOut, piece);
    if (!m_part)
        return; // the report's handler ended the transfer
    if (!m_part->write(piece.data(), std::size_t(piece.length()))) {
        finish(Ending::Failure, MyWebInfo::FileWrite, failedWrite(m_localFile, m_part->error()),
               MyWebInfo::FileWrite);
        return;
    }
    m_bytesTransferred += piece.length();
}

TMyWeb::Verdict TMyWeb::verdict() const
{
    const ResponseHead &head = m_response.head;
    if (!head.complete() || head.statusCode() == 0)
        return Verdict::NoResponse;
    if (m_action != TMyWebAction::Get || !head.success())
        return Verdict::Result;
    // Over TLS only close_notify ends a body of no length: a bare close may be a cut.
    if (head.AnnouncedLength() < 0)
        return EndedWithoutCloseNotify() ? Verdict::CutOff : Verdict::Result;
    if (m_response.bodyBytes < head.AnnouncedLength())
        return Verdict::CutShort;
    if (m_response.bodyBytes > head.AnnouncedLength())
        return Verdict::Overlong;
    return Verdict::Result;
}

void TMyWeb::HandleClose()
{
    if (m_state == TransferState::Connecting && m_tunnel &&
        m_tunnel->state() == ProxyTunnel::State::Asking) {
        m_tunnel->closed();
        tunnelFailed();
        return;
    }
    if (m_state != TransferState::Pausing && m_state != TransferState::SendingBody &&
        m_state != TransferState::Receiving)
        return;
    if (verdict() == Verdict::Result && !m_part && emptyPage()) {
        // A page of no bytes is a page too: the local file becomes empty, as the server's is.
        if (!openDownload()) {
            finish(Ending::Error, MyWebInfo::FileOpen, m_remoteFile, MyWebInfo::FileOpen);
            return;
        }
        m_bytesTransferred = 0;
        m_transferTime = std::int32_t(GetTickCount());
    }
    if (verdict() == Verdict::Result && m_part) {
        commitDownload(); // the close's reports come once the file is durable
        return;
    }
    finish(Ending::Closed);
}

bool TMyWeb::emptyPage() const
{
    // 204 and 205 say there is no page, so the local file stays as it was.
    const ResponseHead &head = m_response.head;
    return m_action == TMyWebAction::Get && head.success() && m_response.bodyBytes == 0 &&
           head.statusCode() != 204 && head.statusCode() != 205;
}

void TMyWeb::commitDownload()
{
    // Writes are gathered: a full disk may only show here. The replaced file keeps its mode; a
    // new one gets the usual mode, not the temporary file's 0600.
    struct stat old
    {
    };
    const mode_t mode = ::stat(QFile::encodeName(m_target).constData(), &old) == 0
                            ? (old.st_mode & 07777)
                            : newFileMode();
    setState(TransferState::Committing);
    m_part->commit(mode, this, [this](DownloadFile::Commit commit) {
        const int error = m_part->error();
        m_part.reset();
        if (commit == DownloadFile::Commit::Done)
            finish(Ending::Closed);
        else
            finish(Ending::Closed, MyWebInfo::FileWrite, failedWrite(m_localFile, error));
    });
}

void TMyWeb::reportClose(Verdict verdict, const ShortString &text)
{
    switch (verdict) {
    case Verdict::Result:
        ReportResult();
        break;
    case Verdict::NoResponse:
        fireError(MyWebInfo::ProtocolError, "No HTTP response");
        break;
    case Verdict::CutShort:
    case Verdict::CutOff:
        fireError(MyWebInfo::ReadError, text);
        break;
    case Verdict::Overlong:
        fireError(MyWebInfo::ProtocolError, "Body longer than its Content-Length");
        break;
    case Verdict::FileFailed:
        fireInfo(MyWebInfo::FileWrite, text);
        break;
    }
}

void TMyWeb::ReportResult()
{
    fireInfo(m_response.head.result(), m_response.head.resultText());
}

// Equivalence.

EquivalenceResult TMyWeb::LocalFromURL(const ShortString &url) const
{
    return Equivalence{m_urlEquivalence, m_localEquivalence}.localFromURL(url.toByteArray());
}

EquivalenceResult TMyWeb::URLFromLocal(const ShortString &local) const
{
    return Equivalence{m_urlEquivalence, m_localEquivalence}.urlFromLocal(local.toByteArray());
}
