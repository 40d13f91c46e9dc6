// The S3 runner: the listing first, then the plan's objects handed to at most `jobs` tasks.
#include "s3runner.h"

#include <QFile>

#include <algorithm>

namespace {

// Compares a bucket's listing with the plan, then runs the sends and deletes as tasks, several at
// once. start() asks for the listing page by page, and after the last page fill() hands out items
// through startNext(). A task's end, a record sync or an abort leads back to fill(), which starts
// more work or, once nothing is pending, finishes. m_next marks the first plan item not yet dealt
// with. Record tickets tie a finished object to its line on the disk, and a success with a ticket
// still unsynced is counted later, by synced().
const char ChangedThere[] = "changed in the bucket since it was last published";
const char NotOurs[] = "in the bucket already, not sent from here";

} // namespace

S3Runner::S3Runner(PublishRecord &record, PublishPlan plan, RunOptions options,
                   ConnectionSettings connection, S3Target target, QObject *parent)
    : QObject(parent)
    , m_record(record)
    , m_plan(std::move(plan))
    , m_options(options)
    , m_connection(std::move(connection))
    , m_target(std::move(target))
{
    // With less than 1, the loop in fill() would start nothing and the run would never end.
    m_options.jobs = std::clamp(m_options.jobs, 1, RunOptions::MaxJobs);
    m_progressTimer.setInterval(250);
    connect(&m_progressTimer, &QTimer::timeout, this, &S3Runner::reportProgress);
    // The totals cover sends and deletes, the bytes sends alone; folders, conflicts and unchanged
    // items found by the plan add nothing to them.
    for (const PlanItem &item : m_plan.items()) {
        if (item.action == PlanItem::Action::Send || item.action == PlanItem::Action::Delete)
            ++m_progress.filesTotal;
        if (item.action == PlanItem::Action::Send)
            m_progress.bytesTotal += item.size;
    }
    m_record.setSyncListener(
        [this](quint64 ticket, const QString &error) { synced(ticket, error); });
}

S3Runner::~S3Runner()
{
    // The listener holds this runner's address, so it is taken off the record, which outlives the
    // runner, before anything is destroyed. The tasks go next, while the members they reach
    // through their host still exist.
    m_record.setSyncListener({});
    m_tasks.clear();
}

void S3Runner::start()
{
    if (m_started)
        return;
    m_started = true;
    m_progressTimer.start();
    emit progress(m_progress);
    // A plan with an error ends through the usual way: stop() keeps the reason, and fill() finds
    // nothing under way and finishes, with the sends and deletes counted as not done.
    if (!m_plan.error().isEmpty()) {
        stop(m_plan.error());
        fill();
        return;
    }
    m_lister = std::make_unique<S3Exchange>(m_connection, m_options.silenceMs, m_target);
    connect(m_lister.get(), &S3Exchange::replied, this, &S3Runner::listed);
    connect(m_lister.get(), &S3Exchange::slowedDown, this, &S3Runner::slowedDown);
    listPage({});
}

void S3Runner::abort()
{
    if (!running() || m_summary.aborted)
        return;
    m_summary.aborted = true;
    emit notice(QStringLiteral("Aborted: no further file is started"), PublishRunner::Notice::Care);
    // The lister's Aborted reply arrives in listed(), which sees the flag and goes to fill().
    if (!m_listed && m_lister)
        m_lister->abort();
    for (const auto &task : m_tasks)
        task->abort();
    // Queued, so the run also ends when there was no task or listing whose end would call fill().
    // A further fill() after the finish does no harm, as m_finished stops it.
    QMetaObject::invokeMethod(this, &S3Runner::fill, Qt::QueuedConnection);
}

void S3Runner::listPage(const QByteArray &token)
{
    m_lister->send(m_target.bucket.listObjectsV2(m_target.prefix, token));
}

void S3Runner::listed(const S3Reply &reply)
{
    // The page is dropped and m_listed stays false, so no item is started from a listing cut
    // short.
    if (m_summary.aborted) {
        fill();
        return;
    }
    QString error;
    std::optional<S3ListingPage> page;
    if (reply.success())
        page = S3ListingPage::parse(reply.answer.body, &error);
    else
        error = reply.text();
    if (!page) {
        stop(QStringLiteral("the bucket %1 cannot be listed: %2")
                 .arg(QString::fromUtf8(m_target.bucket.name()), error));
        fill();
        return;
    }
    // Keys are held without the prefix, to be looked up by a plan item's path: with the prefix
    // "site/", the key "site/a/b.html" is held as "a/b.html".
    for (const S3Object &object : page->objects)
        if (object.key.startsWith(m_target.prefix))
            m_listing.insert(object.key.mid(m_target.prefix.size()), object);
    // m_listed waits for the last page: judged by a partial listing, an object on a later page
    // would seem absent and be sent as fresh.
    if (page->truncated)
        return listPage(page->nextContinuationToken);
    m_listed = true;
    fill();
}

