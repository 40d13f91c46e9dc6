// The command line's publish beside the tools a site maintainer would otherwise use, against
// lighttpd (mod_webdav) and nginx (DAV, with PROPFIND from dav-ext for rclone), each started
// here on 127.0.0.1 with a configuration of its own: 1,000 pages of 10 KB and 100 files of 1 MB
// by `sitelark publish --jobs 4`, `rclone copy --transfers 4`, `curl --parallel --parallel-max
// 4 -T ...` and `lftp mirror -R --parallel=4`, the subjects alternating round after round; the
// no-change re-run of 10,000 pages by sitelark and by rclone; the peak memory of each; and the
// machine's limit for many small files: 10 KB PUTs a second with a new connection each. Then the
// same to an S3 bucket of a RADOS Gateway (see s3comparison.h).
//   bench_publishcommand [ROUNDS [webdav|curl|s3]]   (3 rounds, both targets by default; with
//   "curl", only sitelark beside curl on the 1,000 pages, and the connection rate: a quick
//   before-and-after of a change)
#include "benchsupport.h"
#include "loopback.h"
#include "s3comparison.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>

namespace {

constexpr int Jobs = 4;

struct Server
{
    QString name;
    std::uint16_t port = 0;
    QString root; // the folder served: a URL path "/x" is root + "/x"
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }
};

bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Waits until something accepts connections on the port.
bool answers(std::uint16_t port)
{
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        if (up)
            return true;
        QThread::msleep(25);
    }
    return false;
}

// The servers, in the foreground, stopped when this goes.
class Servers
{
public:
    explicit Servers(const QString &folder)
        : m_folder(folder)
    {}
    ~Servers()
    {
        for (QProcess *process : {&m_lighttpd, &m_nginx}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }
    bool start()
    {
        // A bench ended by a signal takes its servers with it.
        for (QProcess *process : {&m_lighttpd, &m_nginx})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        return startLighttpd() && startNginx();
    }
    std::vector<Server> all() const { return {m_lighttpdServer, m_nginxServer}; }

private:
    bool startLighttpd();
    bool startNginx();

    QString m_folder;
    QProcess m_lighttpd, m_nginx;
    Server m_lighttpdServer, m_nginxServer;
};

// mod_dirlisting answers a folder's HEAD and GET, which lftp's mirror asks before it sends.
bool Servers::startLighttpd()
{
    Server &s = m_lighttpdServer;
    s = {QStringLiteral("lighttpd"), freeLoopbackPort(), m_folder + QStringLiteral("/lighttpd")};
    QDir().mkpath(s.root);
    const QString conf = m_folder + QStringLiteral("/lighttpd.conf");
    const QByteArray text = "server.modules = ( \"mod_webdav\", \"mod_dirlisting\" )\n"
                            "server.bind = \"127.0.0.1\"\nserver.port = " +
                            QByteArray::number(s.port) + "\nserver.document-root = \"" +
                            s.root.toUtf8() + "\"\nserver.errorlog = \"" + m_folder.toUtf8() +
                            "/lighttpd-error.log\"\nserver.max-connections = 1024\n"
                            "webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\n"
                            "dir-listing.activate = \"enable\"\n";
    if (!writeText(conf, text))
        return false;
    m_lighttpd.start(QStringLiteral("lighttpd"),
                     {QStringLiteral("-D"), QStringLiteral("-f"), conf});
    return m_lighttpd.waitForStarted() && answers(s.port);
}

bool Servers::startNginx()
{
    Server &s = m_nginxServer;
    s = {QStringLiteral("nginx"), freeLoopbackPort(), m_folder + QStringLiteral("/nginx/html")};
    const QString prefix = m_folder + QStringLiteral("/nginx");
    for (const char *sub : {"/html", "/logs", "/conf", "/temp"})
        QDir().mkpath(prefix + QLatin1String(sub));
    const QByteArray text =
        "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
        "daemon off;\n" +
        QByteArray(::geteuid() == 0 ? "user root;\n" : "") +
        "worker_processes 2;\npid logs/nginx.pid;\nerror_log logs/error.log;\n"
        "events { worker_connections 1024; }\nhttp {\n  access_log off;\n"
        "  client_body_temp_path temp/body; proxy_temp_path temp/proxy;\n"
        "  fastcgi_temp_path temp/fastcgi; uwsgi_temp_path temp/uwsgi; scgi_temp_path temp/scgi;\n"
        "  server {\n    listen 127.0.0.1:" +
        QByteArray::number(s.port) +
        ";\n    root html;\n    location / { dav_methods PUT DELETE MKCOL COPY MOVE; "
        "create_full_put_path on; dav_access user:rw group:r all:r; client_max_body_size 0; "
        "dav_ext_methods PROPFIND OPTIONS; autoindex on; }\n  }\n}\n";
    if (!writeText(prefix + QStringLiteral("/conf/nginx.conf"), text))
        return false;
    m_nginx.start(QStringLiteral("nginx"), {QStringLiteral("-p"), prefix, QStringLiteral("-c"),
                                            QStringLiteral("conf/nginx.conf")});
    return m_nginx.waitForStarted() && answers(s.port);
}

// A site: `files` pages of `size` bytes in folders of 100 (one folder for fewer).
struct LocalSite
{
    QString name, folder;
    int files = 0;
    qint64 size = 0;
    QStringList paths; // relative
};

// `folder` without blanks: lftp's mirror takes its words apart.
LocalSite makeSite(const QString &parent, const QString &name, const QString &folder, int files,
                   qint64 size)
{
    LocalSite site{name, parent + QLatin1Char('/') + folder, files, size, {}};
    QByteArray page(size, Qt::Uninitialized);
    for (int i = 0; i < files; ++i) {
        const QString path = QStringLiteral("section%1/page%2.html").arg(i / 100).arg(i);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(page.data()),
                                              page.size() / 4);
        writeText(site.folder + QLatin1Char('/') + path, page);
        site.paths << path;
    }
    return site;
}

