// A page's requests in order, each answer deciding the next.
#include "publishtask.h"

#include "publish/copymatch.h"
#include "publish/remotepath.h"

#include "platform/core/errortext.h"

#include <QFile>

#include <utility>

namespace {

// Every folder above `path`, the shallowest first ("a", "a/b" for "a/b/c").
std::vector<QByteArray> parentsOf(const QByteArray &path)
{
    std::vector<QByteArray> parents;
    for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1))
        parents.push_back(path.left(slash));
    return parents;
}

// The path of a URL: what the server's protection spaces are made of.
QByteArray pathOf(const QByteArray &url)
{
    const qsizetype scheme = url.indexOf("://");
    const qsizetype slash = url.indexOf('/', scheme < 0 ? 0 : scheme + 3);
    return slash < 0 ? QByteArray("/") : url.mid(slash);
}

QString printableFolder(const QByteArray &path)
{
    return printablePath(path) + '/';
}

// The folders of the URL prefix's own path as paths from the server's root, the shallowest
// first ("/a", "/a/b" for "http://h/a/b/"): a site published to a folder that is not there yet.
std::vector<QByteArray> prefixFoldersOf(const QByteArray &urlPrefix)
{
    const QByteArray path = pathOf(urlPrefix);
    std::vector<QByteArray> folders;
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        folders.push_back(path.left(slash));
    return folders;
}

} // namespace

PublishTask::PublishTask(TaskHost &host, std::size_t index, const PlanItem &item,
                         RemoteRequest &request)
    : m_host(host)
    , m_index(index)
    , m_item(item)
    , m_request(request)
    , m_parents(parentsOf(item.path))
{}

qint64 PublishTask::bytesSent() const
{
    return m_step == Step::Put ? m_request.bytesSent() : 0;
}

QByteArray PublishTask::pageUrl() const
{
    return remoteUrl(m_host.site().urlPrefix, m_item.path);
}

QByteArray PublishTask::temporaryUrl() const
{
    // Hidden, in the page's folder, named after the page: a run killed midway leaves one that
    // the next send of the page replaces and moves. Never ".ht...": Apache refuses those.
    const qsizetype slash = m_item.path.lastIndexOf('/');
    const QByteArray name = ".sitelark-upload-" + Sha256().of(m_item.path).toHex().left(16);
    return remoteUrl(m_host.site().urlPrefix, m_item.path.left(slash + 1) + name);
}

void PublishTask::start()
{
    if (m_aborted)
        return end(Outcome::NotDone, QStringLiteral("aborted"));
    const bool check = m_item.replaces && !m_host.options().force;
    if (m_item.action == PlanItem::Action::Delete)
        call(check ? Step::Check : Step::Delete);
    else
        call(check ? Step::Check : Step::Put);
}

void PublishTask::abort()
{
    if (m_ended || m_aborted)
        return;
    m_aborted = true;
    if (m_step == Step::Cleanup)
        return; // the temporary's delete is the clean end
    if (m_request.busy()) {
        m_request.abort(); // its answer ends the task, after a cleanup if one is due
    } else if (m_waiting) {
        m_waiting = false;
        fail(QStringLiteral("aborted"));
    }
}

RemoteCall PublishTask::callFor(Step step)
{
    RemoteCall call;
    call.url = pageUrl();
    switch (step) {
    case Step::Check:
    case Step::After:
        call.method = "HEAD";
        break;
    case Step::Verify:
        call.method = "GET";
        call.hashBody = true;
        break;
    case Step::Put:
        call.method = "PUT";
        if (m_host.options().atomic)
            call.url = temporaryUrl();
        else if (!m_ifMatch.isEmpty())
            call.headers.push_back({"If-Match", m_ifMatch});
        break;
    case Step::Move:
        // Overwrite is asked only over a page: a MOVE would replace a folder of the name, with
        // everything in it.
        call.method = "MOVE";
        call.url = temporaryUrl();
        call.headers = {{"Destination", pageUrl()}, {"Overwrite", m_overwrite ? "T" : "F"}};
        break;
    case Step::Look:
        call.method = "HEAD";
        break;
    case Step::Delete:
        call.method = "DELETE";
        if (!m_ifMatch.isEmpty())
            call.headers.push_back({"If-Match", m_ifMatch});
        break;
    case Step::Folder: {
        call.method = "MKCOL";
        const QByteArray &folder = m_parents[m_parent];
        // A prefix folder is a path from the server's root, already written as the URL has it.
        if (folder.startsWith('/')) {
            const QByteArray &prefix = m_host.site().urlPrefix;
            call.url = prefix.left(prefix.size() - pathOf(prefix).size()) + folder + '/';
        } else {
            call.url = remoteUrl(m_host.site().urlPrefix, folder) + '/';
        }
        break;
    }
    case Step::Cleanup:
        call.method = "DELETE";
        call.url = temporaryUrl();
        if (m_movedInto)
            call.url = pageUrl() + call.url.mid(call.url.lastIndexOf('/'));
        break;
    }
    return call;
}

