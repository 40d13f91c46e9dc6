// TMyWeb: server choice, the GET and PUT requests, the response, and the name equivalences.
#include "myweb.h"

#include "platform/errortext.h"
#include "platform/winapi.h"
#include "shared/dirpath.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int PauseRuns = 104016; // 6,501 rounds of 16 message-loop runs
constexpr int ChunkSize = 255;
// A header larger than this ends the transfer: what a server can make us hold stays bounded.
constexpr qsizetype MaxHeaderSize = 64 * 1024;

// Decimal text with leading blanks and an optional sign, nothing else; 32-bit range.
std::optional<std::int32_t> toInteger(const ShortString &text)
{
    int i = 0;
    while (i < text.length() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.length() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.length())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.length(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > std::int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return std::nullopt;
    return std::int32_t(value);
}

void runMessageLoop()
{
    QCoreApplication::processEvents();
}

// A local file that could not take the download: its name and the system's reason.
ShortString failedWrite(const ShortString &localFile, int error)
{
    return localFile + ": " + ShortString::fromQString(errorText(error));
}

// Content-Length in any spelling, for telling a complete body from a cut one.
bool isContentLengthLine(const ShortString &line)
{
    static constexpr std::string_view name = "content-length:";
    if (std::size_t(line.length()) < name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[int(i)])) != name[i])
            return false;
    return true;
}

// The mode a new file gets from the umask, as an ordinary create would give it.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The result each status code reports; a code not listed reports NoError.
struct StatusResult
{
    std::uint16_t code;
    MyWebInfo result;
};

constexpr StatusResult StatusResults[] = {
    {200, MyWebInfo::Accepted},           {201, MyWebInfo::Created},
    {204, MyWebInfo::NoContent},          {301, MyWebInfo::MovedPermanently},
    {302, MyWebInfo::MovedTemporarily},   {304, MyWebInfo::NotModified},
    {400, MyWebInfo::BadHTTPRequest},     {401, MyWebInfo::Unauthorized},
    {402, MyWebInfo::PaymentRequired},    {403, MyWebInfo::Forbidden},
    {404, MyWebInfo::NotFound},           {500, MyWebInfo::InternalError},
    {501, MyWebInfo::NotImplemented},     {502, MyWebInfo::BadGateway},
    {503, MyWebInfo::ServiceUnavailable},
};

MyWebInfo resultOf(std::uint16_t code)
{
    for (const StatusResult &entry : StatusResults)
        if (entry.code == code)
            return entry.result;
    return MyWebInfo::NoError;
}

} // namespace

TMyWeb::TMyWeb(QObject *owner)
    : TStarSock(owner)
    , m_version("TMyWeb 0.2 beta 3")
{
    setMessageHook([this](int) { fireInfo(MyWebInfo::Available, {}); });
    setMyWebPort(80);
}

// Neither the socket nor the local file is closed here; the base and the file's owner pointer
// release them.
TMyWeb::~TMyWeb() = default;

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

void TMyWeb::setAction(TMyWebAction action)
{
    const bool start = action == TMyWebAction::Get || action == TMyWebAction::Put;
    if (start)
        fireInfo(MyWebInfo::TraceIn, "Connect Server Socket");
    if (start && m_status != MyWebInfo::Available) {
        // A start while busy must leave the running transfer's state alone.
        fireError(MyWebInfo::AlreadyBusy, MyWebServer());
        return;
    }
    m_phase = Phase::Header;
    m_action = action;
    switch (action) {
    case TMyWebAction::Get:
    case TMyWebAction::Put:
        handling([this] { StartTransfer(); });
        break;
    case TMyWebAction::Cancel:
        Cancel();
        break;
    case TMyWebAction::None:
        break;
    }
}

void TMyWeb::handling(const std::function<void()> &work)
{
    ++m_handling;
    try {
        work();
    } catch (...) {
        left();
        throw;
    }
    left();
}

