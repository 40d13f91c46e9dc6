// One S3 request of a publishing run: signed when it goes out, sent again when the store asks
// to slow down, and its answer read with the store's error.
#pragma once

#include "publish/remoterequest.h"
#include "publish/s3target.h"

#include "s3/s3error.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <random>

struct S3Reply
{
    RemoteAnswer answer;
    std::optional<S3Error> error; // the store's <Error>, when its answer was one
    QDateTime signedAt;

    bool success() const { return answer.success(); }
    const QByteArray &code() const;
    // "403 Forbidden: SignatureDoesNotMatch: ... (the store says: ...)", or the failure.
    QString text() const;
    // An answer that says every request of the run would fail alike (the clock, the keys, the
    // bucket): the run stops.
    bool stopsRun() const;
};

class S3Exchange : public QObject
{
    Q_OBJECT
public:
    // The body of a PUT or POST, opened afresh for each attempt; nullptr when it cannot be
    // opened (`failure` says why).
    using Body = std::function<std::unique_ptr<QIODevice>(QString &failure)>;

    S3Exchange(const ConnectionSettings &connection, int silenceMs, const S3Target &target,
               QObject *parent = nullptr);

    // `bodyName` tells TMyWeb the body's Content-Type, which the request must sign alike.
    void send(S3Request request, Body body = {}, const QString &bodyName = {});
    // A GET whose object goes into `localFile` (replaced only by a 2xx answer's whole body).
    void download(S3Request request, const QString &localFile);
    void abort();
    bool busy() const { return m_request.busy() || m_retry.isActive(); }
    // A request out on the wire (not a pause before a retry): the store may be acting on it.
    bool onTheWire() const { return m_request.busy(); }
    qint64 bytesSent() const { return m_request.bytesSent(); }

signals:
    void replied(const S3Reply &reply);
    // The store asked to slow down: the request goes again after `ms`.
    void slowedDown(int ms);

private:
    void attempt();
    void answered(const RemoteAnswer &answer);

    const S3Target &m_target;
    RemoteRequest m_request;
    QTimer m_retry;
    S3Request m_call;
    Body m_body;
    QString m_bodyName;
    QString m_saveTo;
    QDateTime m_signedAt;
    int m_retries = 0;
    std::minstd_rand m_random;
};