bool PublishTask::openBody(RemoteCall &call)
{
    m_sent = std::make_shared<SentBytes>();
    auto reader = std::make_unique<HashingReader>(m_sent);
    int error = 0;
    const QByteArray path = QFile::encodeName(m_host.site().folder) + '/' + m_item.path;
    if (!reader->openFile(path, error)) {
        fail(QStringLiteral("the local file cannot be read: %1").arg(errorText(error)));
        return false;
    }
    call.body = std::move(reader);
    call.bodyName = QFile::decodeName(path);
    return true;
}

void PublishTask::call(Step step)
{
    m_step = step;
    m_waiting = false;
    RemoteCall call = callFor(step);
    if (step == Step::Put && !openBody(call))
        return;
    if (step == Step::Put && m_host.options().atomic)
        m_temporary = true;
    m_requestPath = pathOf(call.url);
    const RealmCredentials::Use use = m_host.credentials().use(m_requestPath);
    m_sentGeneration = use.generation;
    call.authorizer = use.authorizer;
    if (!use.authorization.isEmpty())
        call.headers.push_back({"Authorization", use.authorization});
    m_request.start(std::move(call));
}

void PublishTask::answered(const RemoteAnswer &answer)
{
    if (m_ended)
        return;
    if (m_step == Step::Cleanup) {
        // The failure that asked for the cleanup is the task's outcome; a temporary left
        // behind is named beside it.
        if (!answer.success() && answer.status != 404)
            m_text += QStringLiteral("; the temporary %1 could not be deleted: %2")
                          .arg(QString::fromUtf8(temporaryUrl()), answer.text());
        m_temporary = false;
        end(m_outcome, m_text);
        return;
    }
    if (answer.kind == RemoteAnswer::Kind::Aborted)
        return fail(QStringLiteral("aborted"));
    if (m_aborted)
        return lastAnswer(answer);
    if (answer.kind == RemoteAnswer::Kind::Unreachable)
        m_host.unreachable(answer.failure);
    if (answer.kind != RemoteAnswer::Kind::Answered)
        return fail(answer.failure);
    if (refusedCredentials(answer))
        return;
    switch (m_step) {
    case Step::Check:
        return onCheck(answer);
    case Step::Verify:
        return onVerify(answer);
    case Step::Put:
        return onPut(answer);
    case Step::Move:
        return onMove(answer);
    case Step::After:
        return onAfter(answer);
    case Step::Delete:
        return onDelete(answer);
    case Step::Folder:
        return onFolder(answer);
    case Step::Look:
        return onLook(answer);
    case Step::Cleanup:
        return;
    }
}

bool PublishTask::refusedCredentials(const RemoteAnswer &answer)
{
    if (answer.status != 401) {
        m_staleRetried = false;
        return false;
    }
    RealmCredentials &credentials = m_host.credentials();
    const Step step = m_step;
    const QByteArray realm = answer.realm;
    // An expired Digest nonce: once, at once, with the new one; a second in a row is a refusal.
    const bool stale = credentials.challenged(realm, answer.challenge, m_sentGeneration);
    if (stale && !std::exchange(m_staleRetried, true)) {
        call(step);
        return true;
    }
    m_staleRetried = false;
    switch (credentials.refused(m_requestPath, realm, m_sentGeneration,
                                [this, step, realm] { afterCredentials(step, realm); })) {
    case RealmCredentials::Refusal::Retry:
        call(step);
        break;
    case RealmCredentials::Refusal::Ask:
        m_waiting = true;
        m_host.askCredentials(realm, pageUrl());
        break;
    case RealmCredentials::Refusal::Wait:
        m_waiting = true;
        break;
    case RealmCredentials::Refusal::GiveUp:
        fail(credentials.failure(realm));
        break;
    }
    return true;
}

void PublishTask::afterCredentials(Step step, const QByteArray &realm)
{
    if (m_host.credentials().givenUp(realm))
        fail(m_host.credentials().failure(realm));
    else
        call(step);
}

void PublishTask::lastAnswer(const RemoteAnswer &answer)
{
    // Aborted while the answer was on its way: what the server accepted is recorded, with the
    // validators at hand, and nothing more is asked.
    const bool accepted = answer.success() && ((m_step == Step::Put && !m_host.options().atomic) ||
                                               m_step == Step::Move || m_step == Step::After);
    if (!accepted)
        return fail(QStringLiteral("aborted"));
    if (m_step != Step::After)
        m_putText = answer.text();
    if (m_step == Step::Move)
        m_temporary = false;
    const Validators &v = answer.validators;
    record(m_step == Step::After ? v : Validators{v.etag, v.lastModified, m_sent->size});
}

