// PublishSession: a check or a run of one site as the window starts it, without a widget.
#pragma once

#include "planpreparation.h"

#include "publish/credentialsprovider.h"
#include "publish/publishrunner.h"
#include "publish/s3runner.h"
#include "publish/s3target.h"

#include "platform/core/workerresult.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// What a check or a run is asked to do.
struct PublishJob
{
    Site site;
    ExcludeRules rules;
    ConnectionSettings connection;
    PlanOptions plan;
    RunOptions run;
    // An S3 bucket in place of a WebDAV server (the plan then says objectStore).
    std::optional<S3Target> s3 = {};
};

// The record is opened and the folder walked and hashed on a worker thread, so the window stays
// usable however large the site; the plan comes back through the message loop. A check then
// ends (nothing was locked, made or sent); a run hands the plan to the publisher's runner and
// passes on what it says, and lets the record go once it has finished. Everything a user should
// read comes as `message`, everything the log keeps as `logLine`.
class PublishSession : public QObject
{
    Q_OBJECT
public:
    enum class Phase
    {
        Idle,
        Planning,
        Running,
    };

    explicit PublishSession(CredentialsProvider *credentials, QObject *parent = nullptr);
    // A run still going is dropped: the requests under way close, each success is recorded.
    ~PublishSession() override;

    // The dry run: the plan, with nothing locked, made or sent. Ignored while busy.
    void check(PublishJob job);
    // The run: the folder is walked again (it may have changed since a check) and the plan
    // carried out. Ignored while busy.
    void publish(PublishJob job);
    // While planning nothing will be sent; while running the runner starts nothing more and
    // ends the requests under way.
    void abort();

    Phase phase() const { return m_phase; }
    bool busy() const { return m_phase != Phase::Idle; }

signals:
    void busyChanged(bool busy);
    // The plan of a check, or of a run before anything is sent.
    void planned(const PublishPlan &plan, bool checkOnly);
    void actionStarted(const RunAction &action);
    void actionEnded(const RunAction &action);
    void progress(const RunProgress &progress);
    // A run's end, once its last request has ended; busyChanged(false) follows.
    void finished(const RunSummary &summary);
    // For the log: what starts, the plan's summary, each action as it ends, the notices and the
    // run's summary.
    void logLine(const QString &line);
    // For the user to read in the dialog: why nothing could be done, the run's notices, what
    // failed and the way out of conflicts.
    void message(const QString &text);

private:
    void start(PublishJob job, bool checkOnly);
    void prepared(PreparedPlan prepared, bool checkOnly);
    void checkS3(PreparedPlan prepared);
    void run(PreparedPlan prepared);
    // The runner's signals passed on, either runner's.
    template <typename Runner> void follow(Runner &runner);
    void actionDone(const RunAction &action);
    void ran(const RunSummary &summary);
    // The failures named, and the way out of conflicts.
    void sayWhatNeedsCare();
    void refuse(const QString &why);
    void setPhase(Phase phase);

    CredentialsProvider *m_credentials;
    Phase m_phase = Phase::Idle;
    std::shared_ptr<WorkerResult<std::shared_ptr<PreparedPlan>>> m_planning;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    RunOptions m_runOptions;
    ConnectionSettings m_connection;
    // The runner goes before the record it writes.
    std::unique_ptr<PublishRecord> m_record;
    std::unique_ptr<PublishRunner> m_runner;
    std::optional<S3Target> m_s3;
    std::unique_ptr<S3Runner> m_s3Runner;
    QStringList m_failures, m_conflicts;
};
