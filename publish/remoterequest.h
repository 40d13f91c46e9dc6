// One request of a publishing run on a connection of its own, and its answer as the run reads it.
#pragma once

#include "publish/recordfile.h"
#include "publish/sha256.h"

#include "web/authchallenge.h"
#include "web/chunkedbody.h"
#include "web/myweb.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

// Where requests go, as plain values from the settings.
struct ConnectionSettings
{
    bool useProxy = false;
    QByteArray proxyHost, proxyPort, noProxyFor;
    QString caFile; // extra trusted CA certificates for https://
};

struct RemoteCall
{
    QByteArray method; // "PUT" sends `body`; another sends it when given (an S3 POST)
    QByteArray url;    // whole, percent-encoded
    TMyWeb::Headers headers;
    std::unique_ptr<QIODevice> body;
    QString bodyName;      // the local file the body is read from: its type is told by it
    bool hashBody = false; // the answer's body is hashed (a GET that compares the server's copy)
    TMyWeb::Authorizer authorizer; // a Digest answer, made as the request goes
    // The answer's body is kept (an S3 store's XML: a listing, an upload id, an error), at most
    // MaxKeptBody bytes; a longer one fails the request.
    bool keepBody = false;
    // A GET whose page goes into this local file (written beside it, synced, renamed over it, as
    // the window's receive does) in place of being kept; only a 2xx page replaces it.
    QString saveTo = {};
    static constexpr qsizetype MaxKeptBody = qsizetype(16) << 20;
};

struct RemoteAnswer
{
    enum class Kind
    {
        Answered,    // the server answered with a status
        Unreachable, // no connection: refused, unknown host, TLS refused, a URL that cannot be used
        Failed,      // this request failed on a connection that was made (cut, no HTTP answer)
        TimedOut,    // nothing came for the silence limit
        Aborted,
    };
    Kind kind = Kind::Failed;
    int status = 0;
    QByteArray reason;                      // the status line's reason phrase
    QByteArray realm;                       // of a 401: its strongest challenge's
    std::optional<AuthChallenge> challenge; // of a 401: the strongest one this program answers
    Validators validators; // ETag, Last-Modified, and the Content-Length beside them
    QString failure;       // what went wrong, for every kind but Answered
    QByteArray bodySha256; // with hashBody: the digest of the answer's body
    QByteArray body;       // with keepBody: the answer's body, its chunked framing taken off
    QByteArray date;       // the answer's Date header

    bool success() const { return kind == Kind::Answered && status >= 200 && status <= 299; }
    // The server's answer ("403 Forbidden"), or the failure.
    QString text() const;
};

// The request goes through TMyWeb (one HTTP/1.0 request per connection, the proxy and the
// no-proxy list, https with the extra CA file); its reports become one answer, which comes
// from the message loop. A request that hears nothing for the silence limit is ended.
class RemoteRequest : public QObject
{
    Q_OBJECT
public:
    RemoteRequest(const ConnectionSettings &settings, int silenceMs, QObject *parent = nullptr);
    ~RemoteRequest() override;

    void start(RemoteCall call);
    // Ends the request under way at once; its answer says Aborted, unless the request had ended
    // already (its answer is then the one that came).
    void abort();
    bool busy() const { return m_busy; }
    // The upload's body bytes handed to the connection so far.
    qint64 bytesSent() const;

signals:
    void answered(const RemoteAnswer &answer);

private:
    void report(MyWebInfo info, const ShortString &text, bool error);
    void fail(RemoteAnswer::Kind kind, const QString &why);
    QString failureText(MyWebInfo info, const ShortString &text) const;
    QString endpoint() const;
    void watch();
    void bodyPiece(const ShortString &piece);
    void endLater();
    void ended();
    RemoteAnswer answer();

    ConnectionSettings m_settings;
    std::unique_ptr<TMyWeb> m_web;
    QTimer m_watch;
    int m_silenceMs;
    int m_silentTicks = 0, m_ticksAllowed = 1;
    bool m_heard = false;
    unsigned m_call = 0;
    bool m_busy = false, m_put = false, m_closed = false, m_hashing = false, m_keeping = false;
    bool m_ending = false; // its answer is on its way
    bool m_saving = false; // a GET into a local file
    RemoteAnswer::Kind m_kind = RemoteAnswer::Kind::Answered;
    QString m_failure;
    Sha256 m_body;
    qint64 m_bodyBytes = 0;
    std::optional<ChunkedBody> m_chunks; // a chunked answer's framing
    QByteArray m_kept;
};
