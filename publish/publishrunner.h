// The publisher's runner: carries out a plan against the server, several pages at once, and says
// what it does as it goes. The command line and the window's dialog only drive it.
#pragma once

#include "publish/credentialsprovider.h"
#include "publish/publishplan.h"
#include "publish/publishrecord.h"
#include "publish/publishtask.h"
#include "publish/realmcredentials.h"
#include "publish/remotefolders.h"
#include "publish/remoterequest.h"
#include "publish/runsummary.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// One thing a run does, as it starts and as it ends.
struct RunAction
{
    enum class Kind
    {
        Send,
        MakeFolder,
        Delete,
    };
    enum class Outcome
    {
        Started,
        Done,
        Failed,
        Conflict,
        NotDone,
    };
    Kind kind = Kind::Send;
    QByteArray path;
    Outcome outcome = Outcome::Started;
    QString text; // the server's answer, or why it failed
};

// One line for the log: "send PATH", "sent PATH: 201 Created", "failed PATH: 403 Forbidden",
// "conflict PATH: changed on the server ..., not replaced", "mkcol PATH/", ...
QString actionLine(const RunAction &action);

struct RunProgress
{
    int filesDone = 0, filesTotal = 0; // the pages to send or delete
    qint64 bytesDone = 0, bytesTotal = 0;
};

// Everything runs on the calling thread, from its message loop: each request is a TMyWeb
// transfer of its own, at most `jobs` at once. The record must be open for writing; each
// success is recorded once the server has accepted it with a 2xx, and counts as done (its line
// told, the summary's count) once its record line is synced; the sync runs on the record's own
// thread while the next pages go. A failed page is named with
// the server's answer and the others go on, unless the connection itself fails (refused,
// unknown host, TLS): then no further page starts, those under way end, and the summary says
// why. Abort starts nothing more and ends the requests under way at once.
class PublishRunner : public QObject, private TaskHost
{
    Q_OBJECT
public:
    // What a notice is: something the user should read (a server that cannot tell its copies
    // apart, an abort, why the run stopped), or the way the requests go (through which proxy,
    // or straight), which only a log keeps.
    enum class Notice
    {
        Care,
        Route,
    };

    PublishRunner(PublishRecord &record, PublishPlan plan, RunOptions options,
                  ConnectionSettings connection, CredentialsProvider *credentials,
                  QObject *parent = nullptr);
    ~PublishRunner() override;

    // The environment whose proxy variables the run follows when the settings use no proxy; the
    // program's own unless a test gives another. Set before start().
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }
    void start();
    void abort();
    bool running() const { return m_started && !m_finished; }
    // The plan as carried out so far: conflicts found are marked in it.
    const PublishPlan &plan() const { return m_plan; }
    const RunSummary &summary() const { return m_summary; }

signals:
    void actionStarted(const RunAction &action);
    void actionEnded(const RunAction &action);
    // Things said once a run: the proxy taken, a server that cannot tell its copies apart, why
    // the run stopped.
    void notice(const QString &text, PublishRunner::Notice kind);
    void progress(const RunProgress &progress);
    // Once, from the message loop, after the last request has ended.
    void finished(const RunSummary &summary);

private:
    struct Slot
    {
        std::unique_ptr<RemoteRequest> request;
        std::unique_ptr<PublishTask> task;
    };

    // TaskHost
    const Site &site() const override { return m_record.site(); }
    const RunOptions &options() const override { return m_options; }
    const RecordEntry *recorded(const QByteArray &path) const override;
    RealmCredentials &credentials() override { return m_credentials; }
    void askCredentials(const QByteArray &realm, const QByteArray &url) override;
    RemoteFolders &folders() override { return m_folders; }
    void folderStarted(const QByteArray &path) override;
    void folderMade(const QByteArray &path, bool made, const QString &answer) override;
    void folderFailed(const QByteArray &path, const QString &failure) override;
    bool recordSent(const QByteArray &path, const RecordEntry &entry) override;
    bool recordGone(const QByteArray &path) override;
    void noValidators() override;
    void unreachable(const QString &why) override;
    void taskEnded(PublishTask &task) override;

    void fill();
    bool startNext(Slot &slot);
    Slot *freeSlot();
    void release(PublishTask *task);
    void countRest();
    QByteArray origin() const;
    bool anySendUnderWay() const;
    void stop(const QString &why);
    void credentialsAnswered(int id, const std::optional<Credentials> &credentials);
    // The proxy the run takes: the settings', else the environment's, said once; why the run
    // cannot start when the environment names one that cannot be used (empty when it can).
    QString chooseProxy();
    void withdrawQuestions();
    void reportProgress();
    // The record's lines up to `ticket` are on the disk, or `error` says why no more will be.
    void synced(quint64 ticket, const QString &error);
    void countDone(const RunAction &action);
    bool syncPending() const;
    void finish();

    PublishRecord &m_record;
    PublishPlan m_plan;
    RunOptions m_options;
    ConnectionSettings m_connection;
    std::optional<QProcessEnvironment> m_environment;
    CredentialsProvider *m_provider;
    RealmCredentials m_credentials;
    RemoteFolders m_folders;
    std::vector<Slot> m_slots;
    std::size_t m_next = 0; // the next plan item to look at
    RunSummary m_summary;
    RunProgress m_progress;
    QTimer m_progressTimer;
    qint64 m_lastBytes = -1;
    qint64 m_bytesEnded = 0; // of the pages whose tasks have ended
    // Questions under way: their replies, and the realm each is for.
    struct Question
    {
        QByteArray realm;
        std::shared_ptr<CredentialsReply::Answer> answer;
    };
    QHash<int, Question> m_questions;
    int m_questionIds = 0;
    // Pages the server took whose record lines are not synced yet, in the order recorded.
    struct Unsynced
    {
        quint64 ticket = 0;
        RunAction action;
    };
    std::deque<Unsynced> m_unsynced;
    QHash<QByteArray, quint64> m_tickets; // of the pages recorded, until their tasks end
    quint64 m_lastTicket = 0, m_syncedTicket = 0;
    bool m_recordFailed = false;
    bool m_saidNoValidators = false;
    bool m_started = false, m_finished = false, m_finishing = false;
};