enum class Subject
{
    Sitelark,
    Rclone,
    Curl,
    Lftp,
};
constexpr Subject Subjects[] = {Subject::Sitelark, Subject::Rclone, Subject::Curl, Subject::Lftp};

const char *nameOf(Subject subject)
{
    switch (subject) {
    case Subject::Sitelark:
        return "sitelark publish --jobs 4";
    case Subject::Rclone:
        return "rclone copy --transfers 4";
    case Subject::Curl:
        return "curl --parallel-max 4";
    case Subject::Lftp:
        return "lftp mirror -R --parallel=4";
    }
    return "";
}

} // namespace

namespace {

struct Bench
{
    QString program; // a copy of sitelark, whose settings file beside it is nobody's
    QString work;
    int runs = 0;
    std::vector<Subject> subjects{std::begin(Subjects), std::end(Subjects)};
};

// A folder of its own on the server for one run, with the site's folders made where a subject
// cannot make them itself (curl); made on the server's disk, not timed.
QString freshRemote(Bench &bench, const Server &server, const LocalSite &site, bool folders)
{
    const QString remote = QStringLiteral("run%1").arg(++bench.runs);
    QDir().mkpath(server.root + QLatin1Char('/') + remote);
    if (folders)
        for (const QString &path : site.paths)
            QDir().mkpath(
                QFileInfo(server.root + QLatin1Char('/') + remote + QLatin1Char('/') + path)
                    .absolutePath());
    return remote;
}

// Every page of the site on the server's disk, with its size.
bool arrived(const Server &server, const LocalSite &site, const QString &remote)
{
    for (const QString &path : site.paths)
        if (QFileInfo(server.root + QLatin1Char('/') + remote + QLatin1Char('/') + path).size() !=
            site.size)
            return false;
    return true;
}

QStringList curlArguments(const Server &server, const LocalSite &site, const QString &remote)
{
    QStringList arguments{
        "curl", "-sS", "--fail", "--parallel", "--parallel-max", QString::number(Jobs)};
    for (const QString &path : site.paths)
        arguments << "-T" << site.folder + QLatin1Char('/') + path
                  << server.url() + remote + QLatin1Char('/') + path;
    return arguments;
}

// One run of a subject into `remote`; `state` is sitelark's record folder.
ChildRun runSubject(const Bench &bench, Subject subject, const Server &server,
                    const LocalSite &site, const QString &remote, const QString &state)
{
    const QString target = server.url() + remote + QLatin1Char('/');
    switch (subject) {
    case Subject::Sitelark:
        return runChild(
            {bench.program, "publish", "--jobs", QString::number(Jobs), site.folder, target},
            "XDG_STATE_HOME=" + QFile::encodeName(state), true);
    case Subject::Rclone:
        return runChild({"rclone", "copy", "--transfers", QString::number(Jobs), "--webdav-url",
                         server.url(), site.folder, ":webdav:" + remote},
                        "RCLONE_CONFIG=" + QFile::encodeName(bench.work + "/rclone.conf"), true);
    case Subject::Curl:
        return runChild(curlArguments(server, site, remote), {}, true);
    case Subject::Lftp:
        return runChild({"lftp", "-e",
                         QStringLiteral("mirror -R --parallel=%1 %2 %3; quit")
                             .arg(Jobs)
                             .arg(site.folder, remote),
                         server.url()},
                        {}, true);
    }
    return {};
}

struct Figures
{
    std::vector<double> seconds;
    long peakKiB = 0;
    int failed = 0;
};

// Each subject once a round, in an order that turns round by round.
std::map<Subject, Figures> compare(Bench &bench, const Server &server, const LocalSite &site,
                                   int rounds)
{
    std::map<Subject, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        const std::size_t count = bench.subjects.size();
        for (std::size_t i = 0; i < count; ++i) {
            const Subject subject = bench.subjects[(i + std::size_t(round)) % count];
            const QString remote = freshRemote(bench, server, site, subject == Subject::Curl);
            const QString state = bench.work + QStringLiteral("/state%1").arg(bench.runs);
            ::sync();
            const ChildRun run = runSubject(bench, subject, server, site, remote, state);
            Figures &f = figures[subject];
            if (run.status != 0 || !arrived(server, site, remote)) {
                ++f.failed;
                std::fprintf(stderr, "%s to %s failed (status %d): %s\n", nameOf(subject),
                             qPrintable(server.name), run.status,
                             run.output.right(400).constData());
                continue;
            }
            f.seconds.push_back(run.seconds);
            f.peakKiB = std::max(f.peakKiB, run.peakKiB);
        }
    }
    return figures;
}

