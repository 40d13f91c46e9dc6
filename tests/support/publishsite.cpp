// Publishing runs for the tests and the bench, against the servers they start.
#include "publishsite.h"

#include "httpclient.h"

#include "publish/sitewalk.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

// Neither server is owned, so the one passed must outlive this object. Just one pointer should be
// set: port(), baseUrl(), documentRoot() and makeFolder() look at nginx first, requests() and
// plant() at the DavPeer, so with both set they would talk about different servers.
TestServer::TestServer(ServerKind kind, const Peers *nginx, const DavPeer *dav)
    : m_kind(kind)
    , m_nginx(nginx)
    , m_dav(dav)
{}

QString TestServer::name() const
{
    return m_kind == ServerKind::Nginx ? QStringLiteral("nginx") : DavPeer::name(m_dav->kind());
}

std::uint16_t TestServer::port() const
{
    return m_nginx ? m_nginx->webPort() : m_dav->port();
}

QString TestServer::baseUrl() const
{
    return m_nginx ? m_nginx->baseUrl() : m_dav->baseUrl();
}

QString TestServer::documentRoot() const
{
    return m_nginx ? m_nginx->documentRoot() : m_dav->documentRoot();
}

// A missing file and an empty one both give an empty array, so a test that must tell them apart
// has to look at the disk.
QByteArray TestServer::served(const QString &path) const
{
    QFile file(documentRoot() + QLatin1Char('/') + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TestServer::requests() const
{
    if (m_dav)
        return m_dav->accessLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // nginx's combined format: the request line in quotes, then the status.
    QFile log(m_nginx->nginxAccessLog());
    QStringList lines;
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    // The status must follow the closing quote, which keeps the quoted referrer and user agent
    // from matching: "PUT /a HTTP/1.0" 201 0 "-" becomes PUT /a HTTP/1.0 201. The empty piece
    // after the last newline matches nothing and is dropped.
    static const QRegularExpression request(QStringLiteral("\"([^\"]*)\" (\\d{3}) "));
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QRegularExpressionMatch match = request.match(QString::fromUtf8(line));
        if (match.hasMatch())
            lines.push_back(match.captured(1) + QLatin1Char(' ') + match.captured(2));
    }
    return lines;
}

QStringList TestServer::requestsBelow(const QString &prefix, qsizetype &seen) const
{
    const QStringList all = requests();
    QStringList below;
    for (qsizetype i = seen; i < all.size(); ++i)
        if (all[i].contains(" /" + prefix))
            below.push_back(all[i]);
    seen = all.size();
    return below;
}

bool TestServer::plant(const QString &path, const QByteArray &content) const
{
    if (m_dav)
        return m_dav->plantFile(path, content);
    // nginx runs as the tests' own user (root: as root).
    const QString target = documentRoot() + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool TestServer::makeFolder(const QString &path, const QByteArray &authorization) const
{
    if (m_nginx) // it makes a PUT's folders itself; these are its own user's
        return QDir().mkpath(documentRoot() + QLatin1Char('/') + path);
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!authorization.isEmpty())
        headers.push_back({"Authorization", authorization});
    // The path goes into the request as it stands, so the caller passes it already fit for a URL.
    // MKCOL makes one level only, unlike mkpath() above; 405 is the answer for a folder that
    // already exists, so asking twice succeeds.
    const int status = httpRequest(port(), "MKCOL", '/' + path.toUtf8() + '/', {}, headers).status;
    return status == 201 || status == 405;
}

void ScriptedCredentials::askCredentials(const CredentialsQuestion &question,
                                         CredentialsReply reply)
{
    questions.push_back(question);
    // The index is fixed when the question comes, so overlapping questions keep their own answers.
    // With two answers, the third question has n = 2 and is refused. The timer holds `this`, so
    // the object must outlive the delay.
    const std::size_t n = questions.size() - 1;
    QTimer::singleShot(delayMs, [this, n, reply] {
        if (n < m_answers.size())
            reply.give(m_answers[n]);
        else
            reply.refuse();
    });
}

namespace {

void follow(PublishRunner &runner, const PublishSetup &setup, PublishOutcome &outcome)
{
    QObject::connect(&runner, &PublishRunner::actionStarted,
                     [&outcome](const RunAction &a) { outcome.lines.push_back(actionLine(a)); });
    // The line is added before the callback runs, so an abort from there comes after it.
    QObject::connect(&runner, &PublishRunner::actionEnded, [&](const RunAction &a) {
        outcome.lines.push_back(actionLine(a));
        if (setup.onEnded)
            setup.onEnded(runner, a);
    });
    QObject::connect(&runner, &PublishRunner::notice,
                     [&outcome](const QString &text) { outcome.lines.push_back(text); });
}

} // namespace

PublishOutcome publishSite(const PublishSetup &setup)
{
    PublishOutcome outcome;
    PublishRecord record(Site::of(setup.folder, setup.url));
    if (!record.open(PublishRecord::Mode::Write)) {
        outcome.error = record.error();
        return outcome;
    }
    PublishPlan plan = PublishPlan::build(SiteWalk().walk(record.site().folder), record.entries(),
                                          record.folders(), {setup.deleteGone});
    if (!plan.error().isEmpty()) {
        outcome.error = plan.error();
        return outcome;
    }
    PublishRunner runner(record, std::move(plan), setup.options, setup.connection,
                         setup.credentials);
    if (setup.environment)
        runner.setEnvironment(*setup.environment);
    follow(runner, setup, outcome);
    QEventLoop loop;
    QObject::connect(&runner, &PublishRunner::finished, &loop, [&](const RunSummary &summary) {
        outcome.finished = true;
        outcome.summary = summary;
        loop.quit();
    });
    // A run that times out leaves `finished` false and `error` empty, unlike the early returns
    // above. The loop is the timer's context, so a timer still pending after a quick run goes with
    // it.
    QTimer::singleShot(setup.timeoutMs, &loop, &QEventLoop::quit);
    runner.start();
    loop.exec();
    outcome.recorded = int(record.entries().size());
    return outcome;
}