void TMyWeb::left()
{
    if (--m_handling == 0 && m_handlingEndWanted) {
        m_handlingEndWanted = false;
        emit handlingEnded();
    }
}

void TMyWeb::Cancel()
{
    if (BlockingCall()) {
        WSACancelBlockingCall();
        setBlockingCall(false);
    } else {
        Close();
    }
    closeLocalFile(); // never carried into the next transfer
}

void TMyWeb::closeLocalFile()
{
    m_file.reset();
    m_part.reset(); // removes the temporary file: the target stays as it was
}

void TMyWeb::Close()
{
    closeLocalFile();
    TStarSock::Close();
}

void TMyWeb::endTransfer(MyWebInfo status)
{
    m_status = status;
    Close();
}

// Server choice and connection.

void TMyWeb::StartTransfer()
{
    bool prepared = false;
    try {
        prepared = PrepareTransfer();
    } catch (const std::exception &) {
        prepared = false;
    }
    if (!prepared)
        return;
    setConnectHook([this] { handling([this] { HandleConnect(); }); });
    setReadHook([this] { handling([this] { HandleRead(); }); });
    setCloseHook([this] { handling([this] { HandleClose(); }); });
    setBlockingCall(true);
    try {
        Open();
    } catch (const EARPError &) {
        setBlockingCall(false);
        fireError(MyWebInfo::InvalidServer, {});
        return;
    } catch (const ESockError &) {
        setBlockingCall(false);
        fireError(MyWebInfo::SocketError, MyWebServer());
        Close();
        return;
    }
    setBlockingCall(false);
}

bool TMyWeb::PrepareTransfer()
{
    m_response = {};
    m_phase = Phase::Header;
    m_success = false;
    if (m_status != MyWebInfo::Available) {
        fireError(MyWebInfo::AlreadyBusy, MyWebServer());
        return false;
    }
    closeLocalFile(); // a cancelled or failed transfer may have left it open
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
    return true;
}