double median(const Figures &f)
{
    return spreadOf(f.seconds).median;
}

void printComparison(const Server &server, const LocalSite &site,
                     const std::map<Subject, Figures> &figures)
{
    std::printf("%s, %s:\n", qPrintable(server.name), qPrintable(site.name));
    for (const auto &[subject, f] : figures) {
        const Spread s = spreadOf(f.seconds);
        std::printf("  %-30s %7.3f s (%.3f to %.3f), peak %6.1f MB%s\n", nameOf(subject), s.median,
                    s.low, s.high, double(f.peakKiB) / 1024, f.failed ? " (some runs failed)" : "");
    }
    const double ours = median(figures.at(Subject::Sitelark));
    if (figures.count(Subject::Rclone))
        std::printf("  sitelark / rclone %.2f (target 1.0)\n",
                    ours / median(figures.at(Subject::Rclone)));
    std::printf("  sitelark / curl %.2f (target 1.3)\n", ours / median(figures.at(Subject::Curl)));
}

} // namespace

namespace {

// Asks the kernel to let the site's pages go from the page cache (only them: the machine is
// shared), so the next run reads them from the disk.
void dropFromCache(const LocalSite &site)
{
    for (const QString &path : site.paths) {
        const int fd = ::open(QFile::encodeName(site.folder + QLatin1Char('/') + path).constData(),
                              O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The first publish of the big site by sitelark and by rclone, then their no-change re-runs,
// alternating.
void noChangeReRuns(Bench &bench, const Server &server, const LocalSite &site, int rounds)
{
    const QString ours = freshRemote(bench, server, site, false);
    const QString state = bench.work + QStringLiteral("/state%1").arg(bench.runs);
    const QString theirs = freshRemote(bench, server, site, false);
    const ChildRun first = runSubject(bench, Subject::Sitelark, server, site, ours, state);
    const ChildRun rcloneFirst = runSubject(bench, Subject::Rclone, server, site, theirs, {});
    std::printf("%s, %s, first run: sitelark %.2f s (status %d, peak %.1f MB), rclone %.2f s "
                "(status %d)\n",
                qPrintable(server.name), qPrintable(site.name), first.seconds, first.status,
                double(first.peakKiB) / 1024, rcloneFirst.seconds, rcloneFirst.status);
    if (first.status != 0 || !arrived(server, site, ours))
        std::fprintf(stderr, "the first publish failed: %s\n", first.output.right(400).data());
    // A re-run reads and hashes every page: from the disk when the page cache has let them go.
    dropFromCache(site);
    const ChildRun cold = runSubject(bench, Subject::Sitelark, server, site, ours, state);
    std::printf("  no-change re-run with the pages out of the page cache: sitelark %.3f s\n",
                cold.seconds);
    Figures again, rcloneAgain;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            const bool sitelark = (i + round) % 2 == 0;
            const ChildRun run =
                sitelark ? runSubject(bench, Subject::Sitelark, server, site, ours, state)
                         : runSubject(bench, Subject::Rclone, server, site, theirs, {});
            Figures &f = sitelark ? again : rcloneAgain;
            f.seconds.push_back(run.seconds);
            f.peakKiB = std::max(f.peakKiB, run.peakKiB);
            if (run.status != 0 || (sitelark && !run.output.contains("0 sent, ")))
                ++f.failed;
        }
    }
    const double ourMedian = median(again), theirMedian = median(rcloneAgain);
    std::printf("  no-change re-run: sitelark %.3f s (%.3f to %.3f, peak %.1f MB), rclone %.3f s "
                "(%.3f to %.3f, peak %.1f MB)%s\n",
                ourMedian, spreadOf(again.seconds).low, spreadOf(again.seconds).high,
                double(again.peakKiB) / 1024, theirMedian, spreadOf(rcloneAgain.seconds).low,
                spreadOf(rcloneAgain.seconds).high, double(rcloneAgain.peakKiB) / 1024,
                again.failed + rcloneAgain.failed ? " (some runs failed)" : "");
    std::printf("  rclone / sitelark %.1f (target at least 5), sitelark under 1 s: %s, peak under "
                "50 MB: %s\n",
                theirMedian / ourMedian, ourMedian < 1 ? "yes" : "no",
                std::max(first.peakKiB, again.peakKiB) < 50 * 1024 ? "yes" : "no");
}

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Each request is written whole at once: nothing to gather, and no wait for an ACK.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t sent =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += sent;
    }
    return true;
}

