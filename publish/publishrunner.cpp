// The runner: the plan's pages handed to at most `jobs` tasks, each on its own request, and
// what they need of the run (credentials, folders, the record) kept here once for all.
#include "publishrunner.h"

#include "publish/remotepath.h"

#include "web/environmentproxy.h"
#include "web/noproxylist.h"

#include "platform/net/weburl.h"

#include <QPointer>

#include <algorithm>

// Carries out a publish plan by walking its items with one cursor and giving each page to send or
// delete to a free slot, whose task reports back through the TaskHost methods. fill() is the hub:
// starting, the release of an ended task, a sync of the record and an abort all lead to it, and it
// either starts more pages or finishes the run. Successes wait under their record ticket until the
// sync covers them, while other outcomes count at once. Ended tasks are destroyed from the message
// loop, not where they report. The function below turns one reported action into a log line.
QString actionLine(const RunAction &action)
{
    // Both tables are indexed by RunAction::Kind, so their order has to follow the enum: 0 is
    // Send, 1 MakeFolder, 2 Delete.
    static const char *const started[] = {"send", "mkcol", "delete"};
    static const char *const done[] = {"sent", "made", "deleted"};
    QString path = printablePath(action.path);
    if (action.kind == RunAction::Kind::MakeFolder)
        path += '/';
    const int kind = int(action.kind);
    switch (action.outcome) {
    case RunAction::Outcome::Started:
        // Both values go into one arg() call, which fills the markers in a single pass. Chained
        // calls would take a "%2" inside a path, as in "a%2b", for a marker.
        return QStringLiteral("%1 %2").arg(QLatin1String(started[kind]), path);
    case RunAction::Outcome::Done:
        return QStringLiteral("%1 %2: %3").arg(QLatin1String(done[kind]), path, action.text);
    case RunAction::Outcome::Failed:
        return QStringLiteral("failed %1: %2").arg(path, action.text);
    case RunAction::Outcome::Conflict:
        return QStringLiteral("conflict %1: %2; not %3 (force replaces it)")
            .arg(path, action.text,
                 action.kind == RunAction::Kind::Delete ? QStringLiteral("deleted")
                                                        : QStringLiteral("replaced"));
    case RunAction::Outcome::NotDone:
        return QStringLiteral("not done %1: %2").arg(path, action.text);
    }
    return path;
}

namespace {

// Why the site's URL prefix cannot be used as it stands; empty when it can. Its own bytes go into
// every request line, ahead of the encoded paths.
QString prefixFault(const QByteArray &prefix)
{
    const QString shown = QString::fromUtf8(prefix);
    const qsizetype host = prefix.startsWith("http://")    ? 7
                           : prefix.startsWith("https://") ? 8
                                                           : -1;
    if (host < 0)
        return QStringLiteral("the URL %1 is neither http:// nor https://").arg(shown);
    if (prefix.indexOf('/', host) <= host)
        return QStringLiteral("the URL %1 names no server").arg(shown);
    // The cast keeps the bytes of UTF-8 letters out of the test: 0xC3 is 195 unsigned, but -61
    // where char is signed, which would pass for a control character.
    const bool unsendable = std::any_of(prefix.begin(), prefix.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
    });
    if (unsendable)
        return QStringLiteral("the URL ") + shown +
               QStringLiteral(" holds a blank or a control character (write a blank as %20)");
    return {};
}

} // namespace

PublishRunner::PublishRunner(PublishRecord &record, PublishPlan plan, RunOptions options,
                             ConnectionSettings connection, CredentialsProvider *credentials,
                             QObject *parent)
    : QObject(parent)
    , m_record(record)
    , m_plan(std::move(plan))
    , m_options(options)
    , m_connection(std::move(connection))
    , m_provider(credentials)
{
    // With no slot at all, fill() could never start a page and a plan with work in it would never
    // finish, so 0 jobs becomes 1.
    m_options.jobs = std::clamp(m_options.jobs, 1, RunOptions::MaxJobs);
    // Sized here once and for all: the handlers connected in freeSlot() keep references to the
    // slots, which a later resize would leave dangling.
    m_slots.resize(std::size_t(m_options.jobs));
    m_progressTimer.setInterval(250);
    connect(&m_progressTimer, &QTimer::timeout, this, &PublishRunner::reportProgress);
    // Only items that get a task are counted, so filesDone, raised once per ended task, can reach
    // filesTotal. Unchanged, conflicting and failed items of the plan stay out of both.
    for (const PlanItem &item : m_plan.items()) {
        if (item.action == PlanItem::Action::Send || item.action == PlanItem::Action::Delete)
            ++m_progress.filesTotal;
        if (item.action == PlanItem::Action::Send)
            m_progress.bytesTotal += item.size;
    }
    m_record.setSyncListener(
        [this](quint64 ticket, const QString &error) { synced(ticket, error); });
}