bool TMyWeb::SplitURL(ShortString &host, ShortString &portText, ShortString &path)
{
    // A line break or another control byte would go into the request line as it stands.
    const bool control = std::any_of(m_url.view().begin(), m_url.view().end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    m_https = !m_url.contains("http://") && m_url.contains("https://");
    if (control || (!m_url.contains("http://") && !m_https)) {
        fireError(MyWebInfo::BadURL, m_url);
        return false;
    }
    const ShortString rest = m_url.mid(m_https ? 8 : 7);
    const int slash = rest.indexOf('/');
    if (slash < 0) {
        fireError(MyWebInfo::BadURL, m_url);
        return false;
    }
    const ShortString hostAndPort = rest.left(slash);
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
    ShortString host, portText, path;
    if (!SplitURL(host, portText, path))
        return false;
    m_remoteFile = path;
    auto port = toInteger(portText);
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
    const bool proxied = m_useProxy && !IsNoProxyHost();
    if (proxied) {
        // Over TLS the proxy only opens a tunnel; the server itself gets the path.
        if (!m_https)
            m_remoteFile = m_url;
        host = m_proxy;
        portText = m_proxyPort;
    }
    m_hostHeader = urlPort == 443 ? urlHost : urlHost + ":" + ShortString::number(urlPort);
    setSecure(m_https ? urlHost : ShortString(),
              proxied ? urlHost + ":" + ShortString::number(urlPort) : ShortString());
    fireInfo(MyWebInfo::TraceIn, "Connect to Port : " + portText + " Host: " + host);
    port = toInteger(portText);
    if (!port) {
        fireError(MyWebInfo::BadURL, "Proxy port " + portText);
        return false;
    }
    setMyWebPort(proxied ? std::uint16_t(*port) : urlPort);
    setMyWebServer(host);
    m_status = MyWebInfo::Available;
    return true;
}

void TMyWeb::FillNoProxyList()
{
    m_noProxyList.clear();
    if (m_noProxyFor.contains(',')) {
        int from = 0;
        for (;;) {
            const int comma = m_noProxyFor.indexOf(',', from);
            m_noProxyList.push_back(
                m_noProxyFor.mid(from, comma < 0 ? ShortString::MaxLength : comma - from));
            runMessageLoop();
            if (comma < 0)
                break;
            from = comma + 1;
        }
    } else if (!m_noProxyFor.isEmpty()) {
        m_noProxyList.push_back(m_noProxyFor);
    }
}

bool TMyWeb::IsNoProxyHost()
{
    FillNoProxyList();
    bool match = false;
    const ShortString host = MyWebServer();
    for (const ShortString &entry : m_noProxyList) {
        runMessageLoop();
        if (MatchNoProxyEntry(host, entry))
            match = true;
    }
    return match;
}

bool TMyWeb::MatchNoProxyEntry(const ShortString &host, const ShortString &entry)
{
    // No backtracking: a '*' stops at the first occurrence of what follows it, and a text walked
    // to its end without a difference is a match.
    int h = 0, e = 0;
    const int hn = host.length(), en = entry.length();
    while (h < hn && e < en) {
        runMessageLoop();
        if (entry[e] == '?') {
            ++h;
            ++e;
        } else if (entry[e] == '*') {
            ++e;
            if (e < en && entry[e] == '.')
                ++e;
            if (e >= en)
                return true;
            while (h < hn && host[h] != entry[e]) {
                ++h;
                runMessageLoop();
            }
            if (h >= hn)
                return false;
            while (e < en && h < hn && entry[e] == '?') {
                ++h;
                ++e;
            }
        }
        if (h >= hn || e >= en)
            return true;
        if (host[h] != entry[e])
            return false;
        ++h;
        ++e;
    }
    return true;
}

void TMyWeb::HandleConnect()
{
    m_response.arrived = false;
    if (!SecureFailure().isEmpty()) {
        // The tunnel or the handshake failed: refused before a byte of the request went out.
        fireError(MyWebInfo::TlsError, ShortString::fromQString(SecureFailure()));
        Close();
        return;
    }
    if (ConnectError() != 0) {
        // Refused, unreachable or cancelled: nothing was connected, so nothing can be sent.
        fireError(MyWebInfo::SocketError, MyWebServer());
        Close();
        return;
    }
    fireInfo(MyWebInfo::ServerConnected, DottedAddress());
    if (m_action == TMyWebAction::Get)
        SendGetRequest();
    else if (m_action == TMyWebAction::Put)
        sendUpload();
    else if (m_action == TMyWebAction::Cancel)
        Cancel();
}

void TMyWeb::sendUpload()
{
    if (!SendPutHeaders())
        return;
    // Lets an early answer (a 401, say) arrive before the body goes out.
    for (int run = 0; run < PauseRuns; ++run)
        runMessageLoop();
    if (m_response.arrived) {
        m_response.arrived = false;
        ReportResult();
    } else if (!Connected()) {
        closeLocalFile(); // closed meanwhile (Abort, the time-out): nothing to send to
    } else {
        SendBody();
    }
}

// Requests.

bool TMyWeb::SendLine(const QByteArray &text)
{
    // Sent whole, whatever its length: a request cut short would let the server read the body
    // (or nothing) as the rest of the header.
    const QByteArray request = text + "\r\n";
    try {
        qsizetype done = 0;
        while (done < request.size()) {
            const ShortString slice(
                request.constData() + done,
                std::min<qsizetype>(request.size() - done, ShortString::MaxLength));
            Send(slice);
            done += LastCount();
        }
    } catch (const ESockError &) {
        fireInfo(MyWebInfo::WriteError, {});
        m_status = MyWebInfo::WriteError;
        Close();
        closeLocalFile();
        return false;
    }
    return true;
}

void TMyWeb::SendGetRequest()
{
    runMessageLoop();
    QByteArray request = "GET " + m_remoteFile.toByteArray() + " HTTP/1.0\r\n";
    if (Secure())
        request += "Host: " + m_hostHeader.toByteArray() + "\r\n"; // name-based hosting needs it
    if (!m_userCode.isEmpty())
        request += "Authorization: Basic " + m_userCode.toByteArray() + "\r\n";
    request += "User-Agent: SITElark/1.0\r\n\r\n";
    m_bytesTransferred = 0;
    if (SendLine(request))
        m_status = MyWebInfo::Busy;
    else
        fireInfo(MyWebInfo::WriteError, "Send Query Get File Error");
}

bool TMyWeb::SendPutHeaders()
{
    runMessageLoop();
    if (m_remoteFile.isEmpty()) {
        fireError(MyWebInfo::FileNotFound, "Empty");
        return false;
    }
    if (m_localFile.isEmpty()) {
        fireError(MyWebInfo::FileOpen, m_remoteFile);
        return false;
    }
    // Read and write access, although only read: a file that cannot be written is refused.
    // A missing file is refused too: its length could not be announced.
    auto file = std::make_unique<QFile>(m_localFile.toQString());
    if (!file->exists() || !file->open(QIODevice::ReadWrite)) {
        fireError(MyWebInfo::FileOpen, m_remoteFile);
        closeLocalFile();
        return false;
    }
    m_file = std::move(file);
    m_fileSize = m_file->size();
    QByteArray block = "PUT " + m_remoteFile.toByteArray() + " HTTP/1.0\r\n";
    if (Secure())
        block += "Host: " + m_hostHeader.toByteArray() + "\r\n";
    block += "Content-Type: text/html\r\n";
    block += "Content-Length: " + QByteArray::number(m_fileSize) + "\r\n";
    if (!m_userCode.isEmpty())
        block += "Authorization: Basic " + m_userCode.toByteArray() + "\r\n";
    block += "User-Agent: SITElark/1.0\r\n";
    if (!SendLine(block)) {
        fireInfo(MyWebInfo::WriteError, " Write error during Query Put File");
        return false;
    }
    m_status = MyWebInfo::Busy;
    return true;
}

void TMyWeb::SendBody()
{
    m_bytesTransferred = 0;
    m_transferTime = std::int32_t(GetTickCount());
    const std::int64_t size = m_fileSize;
    fireInfo(MyWebInfo::WebSize, ShortString::number(size));
    const std::int64_t chunks = size / ChunkSize + (size % ChunkSize ? 1 : 0);
    char buffer[ChunkSize];
    for (std::int64_t chunk = 1; chunk <= chunks; ++chunk) {
        const int length =
            (chunk == chunks && size % ChunkSize) ? int(size % ChunkSize) : ChunkSize;
        // A close notification may have closed the file meanwhile; a file that shrank is short.
        if (!m_file || m_file->read(buffer, length) != length) {
            fireInfo(MyWebInfo::FileRead, "Error read");
            // The server must not take a body cut short for the page.
            endTransfer(MyWebInfo::FileRead);
            return;
        }
        m_bytesTransferred += length;
        if (!SendChunk(ShortString(buffer, length))) {
            closeLocalFile();
            return;
        }
    }
    closeLocalFile();
    m_success = true;
}

bool TMyWeb::SendChunk(ShortString chunk)
{
    fireInfo(MyWebInfo::TraceOut, chunk);
    try {
        bool wouldBlock = false;
        while (!chunk.isEmpty()) {
            // The loop runs often enough for an early answer and the user's Abort (every
            // millisecond), and always before retrying a send that would block; one run per
            // 255-byte chunk would cost more than the send itself.
            if (wouldBlock || !m_pumpClock.isValid() || m_pumpClock.hasExpired(1)) {
                runMessageLoop();
                m_pumpClock.start();
            }
            SendGathered(chunk);
            const int count = LastCount();
            if (count >= chunk.length())
                break;
            wouldBlock = count == 0;
            chunk.remove(0, count);
        }
        // The base gathers chunks into large writes: the last one writes out the rest.
        if (m_bytesTransferred == m_fileSize)
            while (!FlushSends())
                runMessageLoop();
    } catch (const ESockError &) {
        fireInfo(MyWebInfo::WriteError, {});
        ReportResult();
        m_status = MyWebInfo::WriteError;
        fireError(MyWebInfo::WriteError, m_remoteFile);
        return false;
    }
    return true;
}

// The response.

void TMyWeb::HandleRead()
{
    m_response.arrived = true;
    ShortString piece;
    try {
        piece = Receive();
    } catch (const ESockError &) {
        fireInfo(MyWebInfo::ReadError, {});
        endTransfer(MyWebInfo::ReadError);
        return;
    }
    if (piece.isEmpty()) {
        fireInfo(MyWebInfo::TransferDone, " FSelection");
        return;
    }
    if (m_phase == Phase::Header) {
        emit activity();
        if (CollectHeader(piece)) {
            if (m_response.header.size() > MaxHeaderSize)
                protocolFailure("Header larger than 65536 bytes");
            return;
        }
        m_phase = Phase::Body;
        if (!splitHeader())
            return;
    }
    if (!ParseHeader())
        return;
    m_response.bodyBytes += piece.length();
    if (m_action == TMyWebAction::Get)
        WriteBodyPiece(piece);
    else if (m_action == TMyWebAction::Put)
        fireInfo(MyWebInfo::TraceOut, piece);
}

bool TMyWeb::CollectHeader(ShortString &piece)
{
    // The end (LF CR LF) may straddle two pieces: look at the stored tail and the piece together.
    const qsizetype tail = std::min<qsizetype>(m_response.header.size(), 2);
    char window[2 + ShortString::MaxLength];
    std::memcpy(window, m_response.header.constData() + m_response.header.size() - tail,
                std::size_t(tail));
    std::memcpy(window + tail, piece.data(), std::size_t(piece.length()));
    const std::string_view text(window, std::size_t(tail + piece.length()));
    const auto end = text.find("\n\r\n");
    if (end != std::string_view::npos) {
        const int taken = int(qsizetype(end) + 3 - tail);
        m_response.header.append(piece.data(), taken);
        piece = piece.mid(taken);
        return false;
    }
    // Every piece is kept, also one without a status line: a long header spans several.
    m_response.header.append(piece.data(), piece.length());
    return true;
}

bool TMyWeb::splitHeader()
{
    // The header no longer changes once complete: it is split into lines once, keeping only the
    // lines the parse acts on; the traces and the result still come again for every piece.
    qsizetype from = 0;
    bool first = true;
    for (;;) {
        const qsizetype end = m_response.header.indexOf("\r\n", from);
        if (end < 0)
            break; // text after the last line end is dropped
        const ShortString line(m_response.header.constData() + from, end - from);
        if (!first && isContentLengthLine(line)) {
            const auto value = toInteger(line.mid(15));
            // Two lengths that disagree leave the body's end unknown.
            if (!value || *value < 0 ||
                (m_response.announcedLength >= 0 && *value != m_response.announcedLength)) {
                protocolFailure(line);
                return false;
            }
            m_response.announcedLength = *value;
        }
        if (first || line.contains("Content-type: ") || line.contains("Content-length: ") ||
            line.contains("WWW-Authenticate: "))
            m_response.headerLines.push_back(line);
        first = false;
        from = end + 2;
    }
    return true;
}

bool TMyWeb::ParseHeader()
{
    // The header no longer changes once parsed: later pieces repeat the first parse's traces
    // without parsing it again.
    if (m_response.parsed) {
        // Held here: a handler may start a new transfer, which drops the response's traces.
        const std::shared_ptr<const std::vector<HeaderTrace>> traces = m_response.headerTraces;
        if (traces)
            for (const HeaderTrace &trace : *traces)
                fireInfo(trace.info, trace.text);
        return true;
    }
    for (std::size_t i = 0; i < m_response.headerLines.size(); ++i) {
        if (!ParseHeaderLine(m_response.headerLines[i], i == 0)) {
            protocolFailure(m_response.headerLines[i]);
            return false;
        }
    }
    if (m_response.statusCode == 0) {
        // No status line: whatever answered is not an HTTP server.
        protocolFailure(m_response.headerLines.empty() ? ShortString()
                                                       : m_response.headerLines.front());
        return false;
    }
    m_response.parsed = true;
    return true;
}

void TMyWeb::traceHeader(MyWebInfo info, const ShortString &text)
{
    if (!m_response.headerTraces)
        m_response.headerTraces = std::make_shared<std::vector<HeaderTrace>>();
    m_response.headerTraces->push_back({info, text});
    fireInfo(info, text);
}

bool TMyWeb::ParseHeaderLine(const ShortString &line, bool first)
{
    if (first && line.contains("HTTP")) {
        const int space = line.indexOf(' ');
        m_response.httpVersion = line.left(space + 1);
        const ShortString rest = line.mid(space + 1);
        const int codeEnd = rest.indexOf(' ');
        const ShortString codeText = codeEnd < 0 ? rest : rest.left(codeEnd);
        m_response.reason = codeEnd < 0 ? ShortString() : rest.mid(codeEnd);
        // Three digits exactly: a wider number would wrap into another status.
        if (codeText.length() != 3 || codeText[0] < '1' || codeText[0] > '9')
            return false;
        const auto code = toInteger(codeText);
        if (!code)
            return false;
        m_response.statusCode = std::uint16_t(*code);
        traceHeader(MyWebInfo::TraceIn, "Error Code : " + codeText);
        traceHeader(MyWebInfo::TraceIn, "Reason: " + m_response.reason);
        m_response.resultCode = resultOf(m_response.statusCode);
    } else if (line.contains("Content-type: ")) {
        m_response.contentType = line.mid(13);
        traceHeader(MyWebInfo::TraceIn, "Content-type: " + m_response.contentType);
    } else if (line.contains("Content-length: ")) {
        const ShortString valueText = line.mid(15);
        const auto value = toInteger(valueText);
        if (!value || *value < 0)
            return false;
        m_response.contentLength = *value;
        traceHeader(MyWebInfo::TraceIn, "Content-length: " + valueText);
    } else if (line.contains("WWW-Authenticate: ")) {
        const int open = line.indexOf('"');
        if (open < 0) {
            m_response.realm = ShortString();
        } else {
            const int close = line.indexOf('"', open + 1);
            m_response.realm =
                line.mid(open + 1, close < 0 ? ShortString::MaxLength : close - open - 1);
            traceHeader(MyWebInfo::TraceOut, "Authenticate:" + m_response.realm);
        }
    }
    return true;
}

void TMyWeb::protocolFailure(const ShortString &what)
{
    // Not an HTTP response we can read: the transfer ends here, nothing more is written.
    fireError(MyWebInfo::ProtocolError, what);
    endTransfer(MyWebInfo::ProtocolError);
}

bool TMyWeb::openDownload()
{
    if (m_localFile.isEmpty()) {
        fireError(MyWebInfo::FileOpen, m_remoteFile);
        return false;
    }
    try {
        const ShortString directory = directoryPart(m_localFile);
        if (!directory.isEmpty() && !DirExists(directory))
            MakeDirPath(directory);
    } catch (const EInOutError &) {
        fireError(MyWebInfo::FileOpen, m_remoteFile);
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
            fireError(MyWebInfo::FileOpen, m_remoteFile);
            return false;
        }
    }
    auto part = std::make_unique<DownloadFile>();
    if (!part->open(m_target)) {
        fireError(MyWebInfo::FileOpen, m_remoteFile);
        return false;
    }
    m_part = std::move(part);
    return true;
}

