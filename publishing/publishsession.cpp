// PublishSession: the plan made on a worker thread, then the runner driven and said.
#include "publishsession.h"

#include "publish/planprinter.h"
#include "publish/remotepath.h"

#include <QMetaObject>

namespace {

// Failures named one by one in the dialog; past these the table and the log hold them all.
constexpr int NamedFailures = 10;

// Ten paths are joined as they are; with 12, the first ten are followed by "and 2 more".
QString named(const QStringList &paths)
{
    QStringList shown = paths.mid(0, NamedFailures);
    if (paths.size() > NamedFailures)
        shown << QStringLiteral("and %1 more").arg(paths.size() - NamedFailures);
    return shown.join(QStringLiteral(", "));
}

} // namespace

// The provider is kept as a plain pointer and not owned, so it must outlive the session. It is
// handed to PublishRunner; the S3 runner gets its keys with the S3Target.
PublishSession::PublishSession(CredentialsProvider *credentials, QObject *parent)
    : QObject(parent)
    , m_credentials(credentials)
{}

PublishSession::~PublishSession()
{
    if (m_planning)
        m_planning->abandon();
    // The worker holds the same shared flag, so setting it reaches a plan still being made, and
    // the flag stays valid after the session is gone. It is null until the first start().
    if (m_cancel)
        *m_cancel = true;
    // Both runners were built on a reference to *m_record, so they must go before it.
    m_runner.reset();
    m_s3Runner.reset();
    m_record.reset();
}

void PublishSession::check(PublishJob job)
{
    start(std::move(job), true);
}

void PublishSession::publish(PublishJob job)
{
    start(std::move(job), false);
}

void PublishSession::start(PublishJob job, bool checkOnly)
{
    // A call while busy returns without any signal, so the caller hears nothing about the ignored
    // job.
    if (busy())
        return;
    m_failures.clear();
    m_conflicts.clear();
    // These three are copied because the job itself moves into the worker below, while the runners
    // that need them are built after planning.
    m_runOptions = job.run;
    m_connection = job.connection;
    m_s3 = job.s3;
    emit logLine((checkOnly ? QStringLiteral("Checking %1 against %2")
                            : QStringLiteral("Publishing %1 to %2"))
                     .arg(job.site.folder, QString::fromUtf8(job.site.urlPrefix)));
    setPhase(Phase::Planning);
    // Each start makes a new flag. Were one flag reused and set back to false, a worker aborted
    // earlier and still winding down would see its cancellation withdrawn.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const auto mode = checkOnly ? PublishRecord::Mode::Read : PublishRecord::Mode::Write;
    // The first function runs on the worker and captures no `this`, just the job, the mode and the
    // flag. The second is given its result and continues in prepared(). The shared_ptr lets a plan
    // whose record can only be moved be passed around.
    m_planning = WorkerResult<std::shared_ptr<PreparedPlan>>::start(
        this,
        [job = std::move(job), mode, cancel = m_cancel] {
            return std::make_shared<PreparedPlan>(
                PlanPreparation::prepare(job.site, job.rules, mode, job.plan, cancel.get()));
        },
        [this, checkOnly](std::shared_ptr<PreparedPlan> prepared) {
            // Cleared before going on, because an S3 check stays in the Planning phase after this
            // point: a null m_planning is how abort() knows that the worker is done.
            m_planning.reset();
            this->prepared(std::move(*prepared), checkOnly);
        });
}

void PublishSession::prepared(PreparedPlan prepared, bool checkOnly)
{
    if (!prepared.ok())
        return refuse(prepared.error);
    // Tested before anything is said of the plan: for a bucket the summary and `planned` wait
    // until the listing has been read.
    if (checkOnly && m_s3)
        return checkS3(std::move(prepared));
    emit logLine(planSummary(prepared.plan->counts()));
    emit planned(*prepared.plan, checkOnly);
    if (checkOnly) {
        setPhase(Phase::Idle);
        return;
    }
    run(std::move(prepared));
}

// A check against a bucket reads its listing as a run does, so that its plan is the run's.
void PublishSession::checkS3(PreparedPlan prepared)
{
    // Kept as a member because the runner refers to the record long after this function has
    // returned.
    m_record = std::move(prepared.record);
    m_s3Runner = std::make_unique<S3Runner>(*m_record, std::move(*prepared.plan), m_runOptions,
                                            m_connection, *m_s3);
    // Must come before start(), or the runner would carry the plan out.
    m_s3Runner->setDryRun(true);
    connect(m_s3Runner.get(), &S3Runner::finished, this, [this](const RunSummary &summary) {
        if (summary.stopped.isEmpty()) {
            // The runner's own plan is shown, since prepared.plan was moved into it and the
            // listing may have changed it.
            emit logLine(planSummary(m_s3Runner->plan().counts()));
            emit planned(m_s3Runner->plan(), true);
        }
        // The runner is still emitting: it goes from the message loop.
        QMetaObject::invokeMethod(
            this,
            [this, why = summary.stopped] {
                // By now `summary` may no longer exist, hence the copy of its reason in `why`. The
                // runner goes first, then the record it refers to; both ends lead to Idle, as
                // refuse() sets it too.
                m_s3Runner.reset();
                m_record.reset();
                why.isEmpty() ? setPhase(Phase::Idle) : refuse(why);
            },
            Qt::QueuedConnection);
    });
    m_s3Runner->start();
}

