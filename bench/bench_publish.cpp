// The publisher's runner on a site of many small pages (1,000 of 10 KB by default) to nginx and to
// lighttpd, started by the bench on 127.0.0.1: the first publish, a no-change re-run and a run
// with every page changed (each checked on the server first), with 1, 4 and 16 transfers at once,
// the servers alternating, three runs each; and the machine's limit for such a site: HEAD
// requests a second to the same server, four at once, one connection each, as the runner makes
// them.
//   bench_publish [FILES] [KB]
#include "benchsupport.h"
#include "httpclient.h"
#include "publishsite.h"

#include "platform/net/starsock.h"
#include "publish/remoterequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

namespace {

constexpr int Runs = 3;

struct Servers
{
    Peers nginx;
    DavPeer lighttpd{DavPeer::Kind::Lighttpd};
    std::vector<TestServer> list() const
    {
        return {TestServer(ServerKind::Nginx, &nginx, nullptr),
                TestServer(ServerKind::Lighttpd, nullptr, &lighttpd)};
    }
};

void writeSite(const QString &folder, int files, int kilobytes, char version)
{
    QByteArray page(kilobytes * 1024, version);
    for (int i = 0; i < files; ++i) {
        const QString section = folder + QStringLiteral("/section%1").arg(i / 100);
        if (i % 100 == 0)
            QDir().mkpath(section);
        page.replace(0, 16, QByteArray::number(i).rightJustified(16, '0'));
        QFile out(section + QStringLiteral("/page %1.html").arg(i));
        out.open(QIODevice::WriteOnly);
        out.write(page);
    }
}

// One run's seconds, or a negative figure when it did not do what it should have.
double timedPublish(const PublishSetup &setup, int expectedSends)
{
    QElapsedTimer clock;
    clock.start();
    const PublishOutcome outcome = publishSite(setup);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!outcome.finished || outcome.summary.exitStatus() != 0 ||
        outcome.summary.sent != expectedSends) {
        std::fprintf(stderr, "  run failed: %s %s\n", qPrintable(outcome.summary.text()),
                     qPrintable(outcome.error));
        return -1;
    }
    return seconds;
}

struct Figures
{
    std::vector<double> first, unchanged, changed;
};

// First publish to a new folder, no-change re-run, every page changed.
void oneRound(const TestServer &server, const QString &site, int files, int kilobytes, int jobs,
              int round, Figures &figures)
{
    static int folders = 0;
    const QString folder = QStringLiteral("bench%1").arg(++folders);
    server.makeFolder(folder);
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    writeSite(site, files, kilobytes, 'a');
    PublishSetup setup;
    setup.folder = site;
    setup.url = (server.baseUrl() + folder + '/').toUtf8();
    setup.options.jobs = jobs;
    figures.first.push_back(timedPublish(setup, files));
    if (round < 0)
        return;
    figures.unchanged.push_back(timedPublish(setup, 0));
    writeSite(site, files, kilobytes, 'b');
    figures.changed.push_back(timedPublish(setup, files));
}

void print(const char *what, const std::vector<double> &seconds, int files)
{
    const Spread s = spreadOf(seconds);
    std::printf("    %-28s %7.3f s (%.3f-%.3f)  %6.0f files/s\n", what, s.median, s.low, s.high,
                s.median > 0 ? files / s.median : 0.0);
}

// HEAD requests a second, `parallel` at once, each on a connection of its own.
double headsPerSecond(const TestServer &server, int requests, int parallel)
{
    std::vector<std::unique_ptr<RemoteRequest>> pool;
    int started = 0, answered = 0;
    QEventLoop loop;
    const QByteArray url = (server.baseUrl() + QStringLiteral("none.html")).toUtf8();
    for (int i = 0; i < parallel; ++i) {
        pool.push_back(std::make_unique<RemoteRequest>(ConnectionSettings(), 10000));
        RemoteRequest *request = pool.back().get();
        QObject::connect(request, &RemoteRequest::answered, [&, request](const RemoteAnswer &) {
            if (++answered == requests)
                loop.quit();
            else if (started < requests && ++started)
                request->start({"HEAD", url, {}, nullptr, {}, false, {}});
        });
    }
    QElapsedTimer clock;
    clock.start();
    for (auto &request : pool)
        if (started < requests && ++started)
            request->start({"HEAD", url, {}, nullptr, {}, false, {}});
    loop.exec();
    return requests / (double(clock.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int kilobytes = argc > 2 ? std::atoi(argv[2]) : 10;
    TStarSock::setResolver(LocalOnlyResolver);
    Servers servers;
    if (!servers.nginx.ok() || !servers.lighttpd.ok()) {
        std::fprintf(stderr, "peers did not start\n");
        return 1;
    }
    QTemporaryDir site;
    std::printf("The publisher's runner: %d pages of %d KB in folders of 100, to 127.0.0.1; %d "
                "runs each, the servers alternating\n",
                files, kilobytes, Runs);
    std::map<QString, Figures> four;
    std::map<QString, std::map<int, Figures>> others;
    for (int round = 0; round < Runs; ++round) {
        for (const TestServer &server : servers.list()) {
            oneRound(server, site.path(), files, kilobytes, 4, round, four[server.name()]);
            for (const int jobs : {1, 16})
                oneRound(server, site.path(), files, kilobytes, jobs, -1,
                         others[server.name()][jobs]);
        }
    }
    for (const TestServer &server : servers.list()) {
        const QString name = server.name();
        std::printf("\n  %s\n", qPrintable(name));
        print("first publish, 4 jobs", four[name].first, files);
        print("no-change re-run, 4 jobs", four[name].unchanged, files);
        print("every page changed, 4 jobs", four[name].changed, files);
        print("first publish, 1 job", others[name][1].first, files);
        print("first publish, 16 jobs", others[name][16].first, files);
        std::printf("    HEAD requests a second, 4 at once, a connection each: %.0f\n",
                    headsPerSecond(server, 2000, 4));
    }
    return 0;
}