bool S3Runner::anySendUnderWay() const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(), [](const auto &task) {
        return !task->ended() && task->item().action == PlanItem::Action::Send;
    });
}

// The one place where work is started and the end is decided. It may be called at any time and as
// often as wanted, since it looks at the state afresh.
void S3Runner::fill()
{
    if (m_finished)
        return;
    if (m_dryRun && m_listed && !m_summary.aborted) {
        reviseFromListing();
        return finish();
    }
    // startNext() also returns false when a delete has to wait for sends; the end of those tasks
    // brings control back here.
    while (m_listed && !m_summary.aborted && m_summary.stopped.isEmpty() &&
           int(m_tasks.size()) < m_options.jobs && startNext()) {
    }
    // busy() is true in a pause before a retry too, so a listing that waits to go again holds the
    // run open.
    const bool listing = m_lister && m_lister->busy();
    const bool rest = m_next < m_plan.items().size();
    if (m_tasks.empty() && !listing && !syncPending() &&
        (!rest || m_summary.aborted || !m_summary.stopped.isEmpty()))
        finish();
}

// Sets `fresh` when the listing lacks the path, and `check` when the listed ETag is still the
// recorded one. Equal bytes are looked for before `force`, so even a forced run does not send them
// again. Without `force`, a listed object that is neither equal nor as recorded is a conflict.
bool S3Runner::sendNeedsTask(const PlanItem &item, bool &fresh, bool &check)
{
    const auto listed = m_listing.constFind(item.path);
    fresh = listed == m_listing.constEnd();
    check = false;
    if (!fresh && !item.md5.isEmpty() && listed->singlePartMd5() == item.md5) {
        // The bucket holds these bytes already: recorded, not sent again.
        if (!recordSent(item.path, {item.size, item.sha256, {listed->etag, {}, item.size}}))
            return false;
        m_tickets.remove(item.path); // no task: the run's end waits for its line all the same
        ++m_summary.unchanged;
        ++m_progress.filesDone;
        // Counted as if sent, because the size is in bytesTotal and the progress must be able to
        // reach it.
        m_bytesEnded += item.size;
        return false;
    }
    if (fresh || m_options.force)
        return true;
    if (item.replaces && listed->etag == item.expected.etag) {
        check = true;
        return true;
    }
    conflictFound(m_next, QLatin1String(item.replaces ? ChangedThere : NotOurs));
    return false;
}

// The dry run's counterpart of sendNeedsTask() and the delete case of startNext(): it changes the
// plan's items and leaves the record and the bucket alone. An item whose path is not listed keeps
// its action.
void S3Runner::reviseFromListing()
{
    for (std::size_t index = 0; index < m_plan.items().size(); ++index) {
        const PlanItem &item = m_plan.items()[index];
        const auto listed = m_listing.constFind(item.path);
        if (listed == m_listing.constEnd())
            continue;
        const bool ours = item.replaces && listed->etag == item.expected.etag;
        if (item.action == PlanItem::Action::Send) {
            if (!item.md5.isEmpty() && listed->singlePartMd5() == item.md5)
                m_plan.markUnchanged(index, QStringLiteral("in the bucket already"));
            else if (!ours && !m_options.force)
                m_plan.markConflict(index, QLatin1String(item.replaces ? ChangedThere : NotOurs));
        } else if (item.action == PlanItem::Action::Delete && !ours && !m_options.force) {
            m_plan.markConflict(index, QLatin1String(ChangedThere));
        }
    }
}

// Settles a conflict seen in the listing, for which no task exists; one that a task meets goes
// through taskEnded() instead.
void S3Runner::conflictFound(std::size_t index, const QString &reason)
{
    const PlanItem &item = m_plan.items()[index];
    ++m_summary.conflicts;
    ++m_progress.filesDone;
    emit actionEnded(
        {item.action == PlanItem::Action::Delete ? RunAction::Kind::Delete : RunAction::Kind::Send,
         item.path, RunAction::Outcome::Conflict, reason});
    m_plan.markConflict(index, reason);
}

