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

void runMessageLoop()
{
    QCoreApplication::processEvents();
}

// A local file that could not take the download: its name and the system's reason.
ShortString failedWrite(const ShortString &localFile, int error)
{
    return localFile + ": " + ShortString::fromQString(errorText(error));
}

// The mode a new file gets from the umask, as an ordinary create would give it.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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
    const bool proxied = m_useProxy && !NoProxyList(m_noProxyFor).matches(host);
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
        switch (m_response.head->collect(piece)) {
        case ResponseHead::Collect::More:
            return;
        case ResponseHead::Collect::TooLarge:
            protocolFailure("Header larger than 65536 bytes");
            return;
        case ResponseHead::Collect::Complete:
            break;
        }
        m_phase = Phase::Body;
    }
    if (!ParseHeader())
        return;
    m_response.bodyBytes += piece.length();
    if (m_action == TMyWebAction::Get)
        WriteBodyPiece(piece);
    else if (m_action == TMyWebAction::Put)
        fireInfo(MyWebInfo::TraceOut, piece);
}

bool TMyWeb::ParseHeader()
{
    // The head no longer changes once parsed: later pieces repeat the first parse's traces.
    // Held here: a handler may start a new transfer, which drops the response's head.
    const std::shared_ptr<const ResponseHead> head = m_response.head;
    const bool first = !head->parsed();
    const bool readable = !first || m_response.head->parse();
    for (const ResponseHead::Trace &trace : head->traces())
        fireInfo(trace.info, trace.text);
    if (!readable)
        protocolFailure(head->failure());
    return readable;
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
    if (m_response.head->statusCode() < 200 || m_response.head->statusCode() > 299) {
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
    if (m_phase == Phase::Header || m_response.head->statusCode() == 0) {
        outcome = Outcome::NoResponse;
    } else if (m_action == TMyWebAction::Get && m_response.head->statusCode() >= 200 &&
               m_response.head->statusCode() <= 299) {
        if (m_response.head->AnnouncedLength() >= 0 &&
            m_response.bodyBytes < m_response.head->AnnouncedLength())
            outcome = Outcome::CutShort;
        else if (m_response.head->AnnouncedLength() >= 0 &&
                 m_response.bodyBytes > m_response.head->AnnouncedLength())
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
                      ShortString::number(m_response.head->AnnouncedLength()) + " bytes");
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
    fireInfo(m_response.head->result(), m_response.head->resultText());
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
