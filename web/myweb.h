// TMyWeb: moves one file per transfer between the local disk and a web server over HTTP/1.0.
#pragma once

#include "platform/net/starsock.h"
#include "web/downloadfile.h"
#include "web/equivalence.h"
#include "web/mywebinfo.h"
#include "web/noproxylist.h"
#include "web/proxytunnel.h"
#include "web/responsehead.h"

#include "platform/net/weburl.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPair>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Where a transfer stands; it changes in one place only (setState), and every transfer ends in
// one place (finish), which closes the connection, commits or drops the temporary file and makes
// the ending's reports once.
enum class TransferState : std::uint8_t
{
    Idle,        // no transfer: waits for Get or Put
    Resolving,   // waits for the server's name to be looked up
    Connecting,  // waits for the connect notification (through a proxy's tunnel: its answer, then
                 // the handshake's notification)
    Pausing,     // upload: the header block is out; waits for the pause to end or an answer
    SendingBody, // upload: the body goes out as fast as the socket takes it
    Receiving,   // waits for the response, its body and the server's close
    Committing   // download: waits for the complete file's sync before it replaces the target
};

class TMyWeb : public TStarSock
{
    Q_OBJECT
public:
    explicit TMyWeb(QObject *owner = nullptr);
    ~TMyWeb() override;

    const ShortString &MyWebServer() const { return Host(); }
    void setMyWebServer(const ShortString &host) { setHost(host); }
    std::uint16_t MyWebPort() const { return Port(); }
    void setMyWebPort(std::uint16_t port) { setPort(port); }
    const ShortString &UserName() const { return m_userName; }
    void setUserName(const ShortString &name) { m_userName = name; }
    const ShortString &UserPassword() const { return m_userPassword; }
    void setUserPassword(const ShortString &password) { m_userPassword = password; }
    const ShortString &UserCode() const { return m_userCode; }
    void setUserCode(const ShortString &code) { m_userCode = code; }
    // Beyond the original: the Authorization header's whole value for a request, made as the
    // request is sent from its method and the path the server receives (a proxy hands it the
    // path, not the whole URL the request line names), as a Digest answer needs them; when it
    // gives a value, that goes in place of UserCode's "Basic " one. Each request asks it again.
    using Authorizer = std::function<QByteArray(const QByteArray &method, const QByteArray &path)>;
    void setAuthorizer(Authorizer authorizer) { m_authorizer = std::move(authorizer); }
    // Writing Action is the command entry: Get and Put start a transfer, Cancel ends one.
    TMyWebAction Action() const { return m_action; }
    void setAction(TMyWebAction action);
    const ShortString &LocalFile() const { return m_localFile; }
    void setLocalFile(const ShortString &path) { m_localFile = path; }
    const ShortString &RemoteFile() const { return m_remoteFile; }
    void setRemoteFile(const ShortString &uri) { m_remoteFile = uri; }
    const ShortString &MyWeb_URL() const { return m_url; }
    void setMyWeb_URL(const ShortString &url)
    {
        m_url = url;
        m_fullUrl = url.toByteArray();
    }
    // The equivalence pair, whole as the settings hold it (the conversions refuse a prefix over
    // 255 bytes rather than cut it).
    const QByteArray &URLEquivalence() const { return m_urlEquivalence; }
    void setURLEquivalence(const QByteArray &prefix) { m_urlEquivalence = prefix; }
    const QByteArray &LocalEquivalence() const { return m_localEquivalence; }
    void setLocalEquivalence(const QByteArray &prefix) { m_localEquivalence = prefix; }
    const ShortString &Proxy() const { return m_proxy; }
    void setProxy(const ShortString &host) { m_proxy = host; }
    const ShortString &ProxyPort() const { return m_proxyPort; }
    void setProxyPort(const ShortString &port) { m_proxyPort = port; }
    const ShortString &NoProxyfor() const { return m_noProxyFor; }
    void setNoProxyfor(const ShortString &hosts) { m_noProxyFor = hosts; }
    bool UseProxy() const { return m_useProxy; }
    void setUseProxy(bool use) { m_useProxy = use; }
    const TMyWebInfoEvent &OnMyWebInfo() const { return m_onInfo; }
    void setOnMyWebInfo(TMyWebInfoEvent handler) { m_onInfo = std::move(handler); }
    const TMyWebInfoEvent &OnMyWebError() const { return m_onError; }
    void setOnMyWebError(TMyWebInfoEvent handler) { m_onError = std::move(handler); }
    std::int32_t BytesTransferred() const { return m_bytesTransferred; }
    void setBytesTransferred(std::int32_t) {}
    std::int32_t TransferTime() const { return m_transferTime; }
    void setTransferTime(std::int32_t) {}
    MyWebInfo Status() const { return m_status; }
    void setStatus(MyWebInfo status) { m_status = status; }
    const ShortString &Version() const { return m_version; }
    void setVersion(const ShortString &) {}
    bool Success() const { return m_success; }
    void setSuccess(bool success) { m_success = success; }
    // For the owner's progress display: the body's announced length (Content-Length in any
    // spelling; -1 when none), and the size of the file being sent.
    std::int64_t AnnouncedLength() const { return m_response.head.AnnouncedLength(); }
    std::int64_t UploadSize() const { return m_fileSize; }
    // The status code of the last response; 0 until a status line has been read.
    std::uint16_t StatusCode() const { return m_response.head.statusCode(); }
    TransferState State() const { return m_state; }
    // The realm the last response's WWW-Authenticate named; empty when it named none.
    const ShortString &Realm() const { return m_response.head.realm(); }
    // Every WWW-Authenticate value of the last response, in order (a 401 may offer several
    // challenges, in one field or in several); none until its head is whole.
    QList<QByteArray> AuthenticateValues() const
    {
        return m_response.head.fieldValues("WWW-Authenticate");
    }
    // The server, port and path of the URL the transfer went to, whichever host it connected to
    // (the proxy, when one is used); set when a transfer starts.
    const WebUrl &URLParts() const { return m_urlParts; }
    // While a report of the response head's traces is under way, what it tells; None during
    // every other report.
    ResponseHead::TraceKind HeaderTrace() const { return m_headerTrace; }
    // The status line's reason, its leading blank kept; empty until a status line has been read.
    const ShortString &Reason() const { return m_response.head.reason(); }

