// The publisher's runner for an S3 bucket: the bucket's listing compared with the plan, then the
// objects sent, several at once, and the ones gone locally deleted; what it does said as it goes.
#pragma once

#include "publish/publishplan.h"
#include "publish/publishrecord.h"
#include "publish/publishrunner.h"
#include "publish/s3exchange.h"
#include "publish/s3target.h"
#include "publish/s3task.h"

#include "s3/s3listing.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

// Like PublishRunner, from the caller's message loop with the same signals, at most `jobs`
// objects at once. First the bucket is listed under the prefix (ListObjectsV2): an object whose
// ETag is the local file's MD5 is there already; one whose ETag is not the recorded one was
// changed by someone else (a conflict, kept and named); one the record does not know is someone
// else's unless it holds the same bytes. Each success is recorded with the store's ETag, and
// counts as done once its record line is synced (on the record's own thread, while the next
// objects go). An answer that would refuse every request alike (the keys, the clock, the bucket)
// stops the run.
class S3Runner : public QObject, private S3TaskHost
{
    Q_OBJECT
public:
    S3Runner(PublishRecord &record, PublishPlan plan, RunOptions options,
             ConnectionSettings connection, S3Target target, QObject *parent = nullptr);
    ~S3Runner() override;

    // A dry run: the bucket is listed and the plan revised by what the listing says, as a run
    // would (bytes there already unchanged, others' objects conflicts); nothing is sent or
    // recorded. plan() then holds what a run would do.
    void setDryRun(bool dryRun) { m_dryRun = dryRun; }
    void start();
    void abort();
    bool running() const { return m_started && !m_finished; }
    const PublishPlan &plan() const { return m_plan; }
    const RunSummary &summary() const { return m_summary; }
    // Objects whose requests are under way (their record lines may wait longer to be synced).
    int underWay() const { return int(m_tasks.size()); }

signals:
    void actionStarted(const RunAction &action);
    void actionEnded(const RunAction &action);
    // Every notice of a bucket's run needs care (a store slowing down, why the run stopped).
    void notice(const QString &text, PublishRunner::Notice kind);
    void progress(const RunProgress &progress);
    void finished(const RunSummary &summary);

private:
    // S3TaskHost
    const S3Target &target() const override { return m_target; }
    const RunOptions &options() const override { return m_options; }
    const ConnectionSettings &connection() const override { return m_connection; }
    bool recordSent(const QByteArray &path, const RecordEntry &entry) override;
    bool recordGone(const QByteArray &path) override;
    void refused(const S3Reply &reply) override;
    void slowedDown(int ms) override;
    void taskEnded(S3Task &task) override;

    void listPage(const QByteArray &token);
    void listed(const S3Reply &reply);
    void fill();
    bool startNext();
    // What the listing says of a send; false when the item needs no task.
    bool sendNeedsTask(const PlanItem &item, bool &fresh, bool &check);
    void conflictFound(std::size_t index, const QString &reason);
    void reviseFromListing();
    void release(S3Task *task);
    bool anySendUnderWay() const;
    void stop(const QString &why);
    void reportProgress();
    // The record's lines up to `ticket` are on the disk, or `error` says why no more will be.
    void synced(quint64 ticket, const QString &error);
    void countDone(const RunAction &action);
    bool syncPending() const;
    void countRest();
    void finish();

    PublishRecord &m_record;
    PublishPlan m_plan;
    RunOptions m_options;
    ConnectionSettings m_connection;
    S3Target m_target;
    std::unique_ptr<S3Exchange> m_lister;
    QHash<QByteArray, S3Object> m_listing; // by the site's path
    bool m_listed = false;
    std::vector<std::unique_ptr<S3Task>> m_tasks;
    std::size_t m_next = 0;
    RunSummary m_summary;
    RunProgress m_progress;
    QTimer m_progressTimer;
    qint64 m_lastBytes = -1;
    qint64 m_bytesEnded = 0;
    // Objects the store took whose record lines are not synced yet, in the order recorded.
    struct Unsynced
    {
        quint64 ticket = 0;
        RunAction action;
    };
    std::deque<Unsynced> m_unsynced;
    QHash<QByteArray, quint64> m_tickets; // of the objects recorded, until their tasks end
    quint64 m_lastTicket = 0, m_syncedTicket = 0;
    bool m_recordFailed = false;
    bool m_saidSlowDown = false;
    bool m_dryRun = false;
    bool m_started = false, m_finished = false;
};
