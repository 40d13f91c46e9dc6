// A local folder published to a test server with the publisher's runner, for the tests and the
// bench: the three servers seen alike, and credentials answered from a script.
#pragma once

#include "peers.h"

#include "publish/credentialsprovider.h"
#include "publish/publishrunner.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

enum class ServerKind
{
    Nginx,
    Lighttpd,
    Apache,
};

// One of the servers as a publishing test uses it: nginx of a Peers pair, or a DavPeer.
class TestServer
{
public:
    TestServer(ServerKind kind, const Peers *nginx, const DavPeer *dav);

    ServerKind kind() const { return m_kind; }
    QString name() const;
    std::uint16_t port() const;
    // "http://127.0.0.1:PORT/"
    QString baseUrl() const;
    QString documentRoot() const;
    // The file the server holds for `path` below its root; empty when none.
    QByteArray served(const QString &path) const;
    // Every request answered so far, one line each: "PUT /a HTTP/1.0 201", with
    // " If-Match: VALUE" where lighttpd and Apache saw one.
    QStringList requests() const;
    // Those of requests() for paths below `prefix` ("site3/") after the first `seen`, which
    // moves on past all of them.
    QStringList requestsBelow(const QString &prefix, qsizetype &seen) const;
    // A colleague's upload: `content` written as the server's own file.
    bool plant(const QString &path, const QByteArray &content) const;
    // A folder below the root made on the server (MKCOL), as a site's own folder must exist;
    // `authorization` for one in the protected area.
    bool makeFolder(const QString &path, const QByteArray &authorization = {}) const;

private:
    ServerKind m_kind;
    const Peers *m_nginx;
    const DavPeer *m_dav;
};

// Gives the answers in turn, each a moment after the question (as a person would); past the
// last, refuses. Keeps every question.
class ScriptedCredentials : public CredentialsProvider
{
public:
    explicit ScriptedCredentials(std::vector<Credentials> answers = {})
        : m_answers(std::move(answers))
    {}
    void askCredentials(const CredentialsQuestion &question, CredentialsReply reply) override;
    void withdrawCredentials(int id) override { withdrawn.push_back(id); }

    std::vector<CredentialsQuestion> questions;
    std::vector<int> withdrawn;
    int delayMs = 20; // from the question to its answer

private:
    std::vector<Credentials> m_answers;
};

struct PublishSetup
{
    QString folder;
    QByteArray url;
    RunOptions options;
    bool deleteGone = false;
    ConnectionSettings connection;
    std::optional<QProcessEnvironment> environment; // the runner's proxy variables, if set
    CredentialsProvider *credentials = nullptr;
    // Each action's end, with the runner (to abort it, say).
    std::function<void(PublishRunner &, const RunAction &)> onEnded;
    int timeoutMs = 120000;
};

struct PublishOutcome
{
    bool finished = false; // the runner said it finished
    QString error;         // the record could not be opened, or the plan could not be made
    RunSummary summary;
    QStringList lines; // every action as it started and ended (actionLine), and the notices
    int recorded = 0;  // the record's entries after the run
};

// Opens the site's record (in $XDG_STATE_HOME), walks the folder, plans and runs the plan to its
// end, in the calling thread's message loop.
PublishOutcome publishSite(const PublishSetup &setup);