void PublishSession::run(PreparedPlan prepared)
{
    m_record = std::move(prepared.record);
    if (m_s3) {
        // The S3Target decides which runner is built; the other pointer stays null, and abort()
        // relies on that to pick the one to stop.
        m_s3Runner = std::make_unique<S3Runner>(*m_record, std::move(*prepared.plan), m_runOptions,
                                                m_connection, *m_s3);
        return follow(*m_s3Runner);
    }
    m_runner = std::make_unique<PublishRunner>(*m_record, std::move(*prepared.plan), m_runOptions,
                                               m_connection, m_credentials);
    follow(*m_runner);
}

template <typename Runner> void PublishSession::follow(Runner &runner)
{
    // The connections are made before start(), so that nothing emitted while starting is missed.
    // Ended actions pass through actionDone(), which collects failures and conflicts before
    // passing them on.
    connect(&runner, &Runner::actionStarted, this, &PublishSession::actionStarted);
    connect(&runner, &Runner::actionEnded, this, &PublishSession::actionDone);
    connect(&runner, &Runner::progress, this, &PublishSession::progress);
    connect(&runner, &Runner::notice, this,
            [this](const QString &text, PublishRunner::Notice kind) {
                emit logLine(text);
                // The proxy taken is no problem: the log keeps it, the dialog shows what needs
                // care.
                if (kind == PublishRunner::Notice::Care)
                    emit message(text);
            });
    connect(&runner, &Runner::finished, this, &PublishSession::ran);
    // Set before start(), so that an abort() called from one of the runner's first signals takes
    // the Running branch.
    setPhase(Phase::Running);
    runner.start();
}

void PublishSession::actionDone(const RunAction &action)
{
    emit logLine(actionLine(action));
    // Failures are kept as whole lines and conflicts as bare paths: the former are repeated one by
    // one at the end, the latter joined into a single sentence by sayWhatNeedsCare().
    if (action.outcome == RunAction::Outcome::Failed)
        m_failures << actionLine(action);
    else if (action.outcome == RunAction::Outcome::Conflict)
        m_conflicts << printablePath(action.path);
    emit actionEnded(action);
}

void PublishSession::ran(const RunSummary &summary)
{
    emit logLine(summary.text());
    sayWhatNeedsCare();
    // The runner is still emitting: it and the record go from the message loop, and with the
    // record its lock, so that another run of the site may start.
    QMetaObject::invokeMethod(
        this,
        [this, summary] {
            m_runner.reset();
            m_s3Runner.reset();
            m_record.reset();
            // The phase is still Running here, so a publish() called straight from a `finished`
            // handler is ignored; a caller that wants to start again must wait for
            // busyChanged(false).
            emit finished(summary);
            setPhase(Phase::Idle);
        },
        Qt::QueuedConnection);
}

void PublishSession::sayWhatNeedsCare()
{
    for (const QString &failure : m_failures.mid(0, NamedFailures))
        emit message(failure);
    // With 13 failures, ten messages come first and then "3 more failed".
    if (m_failures.size() > NamedFailures)
        emit message(QStringLiteral("%1 more failed: the table and the log name them all")
                         .arg(m_failures.size() - NamedFailures));
    // The advice is to turn on replacing, so it is left out when the run already had `force` set.
    if (!m_conflicts.isEmpty() && !m_runOptions.force) {
        const bool one = m_conflicts.size() == 1;
        // The count's arg() belongs to the plural text alone. With three conflicts it fills %1
        // with 3, and the last arg() puts the paths in %2; with one conflict the last arg() puts
        // the path in %1.
        const QString text =
            (one ? QStringLiteral("Someone changed %1 on the server since it was last "
                                  "published, so it was not replaced. To replace it with your "
                                  "copy, check \"Replace pages changed on the server\" and "
                                  "publish again.")
                 : QStringLiteral("Someone changed %1 pages on the server since they were last "
                                  "published, so they were not replaced: %2. To replace them "
                                  "with your copies, check \"Replace pages changed on the "
                                  "server\" and publish again.")
                       .arg(m_conflicts.size()))
                .arg(named(m_conflicts));
        emit logLine(text);
        emit message(text);
    }
}

void PublishSession::abort()
{
    switch (m_phase) {
    case Phase::Idle:
        return;
    case Phase::Planning:
        if (m_planning)
            m_planning->abandon();
        m_planning.reset();
        *m_cancel = true;
        m_s3Runner.reset(); // a check's listing
        m_record.reset();
        return refuse(QStringLiteral("Aborted before anything was sent"));
    // The phase is left alone here: ran() sets Idle once the runner has emitted `finished`.
    case Phase::Running:
        if (m_s3Runner)
            m_s3Runner->abort();
        else
            m_runner->abort();
        return;
    }
}

void PublishSession::refuse(const QString &why)
{
    emit logLine(why);
    emit message(why);
    setPhase(Phase::Idle);
}

void PublishSession::setPhase(Phase phase)
{
    // busyChanged tells of crossings to or from Idle, so going from Planning to Running emits
    // nothing.
    const bool wasBusy = busy();
    m_phase = phase;
    if (busy() != wasBusy)
        emit busyChanged(busy());
}
