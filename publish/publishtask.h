// One page of a publishing run, carried out request by request: the check of the server's copy,
// the send (or delete), the folders a 409 asks for, and the record of the success.
#pragma once

#include "publish/hashingreader.h"
#include "publish/publishplan.h"
#include "publish/realmcredentials.h"
#include "publish/remotefolders.h"
#include "publish/remoterequest.h"
#include "publish/site.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

struct RunOptions
{
    static constexpr int MaxJobs = 16;
    int jobs = 4;          // transfers in flight, 1 to MaxJobs
    bool force = false;    // replace (or delete) pages changed on the server by someone else
    bool atomic = false;   // send under a temporary name and MOVE it over the page
    int silenceMs = 65000; // a request that hears nothing for this long fails
};

class PublishTask;

// What a page's task needs of its run.
class TaskHost
{
public:
    virtual ~TaskHost() = default;
    virtual const Site &site() const = 0;
    virtual const RunOptions &options() const = 0;
    // What the record holds for `path`; nullptr when nothing.
    virtual const RecordEntry *recorded(const QByteArray &path) const = 0;
    virtual RealmCredentials &credentials() = 0;
    // Asks the realm's question now (RealmCredentials said Ask).
    virtual void askCredentials(const QByteArray &realm, const QByteArray &url) = 0;
    virtual RemoteFolders &folders() = 0;
    // A MKCOL of `path` starts, was answered with `answer` (`made`, or there already), or failed.
    virtual void folderStarted(const QByteArray &path) = 0;
    virtual void folderMade(const QByteArray &path, bool made, const QString &answer) = 0;
    virtual void folderFailed(const QByteArray &path, const QString &failure) = 0;
    // Each returns false once the record cannot be written: the run then stops.
    virtual bool recordSent(const QByteArray &path, const RecordEntry &entry) = 0;
    virtual bool recordGone(const QByteArray &path) = 0;
    // The server gave nothing to tell its copies apart by (said once a run).
    virtual void noValidators() = 0;
    // The connection itself failed: no further page is started.
    virtual void unreachable(const QString &why) = 0;
    virtual void taskEnded(PublishTask &task) = 0;
};

class PublishTask
{
public:
    enum class Outcome
    {
        Sent,
        Deleted,
        Failed,
        Conflict, // changed on the server by someone else: neither replaced nor deleted
        NotDone,  // aborted
    };

    // For a Send or Delete item of the plan; the request is this task's until it ends.
    PublishTask(TaskHost &host, std::size_t index, const PlanItem &item, RemoteRequest &request);

    void start();
    // Ends the task at once (a temporary of an atomic send is still deleted).
    void abort();
    void answered(const RemoteAnswer &answer);

    std::size_t index() const { return m_index; }
    const PlanItem &item() const { return m_item; }
    RemoteRequest &request() const { return m_request; }
    bool ended() const { return m_ended; }
    Outcome outcome() const { return m_outcome; }
    // The server's answer or why it failed, for the log.
    const QString &text() const { return m_text; }
    // The page's bytes handed to the connection so far.
    qint64 bytesSent() const;

private:
    enum class Step
    {
        Check,   // HEAD: does the server still hold what was sent?
        Verify,  // GET: its validators say no; do its bytes say so too?
        Put,     // the page, or its temporary
        Move,    // the temporary over the page
        Look,    // HEAD: is what holds the page's name a page?
        After,   // HEAD: the validators the PUT's answer did not give
        Delete,  // the page gone locally
        Folder,  // MKCOL of a missing parent
        Cleanup, // DELETE of the temporary after a failure
    };

    void call(Step step);
    RemoteCall callFor(Step step);
    bool openBody(RemoteCall &call);
    bool refusedCredentials(const RemoteAnswer &answer);
    void afterCredentials(Step step, const QByteArray &realm);
    void lastAnswer(const RemoteAnswer &answer);
    void onCheck(const RemoteAnswer &answer);
    void onVerify(const RemoteAnswer &answer);
    void onPut(const RemoteAnswer &answer);
    void onMove(const RemoteAnswer &answer);
    void onLook(const RemoteAnswer &answer);
    void onAfter(const RemoteAnswer &answer);
    void onDelete(const RemoteAnswer &answer);
    void onFolder(const RemoteAnswer &answer);
    void gone(const QString &text);
    void proceed();
    void makeFolders();
    bool addPrefixFolders();
    void sendDone(const Validators &answered, const QString &text);
    void record(const Validators &validators);
    void conflict();
    void fail(const QString &why);
    void end(Outcome outcome, const QString &text);

    QByteArray pageUrl() const;
    QByteArray temporaryUrl() const;

    TaskHost &m_host;
    std::size_t m_index;
    PlanItem m_item;
    RemoteRequest &m_request;
    Step m_step = Step::Check;
    QByteArray m_requestPath;    // the URL's path of the request under way (for credentials)
    int m_sentGeneration = 0;    // of the credentials it carries
    bool m_staleRetried = false; // the request under way answers an expired Digest nonce
    QByteArray m_ifMatch;
    bool m_verified = false;     // the server's bytes are ours: replaced or deleted unasked
    bool m_foldersMade = false;  // a 409 has been answered with the folders once
    bool m_temporary = false;    // an atomic send's temporary may be on the server
    bool m_overwrite = false;    // the page's name holds a page: a MOVE may replace it
    bool m_movedInto = false;    // the temporary went into a folder of the page's name
    bool m_waiting = false;      // for an answer to credentials or for a folder
    bool m_makingFolder = false; // a MKCOL of m_parents[m_parent] is this task's
    bool m_prefixTried = false;  // the URL prefix's own folders were looked at after a 409
    QByteArray m_heldFolder;     // a folder whose MKCOL this task began and still owes
    bool m_aborted = false, m_ended = false;
    std::vector<QByteArray> m_parents;
    std::size_t m_parent = 0;
    std::shared_ptr<SentBytes> m_sent;
    QString m_putText; // the server's answer to the send, for the log
    Outcome m_outcome = Outcome::NotDone;
    QString m_text;
};