PublishRunner::~PublishRunner()
{
    // The record is only referenced here and may outlive the runner, while its listener holds a
    // bare pointer to the runner.
    m_record.setSyncListener({});
    // Nothing may call back into a run that is going: waits, questions, then the tasks.
    withdrawQuestions();
    // The waiting callbacks hold bare pointers to their tasks, so they have to go before the tasks
    // do.
    m_credentials.dropWaiting();
    m_folders.dropWaiting();
    for (Slot &slot : m_slots)
        slot.task.reset();
}

void PublishRunner::start()
{
    if (m_started)
        return;
    m_started = true;
    // The proxy comes last because choosing it has effects: it may emit a notice and change the
    // connection. Whichever check fails, the run still passes through fill(), which starts nothing
    // and finishes, so the caller gets finished() in this case as well.
    if (!m_plan.error().isEmpty())
        stop(m_plan.error());
    else if (const QString fault = prefixFault(site().urlPrefix); !fault.isEmpty())
        stop(fault);
    else if (const QString refusal = chooseProxy(); !refusal.isEmpty())
        stop(refusal);
    m_progressTimer.start();
    emit progress(m_progress);
    fill();
}

QString PublishRunner::chooseProxy()
{
    const std::optional<WebUrl> url = WebUrl::parse(site().urlPrefix);
    if (!url)
        return {};
    // Changed in place, which works because freeSlot() makes the requests from it later, when the
    // first pages start.
    ConnectionSettings &c = m_connection;
    const QString host = QString::fromUtf8(url->host);
    const EnvironmentProxy::SettingsProxy settings{
        c.useProxy, QString::fromUtf8(c.proxyHost), QString::fromUtf8(c.proxyPort),
        c.useProxy && NoProxyList(ShortString(c.noProxyFor)).matches(ShortString(url->host))};
    const EnvironmentProxy::Decision decision = EnvironmentProxy::choose(
        m_environment ? *m_environment : QProcessEnvironment::systemEnvironment(),
        url->https ? QStringLiteral("https") : QStringLiteral("http"), host, settings);
    // Sent straight instead, the pages would go where the user meant them not to.
    if (decision.kind == EnvironmentProxy::Decision::Kind::Refused)
        return decision.describe(host);
    if (!decision.nothingSet)
        emit notice(decision.describe(host), Notice::Route);
    if (!c.useProxy && decision.kind == EnvironmentProxy::Decision::Kind::Proxy) {
        // The environment's no_proxy has decided already: the settings' list does not apply.
        c.useProxy = true;
        c.proxyHost = decision.host.toUtf8();
        c.proxyPort = decision.port.toUtf8();
        c.noProxyFor.clear();
    }
    return {};
}

void PublishRunner::abort()
{
    if (!running() || m_summary.aborted)
        return;
    // Set before the tasks are told, so that a fill() reached meanwhile starts nothing new.
    m_summary.aborted = true;
    emit notice(QStringLiteral("Aborted: no further page is started"), Notice::Care);
    withdrawQuestions();
    m_credentials.dropWaiting();
    // Waiters are dropped ahead of the aborts, so that a task failing the folder it was making
    // does not set another one going again. Those tasks still end, through their own abort()
    // below.
    m_folders.dropWaiting();
    for (Slot &slot : m_slots)
        if (slot.task)
            slot.task->abort();
    // Queued because abort() may be called from a signal sent in the middle of fill(). It also
    // lets a run that has no task left come to its end.
    QMetaObject::invokeMethod(this, &PublishRunner::fill, Qt::QueuedConnection);
}

