// Times TMyWeb moving 100 MB and 1 GB to and from a local nginx beside a bare loop of 64 KiB
// system calls (the machine's ceiling) and curl, each in a process of its own, alternating.
#include "benchsite.h"
#include "benchsupport.h"
#include "loopback.h"
#include "web/myweb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Runs = 5;

// Nanoseconds the process spent in fsync: the disk's time, apart from ours.
long long s_fsyncNs = 0;
constexpr std::size_t Block = 64 * 1024;

bool sendAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        length -= std::size_t(sent);
    }
    return true;
}

// The ceiling: the same requests with blocking 64 KiB reads and writes and nothing else; with
// `durable`, a download is synced to disk before it is closed, as the component's is.
int bare(bool up, std::uint16_t port, const QByteArray &path, const QByteArray &local, qint64 size,
         bool durable)
{
    const int fd = connectToLoopback(port);
    std::vector<char> buffer(Block);
    if (up) {
        const QByteArray header =
            "PUT " + path +
            " HTTP/1.0\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(size) +
            "\r\nUser-Agent: SITElark/1.0\r\n\r\n";
        sendAll(fd, header.constData(), std::size_t(header.size()));
        const int in = ::open(local.constData(), O_RDONLY);
        ssize_t got;
        while ((got = ::read(in, buffer.data(), Block)) > 0)
            sendAll(fd, buffer.data(), std::size_t(got));
        ::close(in);
        while (::recv(fd, buffer.data(), Block, 0) > 0) {
        }
    } else {
        const QByteArray request =
            "GET " + path + " HTTP/1.0\r\nUser-Agent: SITElark/1.0\r\n\r\n\r\n";
        sendAll(fd, request.constData(), std::size_t(request.size()));
        const int out = ::open(local.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t got;
        while ((got = ::recv(fd, buffer.data(), Block, 0)) > 0)
            if (::write(out, buffer.data(), std::size_t(got)) != got)
                return 1;
        if (durable && ::fsync(out) != 0)
            return 1;
        ::close(out);
    }
    ::close(fd);
    std::printf("0 0 0 %.6f\n", double(s_fsyncNs) / 1e9);
    return 0;
}

// One transfer by the component with handlers as light as an owner's; prints its own time, the
// upload's pause (from the connect notification to the start of the body) and the result.
int component(bool up, const QString &url, const QString &local)
{
    TMyWeb web;
    QElapsedTimer clock, pause;
    double pauseSeconds = 0;
    bool disconnected = false;
    MyWebInfo result = MyWebInfo::Ready;
    web.setOnMyWebInfo([&](QObject *, MyWebInfo info, const ShortString &) {
        if (info == MyWebInfo::ServerConnected)
            pause.start();
        else if (info == MyWebInfo::WebSize)
            pauseSeconds = pause.nsecsElapsed() / 1e9;
        else if (info == MyWebInfo::DoDisconnected)
            disconnected = true;
        else if (disconnected && result == MyWebInfo::Ready)
            result = info;
    });
    web.setOnMyWebError([&](QObject *, MyWebInfo info, const ShortString &) { result = info; });
    web.setMyWeb_URL(ShortString::fromQString(url));
    web.setLocalFile(ShortString::fromQString(local));
    // The loop ends when the transfer does: its last report may come from a queued completion
    // (a download's sync), after which nothing more would wake a loop that waits for events.
    QEventLoop waiting;
    QObject::connect(&web, &TMyWeb::finished, &waiting, &QEventLoop::quit);
    QTimer::singleShot(300000, &waiting, &QEventLoop::quit);
    clock.start();
    web.setAction(up ? TMyWebAction::Put : TMyWebAction::Get);
    if (web.State() != TransferState::Idle)
        waiting.exec();
    std::printf("%.6f %.6f %d %.6f\n", clock.nsecsElapsed() / 1e9, pauseSeconds, int(result),
                double(s_fsyncNs) / 1e9);
    return 0;
}

struct Sample
{
    std::vector<double> seconds, pause, fsync;
    long peakKiB = 0;
    bool checked = false, same = true;
    int result = -1;
};

// The last two download only: curl's file and the loop's made durable as the component makes
// its own.
const QStringList Subjects = {
    QStringLiteral("TMyWeb"),          QStringLiteral("TMyWeb, Unix dispatcher"),
    QStringLiteral("64 KiB loop"),     QStringLiteral("curl"),
    QStringLiteral("curl, then sync"), QStringLiteral("64 KiB loop, then fsync")};
constexpr int FirstDownloadOnly = 4;

// The samples by size, direction and subject.
using Samples = std::map<QString, Sample>;
QString sampleKey(const QByteArray &size, bool up, const QString &subject)
{
    return QString::fromUtf8(size) + (up ? QStringLiteral(" up ") : QStringLiteral(" down ")) +
           subject;
}

// Sizes in MB from the command line; 100 MB and 1 GB when none is given.
std::vector<std::pair<QByteArray, qint64>> sizesFrom(int argc, char **argv)
{
    std::vector<std::pair<QByteArray, qint64>> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.emplace_back(QByteArray(argv[i]) + " MB", QByteArray(argv[i]).toLongLong() << 20);
    if (sizes.empty())
        sizes = {{"100 MB", 100LL << 20}, {"1 GB", 1LL << 30}};
    return sizes;
}

// One transfer of `subject` in a process of its own.
ChildRun runSubject(const BenchSite &site, const QString &subject, bool up, qint64 size)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString direction = up ? QStringLiteral("up") : QStringLiteral("down");
    const QString sourceUrl = site.peers.baseUrl() + QStringLiteral("bench/source.htm");
    const QString upUrl = site.peers.baseUrl() + QStringLiteral("bench/up.htm");
    if (subject.startsWith(QStringLiteral("TMyWeb")))
        return runChild({self, QStringLiteral("--component"), direction, up ? upUrl : sourceUrl,
                         up ? site.source() : site.back()},
                        subject.contains(QStringLiteral("Unix")) ? QByteArray("QT_NO_GLIB=1")
                                                                 : QByteArray());
    if (subject == QStringLiteral("curl, then sync"))
        return runChild({QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("curl -s -o \"$1\" \"$2\" && sync \"$1\""),
                         QStringLiteral("sh"), site.back(), sourceUrl});
    if (subject == QStringLiteral("curl"))
        return up ? runChild({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-o"),
                              QStringLiteral("/dev/null"), QStringLiteral("-T"), site.source(),
                              upUrl})
                  : runChild({QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-o"),
                              site.back(), sourceUrl});
    return runChild({self, QStringLiteral("--bare"), direction,
                     QString::number(site.peers.webPort()),
                     up ? QStringLiteral("/bench/up.htm") : QStringLiteral("/bench/source.htm"),
                     up ? site.source() : site.back(), QString::number(size),
                     subject.contains(QStringLiteral("fsync")) ? QStringLiteral("durable")
                                                               : QStringLiteral("cached")});
}