    // Beyond the original, for the site publisher; the window uses none of it, so its requests
    // and reports stay as they were.
    // A URL of any length in place of MyWeb_URL, which then holds its first 255 bytes for the
    // reports (setMyWeb_URL sets both): a site's deep paths, percent-encoded, grow long.
    const QByteArray &FullURL() const { return m_fullUrl; }
    void setFullURL(const QByteArray &url)
    {
        m_fullUrl = url;
        m_url = ShortString(url);
    }
    // The method of the Request action: a word of letters (HEAD, MKCOL, MOVE, DELETE, GET); for
    // Put, a method with a body in place of PUT (an S3 POST), when set.
    const QByteArray &RequestMethod() const { return m_method; }
    void setRequestMethod(const QByteArray &method) { m_method = method; }
    // Header lines that every request carries after its own (If-Match, Destination, Overwrite,
    // Authorization). A name that is not a token, or a value holding a line break or another
    // control character, ends the start with BadHTTPRequest: nothing is sent.
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    const Headers &RequestHeaders() const { return m_headers; }
    void setRequestHeaders(Headers headers) { m_headers = std::move(headers); }
    // For the next Put only: the body is read from `source` (open; its size() is announced) in
    // place of LocalFile, which is then not opened; its type is told by `fileName`. The caller
    // may so check what it sends.
    void setUploadSource(std::unique_ptr<QIODevice> source, const QString &fileName)
    {
        m_source = std::move(source);
        m_sourceName = fileName;
    }
    // Each piece of the body of a Request's answer (or of a Put's, or of a Get's that is no
    // success, when set), before it is traced.
    using BodySink = std::function<void(const ShortString &piece)>;
    void setBodySink(BodySink sink) { m_bodySink = std::move(sink); }
    // The head of the last answer: status, validators (ETag, Last-Modified), realm.
    const ResponseHead &ResponseHeader() const { return m_response.head; }

    // The pause between an upload's header block and its body, to let an early answer (401,
    // 413) arrive before the body is sent in vain: twice the connection's set-up time plus 2 ms,
    // from 2 ms to 250 ms. It ends at once when the answer's head has come.
    static int pauseFor(qint64 setupMs);
    // The type an upload is announced with: the file's own, told by its name and then by its
    // content ("text/html" for .htm and .html). An S3 upload signs the same value.
    static QByteArray contentTypeOf(const QString &fileName);

    // Ends the transfer without a report: the connection is closed, and a download that has not
    // completed is dropped (the local file stays as it was).
    void Close() override;

    // The local file of a URL and the URL of a local file, through the equivalence pair; the
    // owner shows the notices and creates the directory.
    EquivalenceResult LocalFromURL(const ShortString &url) const;
    EquivalenceResult URLFromLocal(const ShortString &local) const;

signals:
    // A piece of a response's header arrived: the transfer is alive, though nothing is reported
    // until the header is whole. Each piece after it is reported.
    void activity();
    // The transfer has ended and reports nothing more; a new one may start.
    void finished();

protected:
    void StartTransfer();
    bool PrepareTransfer();
    bool ChooseServer();
    bool SplitURL(ShortString &host, ShortString &portText, QByteArray &path);

    void HandleConnect();
    void SendGetRequest();
    void SendQuery();
    void HandleRead();
    void HandleWrite();
    void HandleClose();
    // Reports the head's traces (again for every piece); false when it cannot be read.
    bool ParseHeader();
    void WriteBodyPiece(const ShortString &piece);
    void answerBodyPiece(const ShortString &piece);
    void ReportResult();