// A slot is free once its task has been released, not when the task has merely ended. Its request
// is made on first use and kept for the tasks that follow.
PublishRunner::Slot *PublishRunner::freeSlot()
{
    for (Slot &slot : m_slots) {
        if (slot.task)
            continue;
        if (!slot.request) {
            slot.request = std::make_unique<RemoteRequest>(m_connection, m_options.silenceMs);
            RemoteRequest *request = slot.request.get();
            // Connected once per request, the handler looks up the slot's present task each time,
            // so it serves every later task too, and an answer that finds no task is dropped.
            connect(request, &RemoteRequest::answered, this, [&slot](const RemoteAnswer &answer) {
                if (slot.task)
                    slot.task->answered(answer);
            });
        }
        return &slot;
    }
    return nullptr;
}

// A task that has ended but still awaits its release does not count, nor does a page that only
// waits for its record line to be synced.
bool PublishRunner::anySendUnderWay() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const Slot &slot) {
        return slot.task && !slot.task->ended() &&
               slot.task->item().action == PlanItem::Action::Send;
    });
}

// Safe to call at any time after the start: it fills what slots it can and finishes only when
// nothing is left to wait for.
void PublishRunner::fill()
{
    if (m_finished)
        return;
    while (!m_summary.aborted && m_summary.stopped.isEmpty()) {
        Slot *slot = freeSlot();
        if (!slot || !startNext(*slot))
            break;
    }
    const bool idle = std::none_of(m_slots.begin(), m_slots.end(),
                                   [](const Slot &slot) { return slot.task != nullptr; });
    const bool rest = m_next < m_plan.items().size();
    // The run ends only with every slot empty, no record line awaited, and either the plan used up
    // or the run aborted or stopped. Without the sync test, pages the server took would be missing
    // from the summary.
    if (idle && !syncPending() && (!rest || m_summary.aborted || !m_summary.stopped.isEmpty()))
        finish();
}

// Passes over the items that need no request and starts the first that does. False means that the
// plan is used up or that a delete has to wait; in the second case m_next stays on the delete, and
// the fill() after a release tries it again.
bool PublishRunner::startNext(Slot &slot)
{
    for (; m_next < m_plan.items().size(); ++m_next) {
        const PlanItem &item = m_plan.items()[m_next];
        switch (item.action) {
        case PlanItem::Action::Unchanged:
            ++m_summary.unchanged;
            continue;
        case PlanItem::Action::MakeFolder:
            continue; // made only when a send into it is refused with 409
        case PlanItem::Action::Conflict:
            ++m_summary.conflicts;
            continue;
        case PlanItem::Action::Fail:
            ++m_summary.failed;
            emit actionEnded(
                {RunAction::Kind::Send, item.path, RunAction::Outcome::Failed, item.reason});
            continue;
        case PlanItem::Action::Delete:
            // Pages go before deletes: a page that no longer links to a gone one is up first.
            if (anySendUnderWay())
                return false;
            [[fallthrough]];
        case PlanItem::Action::Send:
            break;
        }
        // TaskHost is a private base, so the conversion has to be made here, inside the class;
        // std::make_unique could not make it.
        TaskHost &host = *this;
        slot.task = std::make_unique<PublishTask>(host, m_next, item, *slot.request);
        // The return below skips the loop's own increment. Moving on before the signal also means
        // that a call coming back into the runner cannot take the same item twice.
        ++m_next;
        // A listener may abort the run right here. The task is then marked before it has begun,
        // and its start() ends it as not done without a request.
        emit actionStarted({item.action == PlanItem::Action::Delete ? RunAction::Kind::Delete
                                                                    : RunAction::Kind::Send,
                            item.path,
                            RunAction::Outcome::Started,
                            {}});
        if (slot.task)
            slot.task->start();
        return true;
    }
    return false;
}

// Called by a task as its last act. A success with a ticket is put aside for synced(); everything
// else is counted now.
void PublishRunner::taskEnded(PublishTask &task)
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
        // The plan is marked as well, so plan() shows the conflicts found during the run beside
        // those known before it.
        m_plan.markConflict(task.index(), task.text());
        break;
    case PublishTask::Outcome::NotDone:
        action.outcome = RunAction::Outcome::NotDone;
        break;
    }
    // Gives 0 when nothing was recorded for the page, as after a failure, and 0 is never above the
    // synced ticket.
    const quint64 ticket = m_tickets.take(item.path);
    // The whole size counts whatever the outcome, and from now on stands in for the task's own
    // byte count, which reportProgress() leaves out once the task has ended.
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