// Adds a run's figures to its sample; false when the bytes it moved differ. The bytes are
// checked once per subject; the loop's download holds the header too.
bool record(Sample &sample, const ChildRun &child, const BenchSite &site, const QString &subject,
            bool up)
{
    sample.seconds.push_back(child.seconds);
    sample.peakKiB = std::max(sample.peakKiB, child.peakKiB);
    const QList<QByteArray> fields = child.output.trimmed().split(' ');
    if (fields.size() == 4) {
        sample.pause.push_back(fields[1].toDouble());
        sample.result = fields[2].toInt();
        sample.fsync.push_back(fields[3].toDouble());
    }
    if (sample.checked || (subject.startsWith(QStringLiteral("64 KiB loop")) && !up))
        return true;
    sample.checked = true;
    sample.same = child.status == 0 && sameFile(site.source(), up ? site.upFile() : site.back());
    return sample.same;
}

// Every subject both ways on one size, the subjects alternating; false when bytes differed.
bool measure(Samples &samples, const BenchSite &site, const QByteArray &label, qint64 size)
{
    bool allSame = true;
    writeRandomFile(site.source(), size);
    for (int run = 0; run < Runs; ++run) {
        for (const bool up : {true, false}) {
            for (const QString &subject : Subjects) {
                if (up && Subjects.indexOf(subject) >= FirstDownloadOnly)
                    continue;
                QFile::remove(up ? site.upFile() : site.back());
                // Each run starts on a quiet disk: no write-back left from the source file or
                // an earlier run's file.
                ::sync();
                const ChildRun child = runSubject(site, subject, up, size);
                allSame =
                    record(samples[sampleKey(label, up, subject)], child, site, subject, up) &&
                    allSame;
            }
        }
    }
    return allSame;
}