// One worker's PUTs of 10 KB for `ms`, each on a connection of its own (HTTP/1.0), as a
// publish sends a page.
int putFor(std::uint16_t port, int worker, int ms)
{
    const QByteArray body(10 * 1024, 'x');
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    while (clock.elapsed() < ms) {
        const int fd = connectTo(port);
        if (fd < 0)
            break;
        const QByteArray head = "PUT /rate/w" + QByteArray::number(worker) + "-" +
                                QByteArray::number(done % 100) +
                                " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 10240\r\n\r\n";
        const bool sent = sendAll(fd, head + body);
        char buffer[4096];
        while (sent && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
        if (!sent)
            break;
        ++done;
    }
    return done;
}

double putsPerSecond(const Server &server)
{
    QDir().mkpath(server.root + QStringLiteral("/rate"));
    constexpr int Ms = 2000;
    std::atomic<int> total = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < Jobs; ++w)
        workers.emplace_back([&, w] { total += putFor(server.port, w, Ms); });
    for (std::thread &worker : workers)
        worker.join();
    return total * 1000.0 / Ms;
}

void connectionRates(const Server &server)
{
    const double rate = putsPerSecond(server);
    std::printf("%s: %.0f PUTs of 10 KB a second by 4 clients, a new connection each: 1,000 "
                "pages in %.2f s at best\n",
                qPrintable(server.name), rate, 1000 / rate);
}

// lighttpd and nginx: the small and large sites, the big site's re-runs; with `curlOnly`, the
// small site by sitelark and curl alone.
bool compareOnWebDav(Bench &bench, int rounds, bool curlOnly)
{
    Servers servers(bench.work + QStringLiteral("/servers"));
    if (!servers.start()) {
        std::fprintf(stderr, "the servers did not start\n");
        return false;
    }
    const QString sites = bench.work + QStringLiteral("/sites");
    const LocalSite small =
        makeSite(sites, QStringLiteral("1,000 x 10 KB"), QStringLiteral("small"), 1000, 10 * 1024);
    if (curlOnly) {
        for (const Server &server : servers.all()) {
            connectionRates(server);
            printComparison(server, small, compare(bench, server, small, rounds));
            std::fflush(stdout);
        }
        return true;
    }
    const LocalSite large =
        makeSite(sites, QStringLiteral("100 x 1 MB"), QStringLiteral("large"), 100, 1 << 20);
    const LocalSite big =
        makeSite(sites, QStringLiteral("10,000 x 10 KB"), QStringLiteral("big"), 10000, 10 * 1024);
    for (const Server &server : servers.all()) {
        connectionRates(server);
        for (const LocalSite *site : {&small, &large})
            printComparison(server, *site, compare(bench, server, *site, rounds));
        noChangeReRuns(bench, server, big, rounds);
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/bench-publish-XXXXXX"));
    Bench bench{work.filePath(QStringLiteral("sitelark")), work.path(), 0};
    if (!QFile::copy(QStringLiteral(SITELARK_PROGRAM), bench.program) ||
        !QFile::setPermissions(bench.program, QFile::ReadOwner | QFile::ExeOwner)) {
        std::fprintf(stderr, "cannot copy %s\n", SITELARK_PROGRAM);
        return 1;
    }
    const bool curlOnly = only == "curl";
    if (curlOnly)
        bench.subjects = {Subject::Sitelark, Subject::Curl};
    if (only != "s3" && !compareOnWebDav(bench, rounds, curlOnly))
        return 1;
    if (only != "webdav" && !curlOnly && !compareOnS3(bench.program, bench.work, rounds)) {
        std::fprintf(stderr, "the gateway did not start\n");
        return 1;
    }
    return 0;
}