void PublishTask::onCheck(const RemoteAnswer &answer)
{
    if (answer.status == 404)
        return gone(answer.text());
    if (!answer.success())
        return fail(QStringLiteral("the server's copy cannot be checked: %1").arg(answer.text()));
    m_overwrite = true;
    const Validators &sent = m_item.expected;
    const Validators &now = answer.validators;
    switch (matchCopy(sent, now)) {
    case CopyMatch::Same:
        // A strong ETag the server gives now guards the send best; a weak one never does.
        m_ifMatch = now.strongEtag() ? now.etag : sent.strongEtag() ? sent.etag : QByteArray();
        return proceed();
    case CopyMatch::Unknown:
        // The ETag the server gave for the copy sent still guards it (lighttpd's HEAD has none).
        m_ifMatch = sent.strongEtag() ? sent.etag : QByteArray();
        if (m_ifMatch.isEmpty())
            m_host.noValidators();
        return proceed();
    case CopyMatch::Changed: {
        // Another length than both copies ours: someone else's, without reading it.
        const RecordEntry *ours = m_host.recorded(m_item.path);
        const bool foreignLength =
            now.length >= 0 && now.length != m_item.size && (!ours || now.length != ours->size);
        return foreignLength ? conflict() : call(Step::Verify);
    }
    }
}

void PublishTask::onVerify(const RemoteAnswer &answer)
{
    if (answer.status == 404)
        return gone(answer.text());
    if (!answer.success())
        return fail(QStringLiteral("the server's copy cannot be read to compare it: %1")
                        .arg(answer.text()));
    // The bytes decide: the copy sent (its validators changed with a touch or a restore), or the
    // one about to be sent (a run that ended before it could record its success).
    const RecordEntry *ours = m_host.recorded(m_item.path);
    if (answer.bodySha256 != m_item.sha256 && (!ours || answer.bodySha256 != ours->sha256))
        return conflict();
    m_verified = true;
    m_ifMatch.clear();
    proceed();
}

void PublishTask::gone(const QString &text)
{
    // Nobody's copy is there to lose: a page is sent as new, a delete is done already.
    m_overwrite = false;
    if (m_item.action == PlanItem::Action::Delete) {
        if (m_host.recordGone(m_item.path))
            end(Outcome::Deleted, QStringLiteral("not on the server (%1)").arg(text));
        else
            fail(QStringLiteral("the publish record cannot be written"));
        return;
    }
    m_ifMatch.clear();
    call(Step::Put);
}

void PublishTask::proceed()
{
    call(m_item.action == PlanItem::Action::Delete ? Step::Delete : Step::Put);
}

void PublishTask::onPut(const RemoteAnswer &answer)
{
    if (answer.success()) {
        m_putText = answer.text();
        if (m_host.options().atomic)
            return call(Step::Move);
        return sendDone(answer.validators, m_putText);
    }
    if (answer.status == 409 && !m_foldersMade) {
        m_parent = 0;
        // A page at the top of the site: only the prefix's own folders can be missing.
        if (m_parents.empty())
            addPrefixFolders();
        return makeFolders();
    }
    if (answer.status == 412 && !m_verified)
        return call(Step::Verify); // If-Match refused: the bytes decide
    fail(answer.text());
}

void PublishTask::onMove(const RemoteAnswer &answer)
{
    // Something has the page's name: a page is replaced, as a PUT would replace it.
    if (answer.status == 412 && !m_overwrite)
        return call(Step::Look);
    if (!answer.success())
        return fail(QStringLiteral("the temporary could not be moved over the page: %1")
                        .arg(answer.text()));
    m_temporary = false;
    sendDone(answer.validators, m_putText);
}

void PublishTask::onLook(const RemoteAnswer &answer)
{
    // A folder reads as a redirection to its own name with '/', or not at all (Apache without
    // an index says 404).
    if (!answer.success())
        return fail(QStringLiteral("the server holds something of that name that is no page "
                                   "(%1): not replaced")
                        .arg(answer.text()));
    m_overwrite = true;
    call(Step::Move);
}

void PublishTask::sendDone(const Validators &answered, const QString &text)
{
    m_putText = text;
    // The answer's length is its own body's: the copy's is what was sent.
    const Validators validators{answered.etag, answered.lastModified, m_sent->size};
    if (validators.any())
        record(validators);
    else
        call(Step::After);
}