    bool SendPutHeaders();
    void endPause();
    // Ends an upload answered before its body went out once that answer is whole.
    void endEarlyAnswer();
    void SendBody();

private:
    // How a transfer ends; finish() makes each ending's reports.
    enum class Ending
    {
        Silent,        // Cancel or the owner's close: nothing is reported
        Error,         // an error report of its own
        Failure,       // a failure reported as progress (ReadError, FileRead, FileWrite)
        RequestUnsent, // the request or header block could not be sent
        BodyUnsent,    // a chunk of the body could not be sent
        Closed,        // the server closed: DoDisconnected, then the outcome of the response
    };
    // What a close says of the response.
    enum class Verdict
    {
        Result,
        NoResponse,
        CutShort,
        CutOff, // over TLS, a body of no length ended without close_notify
        Overlong,
        FileFailed
    };

    void fireInfo(MyWebInfo info, const ShortString &addinfo);
    void fireError(MyWebInfo info, const ShortString &addinfo);
    void setState(TransferState next);
    // `status` becomes Status() unless it is Available; `info` and `text` are the report's.
    void finish(Ending ending, MyWebInfo info = MyWebInfo::Available, const ShortString &text = {},
                MyWebInfo status = MyWebInfo::Available);
    // `text` says how the body was cut short, or why the file could not be made durable.
    void reportClose(Verdict verdict, const ShortString &text);
    Verdict verdict() const;
    void Cancel();
    void protocolFailure(const ShortString &what);
    bool sendRequest(const QByteArray &request);
    // The Authorization line of a request, or nothing when it carries no credentials.
    QByteArray authorizationLine(const QByteArray &method) const;
    // Through a proxy over TLS: the tunnel is asked for once the proxy is connected, and the
    // handshake starts once it is open.
    void askForTunnel();
    void readTunnelAnswer();
    void tunnelFailed();
    // Whether RequestHeaders and RequestMethod can be sent as they stand; says why not.
    bool checkRequest();
    QByteArray headerLines() const;
    bool openDownload();
    void commitDownload();
    // A complete answer of no bytes to a receive, which saves an empty page.
    bool emptyPage() const;
    // Runs `step` from the message loop, unless the transfer has ended or changed meanwhile.
    void later(void (TMyWeb::*step)());

    ShortString m_userName, m_userPassword, m_userCode;
    Authorizer m_authorizer;
    TMyWebAction m_action = TMyWebAction::None;
    ShortString m_localFile, m_remoteFile, m_url;
    QByteArray m_fullUrl;       // MyWeb_URL, or a longer one
    QByteArray m_requestTarget; // the request's target as sent: RemoteFile, whole
    QByteArray m_method;
    Headers m_headers;
    BodySink m_bodySink;
    QByteArray m_urlEquivalence, m_localEquivalence;
    ShortString m_proxy, m_proxyPort, m_noProxyFor;
    bool m_useProxy = false;
    bool m_https = false;     // the URL's scheme, set by SplitURL
    ShortString m_hostHeader; // what a request names in Host:
    WebUrl m_urlParts;        // the URL's own server and path
    // An https:// transfer through the proxy: its tunnel, and the server TLS is then spoken with.
    std::optional<ProxyTunnel> m_tunnel;
    ShortString m_tunnelServer;
    TMyWebInfoEvent m_onInfo, m_onError;
    std::int32_t m_bytesTransferred = 0;
    std::int32_t m_transferTime = 0;
    MyWebInfo m_status = MyWebInfo::Available;
    ShortString m_version;
    bool m_success = false;

    TransferState m_state = TransferState::Idle;
    ResponseHead::TraceKind m_headerTrace = ResponseHead::TraceKind::None;
    unsigned m_run = 0;    // counts transfers: a step queued for an earlier one does nothing
    QElapsedTimer m_setup; // from the connection's start to its connect notification
    QTimer m_pause;        // the upload's pause, a single shot

    // The response of the transfer under way; a start resets it in one statement.
    struct Response
    {
        ResponseHead head;
        std::int64_t bodyBytes = 0; // body bytes received
        bool arrived = false;       // something came during an upload's pause
        bool early = false;         // the upload was answered before its body went out
    } m_response;

    std::unique_ptr<QIODevice> m_file;   // the local file of an upload while open
    std::unique_ptr<QIODevice> m_source; // what the next Put sends in place of LocalFile
    QString m_sourceName;
    std::int64_t m_chunks = 0, m_chunk = 0; // the body's chunks, and the next one to send
    ShortString m_unsent;                   // what the socket has not taken of the current chunk
    // A download is written beside its target and renamed over it once complete.
    std::unique_ptr<DownloadFile> m_part;
    QString m_target; // the file the download replaces (a symbolic link's target)
    std::int64_t m_fileSize = 0;
};
