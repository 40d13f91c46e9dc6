// A publishing run's request: TMyWeb's reports read into one answer.
#include "remoterequest.h"

#include "platform/core/errortext.h"

#include <algorithm>

// Runs one HTTP request at a time on a TMyWeb and boils its reports down to one RemoteAnswer.
// start() resets the state and sets the action; reports, body pieces, the silence timer and
// abort() then record trouble through fail(), which keeps the first failure. The end goes through
// endLater() and the event loop to ended(), which emits answered with what answer() puts together.
// A caller should look at the answer's kind before its other fields, as a failed request may still
// carry a status.
QString RemoteAnswer::text() const
{
    if (kind != Kind::Answered)
        return failure;
    return reason.isEmpty() ? QString::number(status)
                            : QString::number(status) + ' ' + QString::fromUtf8(reason);
}

RemoteRequest::RemoteRequest(const ConnectionSettings &settings, int silenceMs, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_web(std::make_unique<TMyWeb>())
    , m_silenceMs(silenceMs)
{
    m_web->setUseProxy(settings.useProxy);
    m_web->setProxy(ShortString(settings.proxyHost));
    m_web->setProxyPort(ShortString(settings.proxyPort));
    m_web->setNoProxyfor(ShortString(settings.noProxyFor));
    m_web->setCaFile(settings.caFile);
    m_web->setOnMyWebInfo(
        [this](QObject *, MyWebInfo info, const ShortString &text) { report(info, text, false); });
    m_web->setOnMyWebError(
        [this](QObject *, MyWebInfo info, const ShortString &text) { report(info, text, true); });
    // Any traffic counts as a sign of life, so a long transfer may exceed the limit as long as
    // something moves.
    connect(m_web.get(), &TMyWeb::activity, this, [this] { m_heard = true; });
    connect(m_web.get(), &TMyWeb::finished, this, &RemoteRequest::endLater);
    // The silence is looked at eight times a limit, never more than once a second.
    const int interval = std::clamp(silenceMs / 8, 10, 1000);
    // Rounded up so that the ticks cover the whole limit: 2000 ms gives 8 ticks of 250 ms, 30000
    // ms gives 30 ticks of a second, and 40 ms gives 4 ticks of the smallest interval, 10 ms.
    m_ticksAllowed = std::max(1, (silenceMs + interval - 1) / interval);
    m_watch.setInterval(interval);
    connect(&m_watch, &QTimer::timeout, this, &RemoteRequest::watch);
}

RemoteRequest::~RemoteRequest() = default;

void RemoteRequest::start(RemoteCall call)
{
    // The new number makes an end still queued for an earlier request void, so that request emits
    // no answered.
    ++m_call;
    m_busy = true;
    m_ending = false;
    m_closed = false;
    m_kind = RemoteAnswer::Kind::Answered;
    m_failure.clear();
    m_silentTicks = 0;
    // Read before call.body is moved away below. A PUT counts as an upload even without a body,
    // and any other method does when it has one.
    m_put = call.method == "PUT" || call.body;
    m_hashing = call.hashBody;
    m_keeping = call.keepBody;
    m_body.finish();
    m_chunks.reset();
    m_kept.clear();
    m_web->setStatus(MyWebInfo::Available);
    m_web->setFullURL(call.url);
    m_web->setRequestHeaders(std::move(call.headers));
    m_web->setAuthorizer(std::move(call.authorizer));
    m_web->setRequestMethod(call.method);
    m_bodyBytes = 0;
    // The sink is set on every start, to an empty one when nobody needs the body, so that one left
    // from an earlier request is not called.
    m_web->setBodySink(m_hashing || m_keeping ? TMyWeb::BodySink([this](const ShortString &piece) {
        bodyPiece(piece);
    })
                                              : TMyWeb::BodySink());
    if (m_put)
        m_web->setUploadSource(std::move(call.body), call.bodyName);
    // saveTo is ignored for an upload.
    m_saving = !m_put && !call.saveTo.isEmpty();
    if (m_saving)
        m_web->setLocalFile(ShortString::fromQString(call.saveTo));
    m_watch.start();
    // Everything above must be in place by now, since setting the action starts the transfer.
    m_web->setAction(m_put      ? TMyWebAction::Put
                     : m_saving ? TMyWebAction::Get
                                : TMyWebAction::Request);
    // A start that failed its checks has reported, and no transfer will end.
    if (m_busy && m_web->State() == TransferState::Idle)
        endLater();
}

void RemoteRequest::bodyPiece(const ShortString &piece)
{
    if (piece.isEmpty())
        return;
    // Decided when a piece arrives, as the response's header is known by then; the one decoder
    // then serves the whole body.
    if (m_web->ResponseHeader().chunked() && !m_chunks)
        m_chunks.emplace();
    QByteArray data;
    if (m_chunks) {
        // Whatever follows the last chunk or a broken one is ignored.
        if (m_chunks->state() != ChunkedBody::State::More)
            return;
        if (m_chunks->add(piece.data(), piece.length(), data) == ChunkedBody::State::Broken)
            fail(RemoteAnswer::Kind::Failed,
                 QStringLiteral("the chunked answer of %1 cannot be read").arg(endpoint()));
    } else {
        data = piece.toByteArray();
    }
    if (m_hashing)
        m_body.add(data.constData(), std::size_t(data.size()));
    // Counts the bytes after any chunk decoding; answer() compares the sum with the announced
    // length.
    m_bodyBytes += data.size();
    if (!m_keeping)
        return;
    // Tested before appending, so m_kept never grows past the limit; a body of exactly MaxKeptBody
    // bytes is kept.
    if (m_kept.size() + data.size() > RemoteCall::MaxKeptBody) {
        fail(RemoteAnswer::Kind::Failed,
             QStringLiteral("the answer of %1 is larger than 16 MiB").arg(endpoint()));
        m_web->Close();
        endLater();
        return;
    }
    m_kept += data;
}

void RemoteRequest::abort()
{
    // A request whose end is on its way keeps its answer: a 2xx that came is not lost.
    if (!m_busy || m_ending)
        return;
    // Recorded before Close(), so that anything the closing reports comes second and is dropped by
    // fail().
    fail(RemoteAnswer::Kind::Aborted, QStringLiteral("aborted"));
    m_web->Close();
    endLater();
}

qint64 RemoteRequest::bytesSent() const
{
    // The count has a meaning only during an upload; once ended() has cleared m_busy the result is
    // 0 again.
    return m_busy && m_put ? m_web->BytesTransferred() : 0;
}

void RemoteRequest::fail(RemoteAnswer::Kind kind, const QString &why)
{
    // The first failure is the one that ended the request; what follows comes of it.
    if (m_kind != RemoteAnswer::Kind::Answered)
        return;
    m_kind = kind;
    m_failure = why;
}

void RemoteRequest::report(MyWebInfo info, const ShortString &text, bool error)
{
    m_heard = true;
    switch (info) {
    case MyWebInfo::DoDisconnected:
        // answer() needs this mark: without it a request that has no failure is still not taken as
        // answered.
        m_closed = true;
        return;
    case MyWebInfo::SocketError:
    case MyWebInfo::InvalidServer:
    case MyWebInfo::TlsError:
    case MyWebInfo::BadURL:
    case MyWebInfo::NoServer:
    case MyWebInfo::NoWinsock:
        // These reports mean that no connection came about, and count only when they arrive
        // through the error handler.
        if (error)
            fail(RemoteAnswer::Kind::Unreachable, failureText(info, text));
        return;
    case MyWebInfo::ReadError:
    case MyWebInfo::WriteError:
    case MyWebInfo::FileRead:
    case MyWebInfo::FileWrite:
        // Trouble during the transfer counts from either handler, so `error` is not asked.
        fail(RemoteAnswer::Kind::Failed, failureText(info, text));
        return;
    default:
        if (error)
            fail(RemoteAnswer::Kind::Failed, failureText(info, text));
        return;
    }
}

QString RemoteRequest::endpoint() const
{
    const QString address =
        m_web->MyWebServer().toQString() + ':' + QString::number(m_web->MyWebPort());
    // When the component's server is the configured proxy host, the message names it as such: "the
    // proxy cache:3128" for a host "cache".
    const bool proxy =
        m_settings.useProxy && m_web->MyWebServer().toByteArray() == m_settings.proxyHost;
    return proxy ? QStringLiteral("the proxy ") + address : address;
}

QString RemoteRequest::failureText(MyWebInfo info, const ShortString &text) const
{
    const QString said = text.toQString().trimmed();
    switch (info) {
    case MyWebInfo::SocketError: {
        // The reason comes from the component's connect error, not from the report's text.
        const QString reason = errorText(m_web->ConnectError());
        return QStringLiteral("cannot connect to %1: %2")
            .arg(endpoint(), reason.isEmpty() ? QStringLiteral("the connection failed") : reason);
    }
    case MyWebInfo::InvalidServer:
        return QStringLiteral("the host name %1 cannot be found")
            .arg(m_web->MyWebServer().toQString());
    case MyWebInfo::BadURL:
        return QStringLiteral("the URL cannot be used: %1").arg(said);
    case MyWebInfo::ProtocolError:
        return QStringLiteral("no HTTP answer from %1: %2").arg(endpoint(), said);
    case MyWebInfo::ReadError:
        return QStringLiteral("the connection to %1 ended before the whole answer came")
            .arg(endpoint());
    case MyWebInfo::WriteError:
        return QStringLiteral("the connection to %1 ended while the request was sent")
            .arg(endpoint());
    case MyWebInfo::FileRead:
        return QStringLiteral("the local file became shorter while it was sent");
    case MyWebInfo::FileOpen:
        return QStringLiteral("the local file cannot be opened");
    default:
        return said;
    }
}

void RemoteRequest::watch()
{
    // Reads and clears the mark in one step, so each tick asks whether anything was heard since
    // the one before. With a limit of 2000 ms the eighth silent tick in a row ends the request.
    if (std::exchange(m_heard, false)) {
        m_silentTicks = 0;
        return;
    }
    if (++m_silentTicks < m_ticksAllowed)
        return;
    fail(RemoteAnswer::Kind::TimedOut, QStringLiteral("no answer from %1 for %2 s")
                                           .arg(endpoint())
                                           .arg(double(m_silenceMs) / 1000.0));
    m_web->Close();
    endLater();
}

// Can be called once per request, as it moves the kept body out and finishes the hash. Its own
// checks change only the returned copy, and only while that still says Answered, so an earlier
// failure keeps its text.
RemoteAnswer RemoteRequest::answer()
{
    RemoteAnswer answer;
    const ResponseHead &head = m_web->ResponseHeader();
    answer.kind = m_kind;
    answer.failure = m_failure;
    // A real answer needs both the disconnect report and a status code.
    if (m_kind == RemoteAnswer::Kind::Answered && (!m_closed || head.statusCode() == 0)) {
        answer.kind = RemoteAnswer::Kind::Failed;
        answer.failure = QStringLiteral("no HTTP answer from %1").arg(endpoint());
    }
    answer.status = head.statusCode();
    answer.reason = head.reason().toByteArray().trimmed();
    if (answer.status == 401)
        answer.challenge =
            AuthChallenge::strongest(AuthChallenge::parse(m_web->AuthenticateValues()));
    // The realm belongs to the challenge that was chosen; the header's own is used when there is
    // none.
    answer.realm = answer.challenge ? answer.challenge->realm() : head.realm().toByteArray();
    answer.validators = {head.etag(), head.lastModified(), head.AnnouncedLength()};
    answer.date = head.date();
    answer.body = std::exchange(m_kept, {});
    // A chunked body that never came to its last chunk was cut short.
    if (m_chunks && m_chunks->state() != ChunkedBody::State::Done &&
        answer.kind == RemoteAnswer::Kind::Answered) {
        answer.kind = RemoteAnswer::Kind::Failed;
        answer.failure = QStringLiteral("the answer of %1 was cut short").arg(endpoint());
    }
    // Filled for failed requests too, where it covers only the bytes that came.
    if (m_hashing)
        answer.bodySha256 = m_body.finish();
    // A body of the wrong length would compare as another copy: it is a failed request.
    if (m_hashing && !m_chunks && answer.kind == RemoteAnswer::Kind::Answered &&
        answer.validators.length >= 0 && m_bodyBytes != answer.validators.length) {
        answer.kind = RemoteAnswer::Kind::Failed;
        answer.failure = QStringLiteral("the answer of %1 was cut short").arg(endpoint());
    }
    return answer;
}

void RemoteRequest::endLater()
{
    // The answer is read once the component has left its own handlers, and only for the request
    // that ended: an abort's end may be on its way when the next request starts.
    m_ending = true;
    // Copied now, to be compared later: if request 3 is aborted and 4 starts at once, the queued
    // call still holds 3 and does nothing.
    const unsigned call = m_call;
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            if (call == m_call)
                ended();
        },
        Qt::QueuedConnection);
}

void RemoteRequest::ended()
{
    // An abort and the component's finished signal can each queue an end for the same request; the
    // second stops here, so answered is emitted once.
    if (!m_busy)
        return;
    // Cleared before the signal, so that a slot connected to answered may start the next request
    // directly.
    m_busy = false;
    m_watch.stop();
    emit answered(answer());
}