// Reached once for each task, either from taskEnded() or, when its record line had to be awaited,
// from synced(). Folders do not pass through here, so they do not count as files.
void PublishRunner::countDone(const RunAction &action)
{
    const bool send = action.kind == RunAction::Kind::Send;
    switch (action.outcome) {
    case RunAction::Outcome::Done:
        ++(send ? m_summary.sent : m_summary.deleted);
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

void PublishRunner::synced(quint64 ticket, const QString &error)
{
    // The number never goes back, even if a call brings a lower ticket.
    m_syncedTicket = std::max(m_syncedTicket, ticket);
    // The queue is in ticket order, because a task ends directly after its line is queued. With 4,
    // 6 and 9 waiting and 6 synced, the first two are counted and 9 stays.
    while (!m_unsynced.empty() && m_unsynced.front().ticket <= m_syncedTicket) {
        countDone(m_unsynced.front().action);
        m_unsynced.pop_front();
    }
    if (!error.isEmpty()) {
        // From here syncPending() is false. With 9 queued and only 6 synced it would otherwise
        // stay true for good, and the run would never finish.
        m_recordFailed = true;
        stop(QStringLiteral("the publish record cannot be written: %1").arg(error));
        // The server holds these, the record does not: the next run checks them by their bytes.
        for (Unsynced &page : std::exchange(m_unsynced, {})) {
            RunAction &action = page.action;
            action.outcome = RunAction::Outcome::Failed;
            action.text = (action.kind == RunAction::Kind::Send
                               ? QStringLiteral("accepted by the server (%1), but the publish "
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

bool PublishRunner::syncPending() const
{
    // The queue of pages alone is not enough: a folder's line takes a ticket but has no entry
    // there, so the last ticket given out is compared too.
    return !m_recordFailed && (!m_unsynced.empty() || m_syncedTicket < m_lastTicket);
}

void PublishRunner::release(PublishTask *task)
{
    for (Slot &slot : m_slots)
        if (slot.task.get() == task)
            slot.task.reset();
    // The freed slot may be what a waiting delete or the end of the run needs, so fill() follows.
    reportProgress();
    fill();
}

// The pointer leads into the record's own hash and holds only until the entries change, so callers
// use it at once and do not keep it. A line queued but not yet synced does not show here.
const RecordEntry *PublishRunner::recorded(const QByteArray &path) const
{
    const auto entry = m_record.entries().constFind(path);
    return entry == m_record.entries().constEnd() ? nullptr : &*entry;
}

void PublishRunner::folderStarted(const QByteArray &path)
{
    emit actionStarted({RunAction::Kind::MakeFolder, path, RunAction::Outcome::Started, {}});
}

void PublishRunner::folderMade(const QByteArray &path, bool made, const QString &answer)
{
    if (made)
        ++m_summary.folders;
    // The prefix's own folders ("/a") are not the site's: nothing of the record, never deleted.
    if (!path.startsWith('/')) {
        // The folder is reported as done without waiting for the sync; its ticket only keeps the
        // run from finishing before the line is on the disk.
        if (const quint64 ticket = m_record.queueFolder(path))
            m_lastTicket = ticket;
        else
            stop(QStringLiteral("the publish record cannot be written: %1").arg(m_record.error()));
    }
    emit actionEnded({RunAction::Kind::MakeFolder, path, RunAction::Outcome::Done,
                      made ? answer : QStringLiteral("there already (%1)").arg(answer)});
    // Comes last, since pages waiting for this folder may go on from here, and the record and the
    // listeners should know of it by then.
    m_folders.made(path);
}

void PublishRunner::folderFailed(const QByteArray &path, const QString &failure)
{
    emit actionEnded({RunAction::Kind::MakeFolder, path, RunAction::Outcome::Failed, failure});
    m_folders.failed(path, failure);
}

// On false the task reports the page as failed although the server has accepted it. The ticket is
// kept by path until taskEnded() takes it, moments later.
bool PublishRunner::recordSent(const QByteArray &path, const RecordEntry &entry)
{
    if (const quint64 ticket = m_record.queueSent(path, entry)) {
        m_tickets.insert(path, m_lastTicket = ticket);
        return true;
    }
    stop(QStringLiteral("the publish record cannot be written: %1").arg(m_record.error()));
    return false;
}

bool PublishRunner::recordGone(const QByteArray &path)
{
    if (const quint64 ticket = m_record.queueGone(path)) {
        m_tickets.insert(path, m_lastTicket = ticket);
        return true;
    }
    stop(QStringLiteral("the publish record cannot be written: %1").arg(m_record.error()));
    return false;
}

void PublishRunner::noValidators()
{
    if (std::exchange(m_saidNoValidators, true))
        return;
    emit notice(QStringLiteral("The server gives neither an ETag nor a Last-Modified date for "
                               "its pages: it is unable to detect conflicts, so a page changed "
                               "there by someone else may be replaced"),
                Notice::Care);
}

void PublishRunner::unreachable(const QString &why)
{
    stop(why);
}

void PublishRunner::stop(const QString &why)
{
    // The first reason stands. When a server goes away, several pages under way may each report
    // it, but the user reads one notice.
    if (!m_summary.stopped.isEmpty())
        return;
    // Stops new pages only: fill() tests this text before each start, while tasks under way run to
    // their own end.
    m_summary.stopped = why;
    emit notice(QStringLiteral("Publishing stops: %1; no further page is started").arg(why),
                Notice::Care);
}

QByteArray PublishRunner::origin() const
{
    return WebUrl::originOf(site().urlPrefix);
}

void PublishRunner::askCredentials(const QByteArray &realm, const QByteArray &url)
{
    const int id = ++m_questionIds;
    // Answers come back through the message loop, and only while the run still wants them.
    auto answer = std::make_shared<CredentialsReply::Answer>(
        [runner = QPointer<PublishRunner>(this), id](std::optional<Credentials> credentials) {
            QMetaObject::invokeMethod(
                runner,
                [runner, id, credentials] {
                    if (runner)
                        runner->credentialsAnswered(id, credentials);
                },
                Qt::QueuedConnection);
        });
    // Entered before the provider is asked, so that the answer finds its question however soon it
    // comes.
    m_questions.insert(id, {realm, answer});
    const int attempt = m_credentials.attempt(realm);
    const CredentialsQuestion question{
        id, origin(), realm, url, attempt, attempt > 1, m_credentials.user(realm)};
    if (m_provider)
        m_provider->askCredentials(question, CredentialsReply(answer));
    else
        CredentialsReply(answer).refuse();
}

void PublishRunner::credentialsAnswered(int id, const std::optional<Credentials> &credentials)
{
    const auto question = m_questions.constFind(id);
    // An answer already in the message loop when its question was withdrawn ends here.
    if (question == m_questions.constEnd())
        return;
    // Copied, because erasing the question destroys the original. The question goes first, since
    // tasks told of the answer may ask anew.
    const QByteArray realm = question->realm;
    m_questions.erase(question);
    m_credentials.answered(realm, credentials);
}

void PublishRunner::withdrawQuestions()
{
    // The member is emptied before the provider is called, so a call back into the runner finds no
    // question open.
    const QHash<int, Question> questions = std::exchange(m_questions, {});
    for (auto question = questions.constBegin(); question != questions.constEnd(); ++question) {
        *question->answer = nullptr;
        if (m_provider)
            m_provider->withdrawCredentials(question.key());
    }
}

void PublishRunner::reportProgress()
{
    qint64 bytes = m_bytesEnded;
    for (const Slot &slot : m_slots)
        if (slot.task && !slot.task->ended())
            bytes += slot.task->bytesSent();
    // A file that grew after the plan was made can send more than its planned size; the cap keeps
    // the count from passing the total.
    m_progress.bytesDone = std::min(bytes, m_progress.bytesTotal);
    if (m_progress.bytesDone == m_lastBytes && m_progress.filesDone != m_progress.filesTotal)
        return;
    m_lastBytes = m_progress.bytesDone;
    emit progress(m_progress);
}

// Adds to the summary only and emits no action. After a run that went through its whole plan the
// cursor is at the end, and nothing is added.
void PublishRunner::countRest()
{
    // What the run did not get to: unchanged and failed items are what they are; the rest was
    // not done.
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

void PublishRunner::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_progressTimer.stop();
    // Has to come before the queued signal, which hands out the summary with these counts in it.
    countRest();
    withdrawQuestions();
    reportProgress();
    // Queued so that fill() and its callers have returned by the time a listener hears of the end,
    // and may delete the runner.
    QMetaObject::invokeMethod(
        this, [this] { emit finished(m_summary); }, Qt::QueuedConnection);
}
