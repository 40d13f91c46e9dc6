// An S3 request: signed at each attempt, retried after SlowDown or 503, its answer read.
#include "s3exchange.h"

#include "s3/s3backoff.h"

#include <algorithm>
#include <iterator>

// Takes an S3 request through as many attempts as the store's refusals call for. send() and
// download() keep the request and go to attempt(), which signs it with the current time and starts
// m_request. answered() then emits replied(), or arms m_retry, whose timeout leads back to
// attempt(). The request, the maker of its body and the retry count live in members between
// attempts, so a new send() before replied() would overwrite them.
const QByteArray &S3Reply::code() const
{
    static const QByteArray none;
    return error ? error->code : none;
}

QString S3Reply::text() const
{
    if (!error || answer.kind != RemoteAnswer::Kind::Answered)
        return answer.text();
    return answer.text() + QStringLiteral(": ") + error->describe(signedAt, answer.date);
}

bool S3Reply::stopsRun() const
{
    static const QByteArray codes[] = {
        "RequestTimeTooSkewed", "SignatureDoesNotMatch", "InvalidAccessKeyId", "NoSuchBucket",
        "AccessDenied",         "InvalidToken",          "ExpiredToken"};
    if (answer.kind == RemoteAnswer::Kind::Unreachable)
        return true;
    // code() is empty when no store error was read, and that matches nothing here: a bare 403 does
    // not stop the run.
    return std::find(std::begin(codes), std::end(codes), code()) != std::end(codes);
}

S3Exchange::S3Exchange(const ConnectionSettings &connection, int silenceMs, const S3Target &target,
                       QObject *parent)
    : QObject(parent)
    , m_target(target)
    , m_request(connection, silenceMs)
    , m_random(std::random_device{}())
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &S3Exchange::attempt);
    connect(&m_request, &RemoteRequest::answered, this, &S3Exchange::answered);
}

void S3Exchange::send(S3Request request, Body body, const QString &bodyName)
{
    m_call = std::move(request);
    m_body = std::move(body);
    m_bodyName = bodyName;
    m_saveTo.clear();
    m_retries = 0;
    attempt();
}

void S3Exchange::download(S3Request request, const QString &localFile)
{
    m_call = std::move(request);
    m_body = {};
    m_bodyName.clear();
    m_saveTo = localFile;
    m_retries = 0;
    attempt();
}

void S3Exchange::abort()
{
    // In a pause m_request has nothing under way to answer for, so the Aborted reply is made here
    // and emitted before abort() returns.
    if (m_retry.isActive()) {
        m_retry.stop();
        RemoteAnswer aborted;
        aborted.kind = RemoteAnswer::Kind::Aborted;
        aborted.failure = QStringLiteral("aborted");
        emit replied({aborted, std::nullopt, m_signedAt});
        return;
    }
    m_request.abort();
}

void S3Exchange::attempt()
{
    RemoteCall call;
    call.method = m_call.method;
    call.url = m_target.bucket.url(m_call);
    call.keepBody = true;
    call.saveTo = m_saveTo;
    // One time serves the signer and the reply, where S3Reply::text() passes it on beside the
    // store's Date.
    m_signedAt = QDateTime::currentDateTimeUtc();
    const bool withBody = bool(m_body);
    // With a body, TMyWeb announces its Content-Type itself (the one signed) and its length.
    for (const S3Header &header : m_call.headers)
        if (!withBody || header.first.compare("Content-Type", Qt::CaseInsensitive) != 0)
            call.headers.push_back(header);
    if (!withBody && m_call.method == "POST")
        call.headers.push_back({"Content-Length", "0"});
    call.headers += m_target.signer.sign(m_call, m_signedAt);
    if (withBody) {
        QString failure;
        call.body = m_body(failure);
        if (!call.body) {
            RemoteAnswer failed;
            failed.kind = RemoteAnswer::Kind::Failed;
            failed.failure = failure;
            // Queued, so that replied() does not come while send() is still running.
            QMetaObject::invokeMethod(
                this,
                [this, failed] {
                    emit replied({failed, std::nullopt, m_signedAt});
                },
                Qt::QueuedConnection);
            return;
        }
        call.bodyName = m_bodyName;
    }
    m_request.start(std::move(call));
}

void S3Exchange::answered(const RemoteAnswer &answer)
{
    S3Reply reply{answer, std::nullopt, m_signedAt};
    if (answer.kind == RemoteAnswer::Kind::Answered && !answer.success())
        reply.error = S3Error::parse(answer.body);
    if (answer.kind == RemoteAnswer::Kind::Answered &&
        S3Backoff::asksToRetry(answer.status, reply.code())) {
        // The count goes up first, so the first refusal asks for delay 1; with no pause given, the
        // refusal itself becomes the reply.
        const auto pause = S3Backoff::delay(++m_retries, std::uint32_t(m_random()));
        if (pause) {
            emit slowedDown(int(pause->count()));
            m_retry.start(*pause);
            return;
        }
    }
    emit replied(reply);
}