// Each subject's figures on one size and direction, and the ratios against the targets.
void printDirection(Samples &samples, const QByteArray &label, qint64 size, bool up)
{
    const auto of = [&](int subject) -> const Sample & {
        return samples[sampleKey(label, up, Subjects[subject])];
    };
    const double mb = double(size) / 1e6;
    std::printf("\n%s %s\n", label.constData(), up ? "upload" : "download");
    for (int i = 0; i < Subjects.size(); ++i) {
        const Sample &s = of(i);
        if (s.seconds.empty())
            continue;
        const Spread t = spreadOf(s.seconds);
        std::printf("  %-24s %7.3f (%6.3f-%6.3f) s %7.0f MB/s  peak %7ld KiB  %s\n",
                    qPrintable(Subjects[i]), t.median, t.low, t.high, mb / t.median, s.peakKiB,
                    !s.checked ? ""
                    : s.same   ? "bytes identical"
                               : "BYTES DIFFER");
    }
    for (int i = 0; i < 2; ++i) {
        const double fsync = spreadOf(of(i).fsync).median;
        if (fsync > 0)
            std::printf("  %s: of which %.3f s in fsync of the downloaded file (the "
                        "disk's time; curl and the plain loop do not sync)\n",
                        qPrintable(Subjects[i]), fsync);
    }
    const Spread ours = spreadOf(of(0).seconds);
    const Spread unix = spreadOf(of(1).seconds);
    const Spread ceiling = spreadOf(of(2).seconds);
    const Spread curl = spreadOf(of(3).seconds);
    if (up)
        std::printf(
            "  upload pause (twice the connection's set-up plus 2 ms, inside TMyWeb's figure): "
            "%.3f s; Unix dispatcher %.3f s\n",
            spreadOf(of(0).pause).median, spreadOf(of(1).pause).median);
    std::printf("  TMyWeb/curl %.2f (target 1.30 on 1 GB), TMyWeb/ceiling %.2f (target "
                "1.50); Unix dispatcher: /curl %.2f, /ceiling %.2f\n",
                ours.median / curl.median, ours.median / ceiling.median, unix.median / curl.median,
                unix.median / ceiling.median);
    const double fsync = spreadOf(of(0).fsync).median;
    if (fsync > 0)
        std::printf("  without the fsync: TMyWeb/curl %.2f, TMyWeb/ceiling %.2f\n",
                    (ours.median - fsync) / curl.median, (ours.median - fsync) / ceiling.median);
    if (!up)
        std::printf("  durable both: TMyWeb/(curl, then sync) %.2f, TMyWeb/(64 KiB loop, then "
                    "fsync) %.2f (the disk's ceiling; its fsync %.3f s)\n",
                    ours.median / spreadOf(of(4).seconds).median,
                    ours.median / spreadOf(of(5).seconds).median, spreadOf(of(5).fsync).median);
}

} // namespace

// Every fsync of the program passes here on its way to the C library, timed.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    timespec begin{}, end{};
    ::clock_gettime(CLOCK_MONOTONIC, &begin);
    const int result = real(fd);
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    s_fsyncNs += (end.tv_sec - begin.tv_sec) * 1000000000LL + (end.tv_nsec - begin.tv_nsec);
    return result;
}

int main(int argc, char **argv)
{
    if (argc >= 5 && QByteArray(argv[1]) == "--component") {
        QCoreApplication app(argc, argv);
        return component(QByteArray(argv[2]) == "up", QString::fromUtf8(argv[3]),
                         QString::fromUtf8(argv[4]));
    }
    if (argc >= 8 && QByteArray(argv[1]) == "--bare")
        return bare(QByteArray(argv[2]) == "up", std::uint16_t(std::atoi(argv[3])), argv[4],
                    argv[5], std::atoll(argv[6]), QByteArray(argv[7]) == "durable");

    QCoreApplication app(argc, argv);
    BenchSite site;
    if (!site.start())
        return 1;
    const auto sizes = sizesFrom(argc, argv);
    Samples samples;
    bool allSame = true;
    for (const auto &[label, size] : sizes)
        allSame = measure(samples, site, label, size) && allSame;

    std::printf("TMyWeb against nginx on 127.0.0.1: whole processes, %d runs each, alternating; "
                "median (lowest-highest) seconds\n",
                Runs);
    for (const auto &[label, size] : sizes)
        for (const bool up : {true, false})
            printDirection(samples, label, size, up);
    const QByteArray &smallest = sizes.front().first, &largest = sizes.back().first;
    std::printf("\nPeak memory of TMyWeb from %s to %s: upload %ld -> %ld KiB, download %ld -> %ld "
                "KiB (target: no growth)\n",
                smallest.constData(), largest.constData(),
                samples[sampleKey(smallest, true, Subjects[0])].peakKiB,
                samples[sampleKey(largest, true, Subjects[0])].peakKiB,
                samples[sampleKey(smallest, false, Subjects[0])].peakKiB,
                samples[sampleKey(largest, false, Subjects[0])].peakKiB);
    site.removeFiles();
    return allSame ? 0 : 1;
}
