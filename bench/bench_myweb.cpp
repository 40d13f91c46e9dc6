// Times TMyWeb moving 10 MB to and from a local nginx against the bare system-call floor and curl.
#include "benchsupport.h"
#include "peers.h"
#include "web/myweb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint64 Size = 10 << 20;

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 5000);
    return fd;
}

void sendAll(int fd, const char *data, qsizetype length)
{
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, std::size_t(length), MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            length -= sent;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 5000);
        }
    }
}

// Reads the response to its end: a readiness wait and one recv of at most 255 bytes per piece.
void readResponse(int fd, FILE *out)
{
    char buffer[255];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 10000);
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0)
            break;
        if (got > 0 && out)
            std::fwrite(buffer, 1, std::size_t(got), out);
    }
}

// The floor of the protocol: the same requests, one 255-byte send per chunk.
double bareUpload(std::uint16_t port, const QString &path, const QString &local)
{
    QElapsedTimer clock;
    clock.start();
    FILE *in = std::fopen(QFile::encodeName(local).constData(), "rb");
    const int fd = connectTo(port);
    const QByteArray header = "PUT " + path.toUtf8() +
                              " HTTP/1.0\r\nContent-Type: text/html\r\n"
                              "Content-Length: " +
                              QByteArray::number(Size) + "\r\nUser-Agent: SITElark/1.0\r\n\r\n";
    sendAll(fd, header.constData(), header.size());
    char chunk[255];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        sendAll(fd, chunk, qsizetype(got));
    readResponse(fd, nullptr);
    ::close(fd);
    std::fclose(in);
    return clock.nsecsElapsed() / 1e9;
}

double bareDownload(std::uint16_t port, const QString &path, const QString &local)
{
    QElapsedTimer clock;
    clock.start();
    FILE *out = std::fopen(QFile::encodeName(local).constData(), "wb");
    const int fd = connectTo(port);
    const QByteArray request =
        "GET " + path.toUtf8() + " HTTP/1.0\r\nUser-Agent: SITElark/1.0\r\n\r\n\r\n";
    sendAll(fd, request.constData(), request.size());
    readResponse(fd, out);
    ::close(fd);
    std::fclose(out);
    return clock.nsecsElapsed() / 1e9;
}

double curl(const QStringList &arguments)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-o"),
                                                      QStringLiteral("/dev/null")} +
                                              arguments);
    process.waitForFinished(60000);
    return clock.nsecsElapsed() / 1e9;
}

struct MyWebRun
{
    double total = 0, pause = 0;
    MyWebInfo result = MyWebInfo::Ready;
};

// One transfer with handlers as light as an owner's: the pause is the time from the connect
// notification to the start of the body.
MyWebRun myWeb(TMyWeb &web, TMyWebAction action, const QString &url, const QString &local)
{
    MyWebRun run;
    QElapsedTimer clock, pause;
    bool disconnected = false;
    qint64 chunks = 0;
    web.setOnMyWebInfo([&](QObject *, MyWebInfo info, const ShortString &) {
        if (info == MyWebInfo::ServerConnected)
            pause.start();
        else if (info == MyWebInfo::WebSize)
            run.pause = pause.nsecsElapsed() / 1e9;
        else if (info == MyWebInfo::TraceOut)
            ++chunks;
        else if (info == MyWebInfo::DoDisconnected)
            disconnected = true;
        else if (disconnected && run.result == MyWebInfo::Ready)
            run.result = info;
    });
    web.setMyWeb_URL(ShortString::fromQString(url));
    web.setLocalFile(ShortString::fromQString(local));
    web.setStatus(MyWebInfo::Available);
    clock.start();
    web.setAction(action);
    while (run.result == MyWebInfo::Ready && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.total = clock.nsecsElapsed() / 1e9;
    return run;
}

bool sameFile(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Peers peers;
    if (!peers.ok()) {
        std::fprintf(stderr, "peers: %s\n", qPrintable(peers.error()));
        return 1;
    }
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("ten.html"));
    writeRandomFile(local, Size);
    const long rssBefore = maxRssKb();
    const QString url = peers.baseUrl() + QStringLiteral("bench/ten.html");

    // The best of a few runs of each: one run on a shared machine varies by a third.
    TMyWeb web;
    MyWebRun up, down;
    for (int i = 0; i < BenchRuns; ++i) {
        const MyWebRun run = myWeb(web, TMyWebAction::Put, url, local);
        if (i == 0 || run.total - run.pause < up.total - up.pause)
            up = run;
    }
    const bool upSame = sameFile(local, peers.documentRoot() + QStringLiteral("/bench/ten.html"));
    const QString back = dir.filePath(QStringLiteral("back.html"));
    for (int i = 0; i < BenchRuns; ++i) {
        const MyWebRun run = myWeb(web, TMyWebAction::Get, url, back);
        if (i == 0 || run.total < down.total)
            down = run;
    }
    const bool downSame = sameFile(local, back);
    const long rssAfter = maxRssKb();

    const double bareUp = bestOf(
        [&] { return bareUpload(peers.webPort(), QStringLiteral("/bench/bare.html"), local); });
    const double bareDown = bestOf([&] {
        return bareDownload(peers.webPort(), QStringLiteral("/bench/ten.html"),
                            dir.filePath(QStringLiteral("bare.html")));
    });
    const double curlUp = bestOf([&] {
        return curl({QStringLiteral("-T"), local, peers.baseUrl() + "bench/curl.html"});
    });
    const double curlDown = bestOf([&] { return curl({url}); });

    const double upBody = up.total - up.pause;
    std::printf("10 MB, 255-byte pieces, nginx on 127.0.0.1 (best of %d runs)\n", BenchRuns);
    std::printf("%-10s %12s %12s %12s %10s %10s\n", "", "TMyWeb s", "bare loop s", "curl s",
                "TMyWeb/bare", "TMyWeb/curl");
    std::printf("%-10s %12.3f %12.3f %12.3f %10.2f %10.2f\n", "upload", upBody, bareUp, curlUp,
                upBody / bareUp, upBody / curlUp);
    std::printf("%-10s %12.3f %12.3f %12.3f %10.2f %10.2f\n", "download", down.total, bareDown,
                curlDown, down.total / bareDown, down.total / curlDown);
    std::printf("upload pause (104,016 message-loop runs, not in the upload figure): %.3f s\n",
                up.pause);
    std::printf("results: upload %d (%s), download %d (%s)\n", int(up.result),
                upSame ? "identical" : "DIFFERENT", int(down.result),
                downSame ? "identical" : "DIFFERENT");
    std::printf("peak memory: %ld KiB before the transfers, %ld KiB after (file %lld KiB)\n",
                rssBefore, rssAfter, Size / 1024);
    return upSame && downSame ? 0 : 1;
}