void TMyWeb::WriteBodyPiece(const ShortString &piece)
{
    // Only a success replaces the local file; an error page is traced, never written.
    if (m_response.statusCode < 200 || m_response.statusCode > 299) {
        fireInfo(MyWebInfo::TraceOut, piece);
        return;
    }
    if (!m_part) {
        if (!openDownload()) {
            endTransfer(MyWebInfo::FileOpen); // reported once: no later piece tries again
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
        fireInfo(MyWebInfo::FileWrite, failedWrite(m_localFile, m_part->error()));
        endTransfer(MyWebInfo::FileWrite);
        return;
    }
    m_bytesTransferred += piece.length();
}

DownloadFile::Commit TMyWeb::commitDownload(int &error)
{
    // Writes are gathered: a full disk may only show here. The replaced file keeps its mode; a
    // new one gets the usual mode, not the temporary file's 0600.
    struct stat old
    {
    };
    const mode_t mode = ::stat(QFile::encodeName(m_target).constData(), &old) == 0
                            ? (old.st_mode & 07777)
                            : newFileMode();
    return DownloadFile::commit(m_part, mode, error);
}

void TMyWeb::HandleClose()
{
    // What the response turned out to be decides what is reported after the close.
    enum class Outcome
    {
        Result,
        NoResponse,
        CutShort,
        Overlong,
        FileFailed
    } outcome = Outcome::Result;
    int writeError = 0;
    if (m_phase == Phase::Header || m_response.statusCode == 0) {
        outcome = Outcome::NoResponse;
    } else if (m_action == TMyWebAction::Get && m_response.statusCode >= 200 &&
               m_response.statusCode <= 299) {
        if (m_response.announcedLength >= 0 && m_response.bodyBytes < m_response.announcedLength)
            outcome = Outcome::CutShort;
        else if (m_response.announcedLength >= 0 &&
                 m_response.bodyBytes > m_response.announcedLength)
            outcome = Outcome::Overlong;
        else if (m_part) {
            const DownloadFile::Commit commit = commitDownload(writeError);
            // Closed while the file was synced (an abort, the time-out): nothing is reported,
            // and a transfer started meanwhile is not this one's to touch.
            if (commit == DownloadFile::Commit::Dropped)
                return;
            if (commit == DownloadFile::Commit::Failed)
                outcome = Outcome::FileFailed;
        }
    }
    closeLocalFile();
    fireInfo(MyWebInfo::DoDisconnected, {});
    m_status = MyWebInfo::Available;
    switch (outcome) {
    case Outcome::Result:
        ReportResult();
        break;
    case Outcome::NoResponse:
        fireError(MyWebInfo::ProtocolError, "No HTTP response");
        break;
    case Outcome::CutShort:
        fireError(MyWebInfo::ReadError,
                  "Body cut short: " + ShortString::number(m_response.bodyBytes) + " of " +
                      ShortString::number(m_response.announcedLength) + " bytes");
        break;
    case Outcome::Overlong:
        fireError(MyWebInfo::ProtocolError, "Body longer than its Content-Length");
        break;
    case Outcome::FileFailed:
        fireInfo(MyWebInfo::FileWrite, failedWrite(m_localFile, writeError));
        break;
    }
}

void TMyWeb::ReportResult()
{
    fireInfo(m_response.resultCode,
             m_response.reason + " Code" + ShortString::number(m_response.statusCode));
}

// Equivalence.

EquivalenceResult TMyWeb::LocalFromURL(const ShortString &url) const
{
    return Equivalence{m_urlEquivalence, m_localEquivalence}.localFromURL(url);
}

EquivalenceResult TMyWeb::URLFromLocal(const ShortString &local) const
{
    return Equivalence{m_urlEquivalence, m_localEquivalence}.urlFromLocal(local);
}