// Settles the items that need no task on the way and starts at most one task. True means a task
// was started, so fill() may ask again.
bool S3Runner::startNext()
{
    for (; m_next < m_plan.items().size() && m_summary.stopped.isEmpty(); ++m_next) {
        // A copy, as conflictFound() changes the plan's own item during this pass.
        const PlanItem item = m_plan.items()[m_next];
        bool fresh = false, check = false;
        switch (item.action) {
        case PlanItem::Action::Unchanged:
            ++m_summary.unchanged;
            continue;
        case PlanItem::Action::MakeFolder:
            continue; // a bucket has no folders
        case PlanItem::Action::Conflict:
            ++m_summary.conflicts;
            continue;
        case PlanItem::Action::Fail:
            ++m_summary.failed;
            emit actionEnded(
                {RunAction::Kind::Send, item.path, RunAction::Outcome::Failed, item.reason});
            continue;
        case PlanItem::Action::Delete: {
            // The return skips the loop's increment, so m_next stays on this delete and the next
            // fill() looks at it again.
            if (anySendUnderWay())
                return false; // objects go before deletes, as pages do
            const auto listed = m_listing.constFind(item.path);
            if (listed != m_listing.constEnd() && listed->etag != item.expected.etag &&
                !m_options.force) {
                conflictFound(m_next, QLatin1String(ChangedThere));
                continue;
            }
            check = !m_options.force;
            break;
        }
        case PlanItem::Action::Send:
            if (!sendNeedsTask(item, fresh, check))
                continue;
            break;
        }
        const QString local = m_record.site().folder + '/' + QFile::decodeName(item.path);
        // S3TaskHost is a private base, so the conversion is allowed only inside the class;
        // make_unique could not do it from a plain *this.
        S3TaskHost &host = *this;
        m_tasks.push_back(std::make_unique<S3Task>(host, m_next, item, local, fresh, check));
        // Done by hand, because the return below skips the loop's increment; without it the same
        // item would be started again.
        ++m_next;
        emit actionStarted({item.action == PlanItem::Action::Delete ? RunAction::Kind::Delete
                                                                    : RunAction::Kind::Send,
                            item.path,
                            RunAction::Outcome::Started,
                            {}});
        // Last, so that actionStarted comes before anything the task reports.
        m_tasks.back()->start();
        return true;
    }
    return false;
}

void S3Runner::taskEnded(S3Task &task)
{
    const PlanItem &item = task.item();
    const bool send = item.action == PlanItem::Action::Send;
    RunAction action{send ? RunAction::Kind::Send : RunAction::Kind::Delete, item.path,
                     RunAction::Outcome::Done, task.text()};
    switch (task.outcome()) {
    case PublishTask::Outcome::Sent:
    case PublishTask::Outcome::Deleted:
        break;
    case PublishTask::Outcome::Failed:
        action.outcome = RunAction::Outcome::Failed;
        break;
    case PublishTask::Outcome::Conflict:
        action.outcome = RunAction::Outcome::Conflict;
        m_plan.markConflict(task.index(), task.text());
        break;
    case PublishTask::Outcome::NotDone:
        action.outcome = RunAction::Outcome::NotDone;
        break;
    }
    // take() gives 0 for a path without a ticket, which is never above m_syncedTicket, so such an
    // action is counted at once. With ticket 7 and lines synced up to 5 it waits; synced up to 7,
    // it is counted here.
    const quint64 ticket = m_tickets.take(item.path);
    // Added for a failed or aborted send as well: reportProgress() leaves out ended tasks, so the
    // bytes would otherwise drop back.
    if (send)
        m_bytesEnded += item.size;
    // Done only once the record holds it on the disk: the sync's answer tells it.
    if (action.outcome == RunAction::Outcome::Done && ticket > m_syncedTicket)
        m_unsynced.push_back({ticket, action});
    else
        countDone(action);
    // The task is still on the stack: it goes, and the next starts, from the message loop.
    QMetaObject::invokeMethod(
        this, [this, t = &task] { release(t); }, Qt::QueuedConnection);
}

void S3Runner::countDone(const RunAction &action)
{
    switch (action.outcome) {
    case RunAction::Outcome::Done:
        ++(action.kind == RunAction::Kind::Send ? m_summary.sent : m_summary.deleted);
        break;
    case RunAction::Outcome::Failed:
        ++m_summary.failed;
        break;
    case RunAction::Outcome::Conflict:
        ++m_summary.conflicts;
        break;
    case RunAction::Outcome::NotDone:
        ++m_summary.notDone;
        break;
    case RunAction::Outcome::Started:
        break;
    }
    ++m_progress.filesDone;
    emit actionEnded(action);
}

void S3Runner::synced(quint64 ticket, const QString &error)
{
    // A ticket covers the lines before it: with 4, 6 and 9 waiting, ticket 6 settles the first two
    // and 9 stays. The maximum keeps a lower ticket that comes late from taking the mark back.
    m_syncedTicket = std::max(m_syncedTicket, ticket);
    while (!m_unsynced.empty() && m_unsynced.front().ticket <= m_syncedTicket) {
        countDone(m_unsynced.front().action);
        m_unsynced.pop_front();
    }
    if (!error.isEmpty()) {
        // From here syncPending() is false; otherwise the run would wait for lines that will not
        // be written.
        m_recordFailed = true;
        stop(QStringLiteral("the publish record cannot be written: %1").arg(error));
        // The bucket holds these, the record does not: the next run compares them by their MD5.
        for (Unsynced &object : std::exchange(m_unsynced, {})) {
            RunAction &action = object.action;
            action.outcome = RunAction::Outcome::Failed;
            action.text = (action.kind == RunAction::Kind::Send
                               ? QStringLiteral("accepted by the store (%1), but the publish "
                                                "record cannot be written")
                               : QStringLiteral("deleted (%1), but the publish record cannot "
                                                "be written"))
                              .arg(action.text);
            countDone(action);
        }
    }
    reportProgress();
    fill();
}

