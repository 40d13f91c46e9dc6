// One object of an S3 publishing run: the look at the bucket's copy, the send (in parts when it
// is large) or the delete, and the record of the success.
#pragma once

#include "publish/publishplan.h"
#include "publish/publishtask.h"
#include "publish/s3exchange.h"
#include "publish/s3target.h"

#include "s3/s3multipart.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class S3Task;

// What an object's task needs of its run.
class S3TaskHost
{
public:
    virtual ~S3TaskHost() = default;
    virtual const S3Target &target() const = 0;
    virtual const RunOptions &options() const = 0;
    virtual const ConnectionSettings &connection() const = 0;
    // Each returns false once the record cannot be written: the run then stops.
    virtual bool recordSent(const QByteArray &path, const RecordEntry &entry) = 0;
    virtual bool recordGone(const QByteArray &path) = 0;
    // An answer that refuses every request alike (S3Reply::stopsRun): the run stops.
    virtual void refused(const S3Reply &reply) = 0;
    virtual void slowedDown(int ms) = 0;
    virtual void taskEnded(S3Task &task) = 0;
};

class S3Task : public QObject
{
    Q_OBJECT
public:
    // The parts of one large file sent at once.
    static constexpr int PartsInFlight = 4;

    // `fresh`: the listing has no object there (the send says If-None-Match: *); `check`: HEAD
    // first and compare with the recorded ETag.
    S3Task(S3TaskHost &host, std::size_t index, const PlanItem &item, const QString &localPath,
           bool fresh, bool check);
    ~S3Task() override;

    void start();
    // Ends the task at once; an upload in parts is aborted at the store first.
    void abort();

    std::size_t index() const { return m_index; }
    const PlanItem &item() const { return m_item; }
    bool ended() const { return m_ended; }
    PublishTask::Outcome outcome() const { return m_outcome; }
    const QString &text() const { return m_text; }
    qint64 bytesSent() const;

private:
    enum class Step
    {
        Check,    // HEAD: does the bucket still hold what was sent?
        Put,      // the whole object
        Initiate, // an upload in parts begins
        Complete, // its parts are joined
        After,    // HEAD: the ETag the completion did not give
        Cancel,   // AbortMultipartUpload after a failure
        Delete,
    };

    void call(Step step);
    void replied(const S3Reply &reply);
    void onCheck(const S3Reply &reply);
    void proceed();
    void onPut(const S3Reply &reply);
    void onInitiate(const S3Reply &reply);
    void startPart(std::size_t slot);
    void onPart(std::size_t slot, const S3Reply &reply);
    void partsFailed(const QString &why);
    void settle();
    void cancelUpload(const QString &why);
    void onComplete(const S3Reply &reply);
    void onAfter(const S3Reply &reply);
    void onCancel(const S3Reply &reply);
    void onDelete(const S3Reply &reply);
    void sent(const QByteArray &etag, const QString &text);
    // Fails with the store's answer; one that refuses every request alike stops the run too.
    void refusedBy(const S3Reply &reply);
    void fail(const QString &why);
    void end(PublishTask::Outcome outcome, const QString &text);

    QByteArray key() const { return m_host.target().key(m_item.path); }
    bool multipart() const { return m_item.size > S3Multipart::Threshold; }
    S3Exchange::Body partBody(qint64 offset, qint64 length) const;

    S3TaskHost &m_host;
    std::size_t m_index;
    PlanItem m_item;
    QString m_localPath;
    bool m_fresh, m_check;
    Step m_step = Step::Check;
    std::unique_ptr<S3Exchange> m_main;
    // An upload in parts: its id, the parts done, and the ones under way (a slot each).
    QByteArray m_uploadId;
    QList<S3Multipart::Part> m_parts;
    std::vector<std::unique_ptr<S3Exchange>> m_partSlots;
    std::vector<int> m_partOf; // the part each slot sends; 0 when idle
    int m_nextPart = 1;
    qint64 m_partBytes = 0; // of the parts done
    QString m_failure;      // why the parts stopped
    bool m_aborted = false, m_ended = false;
    PublishTask::Outcome m_outcome = PublishTask::Outcome::NotDone;
    QString m_text;
};
