// TMyWeb: moves one file per transfer between the local disk and a web server over HTTP/1.0.
#pragma once

#include "platform/starsock.h"
#include "web/downloadfile.h"
#include "web/equivalence.h"
#include "web/mywebinfo.h"
#include "web/noproxylist.h"
#include "web/responsehead.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    // Writing Action is the command entry: Get and Put start a transfer, Cancel ends one.
    TMyWebAction Action() const { return m_action; }
    void setAction(TMyWebAction action);
    const ShortString &LocalFile() const { return m_localFile; }
    void setLocalFile(const ShortString &path) { m_localFile = path; }
    const ShortString &RemoteFile() const { return m_remoteFile; }
    void setRemoteFile(const ShortString &uri) { m_remoteFile = uri; }
    const ShortString &MyWeb_URL() const { return m_url; }
    void setMyWeb_URL(const ShortString &url) { m_url = url; }
    const ShortString &URLEquivalence() const { return m_urlEquivalence; }
    void setURLEquivalence(const ShortString &prefix) { m_urlEquivalence = prefix; }
    const ShortString &LocalEquivalence() const { return m_localEquivalence; }
    void setLocalEquivalence(const ShortString &prefix) { m_localEquivalence = prefix; }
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
    // For the owner's progress display: the body's announced length, and the size of the file
    // being sent.
    // The body's length the response announces (Content-Length in any spelling), -1 when none.
    std::int64_t AnnouncedLength() const { return m_response.head->AnnouncedLength(); }
    std::int64_t UploadSize() const { return m_fileSize; }
    void setSuccess(bool success) { m_success = success; }
    // True while the component is inside its own handling of a command or of the connection,
    // which may run nested message loops: a reply to a report must wait until it is false.
    bool Handling() const { return m_handling > 0; }
    // Asks for handlingEnded once, the next time the component leaves its outermost handling:
    // that happens for every piece, and nobody waits for most.
    void notifyWhenHandlingEnds() { m_handlingEndWanted = true; }

signals:
    // The component has left its outermost handling, as asked: what waited for it may go on.
    void handlingEnded();

public:
    // The status code of the last response; 0 until a status line has been read.
    std::uint16_t StatusCode() const { return m_response.head->statusCode(); }

    // Also drops a download that has not completed: the local file stays as it was.
    void Close() override;

    // The local file of a URL and the URL of a local file, through the equivalence pair; the
    // owner shows the notices and creates the directory.
    EquivalenceResult LocalFromURL(const ShortString &url) const;
    EquivalenceResult URLFromLocal(const ShortString &local) const;

signals:
    // A piece of a response's header arrived: the transfer is alive, though nothing is reported
    // until the header is whole. Each piece after it is reported.
    void activity();

protected:
    void handling(const std::function<void()> &work);
    // The end of one handling; the outermost tells whoever asked.
    void left();
    void StartTransfer();
    bool PrepareTransfer();
    bool ChooseServer();
    bool SplitURL(ShortString &host, ShortString &portText, ShortString &path);

    void HandleConnect();
    void SendGetRequest();
    bool SendLine(const QByteArray &text);
    void HandleRead();
    // Reports the head's traces (again for every piece); false when it cannot be read.
    bool ParseHeader();
    void WriteBodyPiece(const ShortString &piece);
    void HandleClose();
    void ReportResult();

    // The header block, the pause for an early answer, then the body.
    void sendUpload();
    bool SendPutHeaders();
    void SendBody();
    bool SendChunk(ShortString chunk);

private:
    void fireInfo(MyWebInfo info, const ShortString &addinfo);
    void fireError(MyWebInfo info, const ShortString &addinfo);
    void Cancel();
    void closeLocalFile();
    void protocolFailure(const ShortString &what);
    // Ends the transfer at once after a failure already reported: the connection is closed and
    // a download's temporary file removed.
    void endTransfer(MyWebInfo status);
    bool openDownload();
    // `error` tells why a commit failed (an errno value).
    DownloadFile::Commit commitDownload(int &error);

    ShortString m_userName, m_userPassword, m_userCode;
    TMyWebAction m_action = TMyWebAction::None;
    ShortString m_localFile, m_remoteFile, m_url;
    ShortString m_urlEquivalence, m_localEquivalence;
    ShortString m_proxy, m_proxyPort, m_noProxyFor;
    bool m_useProxy = false;
    bool m_https = false;     // the URL's scheme, set by SplitURL
    ShortString m_hostHeader; // what a request over TLS names in Host:
    TMyWebInfoEvent m_onInfo, m_onError;
    std::int32_t m_bytesTransferred = 0;
    std::int32_t m_transferTime = 0;
    MyWebInfo m_status = MyWebInfo::Available;
    int m_handling = 0;
    bool m_handlingEndWanted = false;
    ShortString m_version;
    bool m_success = false;

    // Where the response stands: its header still coming, or its body.
    enum class Phase
    {
        Header,
        Body
    };
    Phase m_phase = Phase::Header;

    // The response of the transfer under way; a start resets it in one statement.
    struct Response
    {
        // Shared with a report of its traces under way: a handler may start a new transfer.
        std::shared_ptr<ResponseHead> head = std::make_shared<ResponseHead>();
        std::int64_t bodyBytes = 0; // body bytes received
        bool arrived = false;       // something came during an upload's pause
    } m_response;

    QElapsedTimer m_pumpClock;     // when the upload last let the message loop run
    std::unique_ptr<QFile> m_file; // the local file of an upload while open
    // A download is written beside its target and renamed over it once complete.
    std::unique_ptr<DownloadFile> m_part;
    QString m_target; // the file the download replaces (a symbolic link's target)
    std::int64_t m_fileSize = 0;
};