bool S3Runner::syncPending() const
{
    // The second test covers objects recorded without a task, which are not in m_unsynced: with 5
    // the last ticket and 3 synced, the run still waits.
    return !m_recordFailed && (!m_unsynced.empty() || m_syncedTicket < m_lastTicket);
}

void S3Runner::release(S3Task *task)
{
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                 [task](const auto &held) { return held.get() == task; }),
                  m_tasks.end());
    reportProgress();
    fill();
}

bool S3Runner::recordSent(const QByteArray &path, const RecordEntry &entry)
{
    // Ticket 0 means the line could not be queued. The run then stops, and the caller learns it
    // from the false.
    if (const quint64 ticket = m_record.queueSent(path, entry)) {
        m_tickets.insert(path, m_lastTicket = ticket);
        return true;
    }
    stop(QStringLiteral("the publish record cannot be written: %1").arg(m_record.error()));
    return false;
}

bool S3Runner::recordGone(const QByteArray &path)
{
    if (const quint64 ticket = m_record.queueGone(path)) {
        m_tickets.insert(path, m_lastTicket = ticket);
        return true;
    }
    stop(QStringLiteral("the publish record cannot be written: %1").arg(m_record.error()));
    return false;
}

void S3Runner::refused(const S3Reply &reply)
{
    stop(reply.text());
}

void S3Runner::slowedDown(int ms)
{
    // Only the first call halves the limit: 5 jobs become 2, and 1 stays 1. Later refusals leave
    // it as it is.
    if (std::exchange(m_saidSlowDown, true))
        return;
    // The stores ask for fewer requests at once, not only for later ones: the run goes on with
    // half its transfers (those under way end as they are).
    m_options.jobs = std::max(1, m_options.jobs / 2);
    emit notice(QStringLiteral("The store asks to slow down: requests it refused go again after "
                               "a pause (the first after %1 ms), and at most %2 files go at once "
                               "from now on")
                    .arg(ms)
                    .arg(m_options.jobs),
                PublishRunner::Notice::Care);
}

void S3Runner::stop(const QString &why)
{
    // The first reason is kept. Tasks under way run on to their end, and it is fill() that
    // finishes the run after them.
    if (!m_summary.stopped.isEmpty())
        return;
    m_summary.stopped = why;
    emit notice(QStringLiteral("Publishing stops: %1; no further file is started").arg(why),
                PublishRunner::Notice::Care);
}

void S3Runner::reportProgress()
{
    qint64 bytes = m_bytesEnded;
    for (const auto &task : m_tasks)
        if (!task->ended())
            bytes += task->bytesSent();
    m_progress.bytesDone = std::min(bytes, m_progress.bytesTotal);
    // A tick without new bytes is not reported, except once the files are all done, so that the
    // last state gets out. m_lastBytes starts at -1, so a first report of 0 bytes passes.
    if (m_progress.bytesDone == m_lastBytes && m_progress.filesDone != m_progress.filesTotal)
        return;
    m_lastBytes = m_progress.bytesDone;
    emit progress(m_progress);
}

// Adds the items from m_next to the end to the summary, so that those never reached show in it
// too. After a dry run m_next is still 0, and the whole revised plan is counted here, its sends
// and deletes as not done.
void S3Runner::countRest()
{
    for (; m_next < m_plan.items().size(); ++m_next) {
        switch (m_plan.items()[m_next].action) {
        case PlanItem::Action::Unchanged:
            ++m_summary.unchanged;
            break;
        case PlanItem::Action::Fail:
            ++m_summary.failed;
            break;
        case PlanItem::Action::Conflict:
            ++m_summary.conflicts;
            break;
        case PlanItem::Action::Send:
        case PlanItem::Action::Delete:
            ++m_summary.notDone;
            break;
        case PlanItem::Action::MakeFolder:
            break;
        }
    }
}

void S3Runner::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_progressTimer.stop();
    countRest();
    reportProgress();
    // Queued, because start() can get here directly when the plan has an error; the caller hears
    // finished() only after its call has returned.
    QMetaObject::invokeMethod(
        this, [this] { emit finished(m_summary); }, Qt::QueuedConnection);
}