void PublishTask::onAfter(const RemoteAnswer &answer)
{
    // lighttpd moves onto a folder's name into the folder: the page is not at its name then, and
    // the temporary sits in the folder.
    if (m_host.options().atomic && answer.status >= 300 && answer.status <= 404) {
        m_temporary = m_movedInto = true;
        return fail(QStringLiteral("the server holds something of that name that is no page "
                                   "(%1): not replaced")
                        .arg(answer.text()));
    }
    // The page was accepted; without validators the next run cannot check it.
    const Validators validators = answer.success() ? answer.validators : Validators();
    if (!validators.any())
        m_host.noValidators();
    record(validators);
}

void PublishTask::record(const Validators &validators)
{
    const QByteArray sha256 = m_sent->hash.finish();
    if (!m_host.recordSent(m_item.path, {m_sent->size, sha256, validators}))
        return fail(QStringLiteral("accepted by the server (%1), but the publish record cannot "
                                   "be written")
                        .arg(m_putText));
    QString text = m_putText;
    if (sha256 != m_item.sha256)
        text += QStringLiteral("; the file changed while it was sent: what was sent is recorded");
    end(Outcome::Sent, text);
}

void PublishTask::onDelete(const RemoteAnswer &answer)
{
    if (answer.success() || answer.status == 404) {
        if (!m_host.recordGone(m_item.path))
            return fail(QStringLiteral("deleted (%1), but the publish record cannot be written")
                            .arg(answer.text()));
        return end(Outcome::Deleted, answer.text());
    }
    if (answer.status == 412 && !m_verified)
        return call(Step::Verify);
    fail(answer.text());
}

void PublishTask::makeFolders()
{
    RemoteFolders &folders = m_host.folders();
    for (; m_parent < m_parents.size(); ++m_parent) {
        const QByteArray &folder = m_parents[m_parent];
        switch (folders.state(folder)) {
        case RemoteFolders::State::Ready:
            continue;
        case RemoteFolders::State::Failed:
            return fail(QStringLiteral("the folder %1 could not be made: %2")
                            .arg(printableFolder(folder), folders.failure(folder)));
        case RemoteFolders::State::Making:
            if (folder == m_heldFolder) {
                // Its MKCOL waited for the prefix's folders: this task still makes it.
                m_heldFolder.clear();
                m_makingFolder = true;
                return call(Step::Folder);
            }
            m_waiting = true;
            folders.wait(folder, [this] { makeFolders(); });
            return;
        case RemoteFolders::State::Unknown:
            folders.making(folder);
            m_makingFolder = true;
            m_host.folderStarted(folder);
            return call(Step::Folder);
        }
    }
    m_foldersMade = true;
    call(Step::Put);
}

// The prefix's folders go before the site's shallowest one, once per task; false when there is
// none to add.
bool PublishTask::addPrefixFolders()
{
    if (std::exchange(m_prefixTried, true))
        return false;
    const std::vector<QByteArray> prefix = prefixFoldersOf(m_host.site().urlPrefix);
    if (prefix.empty())
        return false;
    m_parents.insert(m_parents.begin() + qsizetype(m_parent), prefix.begin(), prefix.end());
    return true;
}

void PublishTask::onFolder(const RemoteAnswer &answer)
{
    // 409 for the site's shallowest folder: the prefix's own folder is missing; this task goes
    // on owing the MKCOL it began, which other pages may be waiting for.
    if (answer.status == 409 && m_parent == 0 && !m_prefixTried) {
        m_heldFolder = m_parents[m_parent];
        m_makingFolder = false;
        if (addPrefixFolders())
            return makeFolders();
        m_heldFolder.clear();
        m_makingFolder = true;
    }
    // 405: there already (made by a page's PUT, or by someone else).
    if (!answer.success() && answer.status != 405)
        return fail(answer.text());
    m_makingFolder = false;
    m_host.folderMade(m_parents[m_parent], answer.success(), answer.text());
    ++m_parent;
    makeFolders();
}

void PublishTask::conflict()
{
    end(Outcome::Conflict, QStringLiteral("changed on the server since it was last published"));
}

void PublishTask::fail(const QString &why)
{
    const Outcome outcome = m_aborted ? Outcome::NotDone : Outcome::Failed;
    // Pages waiting for the folder this one was making hear of its failure.
    if (std::exchange(m_makingFolder, false))
        m_host.folderFailed(m_parents[m_parent], why);
    if (!m_heldFolder.isEmpty())
        m_host.folderFailed(std::exchange(m_heldFolder, {}), why);
    if (m_temporary && m_step != Step::Cleanup) {
        // A temporary on the server is deleted before the failure is told.
        m_outcome = outcome;
        m_text = why;
        return call(Step::Cleanup);
    }
    end(outcome, why);
}

void PublishTask::end(Outcome outcome, const QString &text)
{
    if (m_ended)
        return;
    m_ended = true;
    m_waiting = false;
    m_outcome = outcome;
    m_text = text;
    m_host.taskEnded(*this);
}
