// Times TMyWeb moving 100 MB to and from a local nginx over TLS beside curl on the same server,
// with the same transfers over plain HTTP for scale.
#include "benchsupport.h"
#include "peers.h"
#include "web/myweb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// This is 104,857,600 bytes, a whole number of MiB as writeRandomFile needs: it writes whole 1 MiB
// blocks and would drop a remainder.
constexpr qint64 Size = 100 << 20;

struct Run
{
    double body = 0;     // seconds, without the upload's pause before its body
    double lastByte = 0; // seconds to the last piece, before a download's file is synced to disk
    MyWebInfo result = MyWebInfo::Ready;
};

// Runs one transfer to its end by turning the event loop here, so the caller can time it like a
// plain function call. MyWebInfo::Ready in run.result means "no outcome yet". The handlers capture
// this call's locals by reference, which is why each call installs its own pair before it sets the
// action.
Run myWeb(TMyWeb &web, TMyWebAction action, const QString &url, const QString &local)
{
    Run run;
    QElapsedTimer clock, pause;
    double paused = 0;
    bool disconnected = false;
    // TraceOut overwrites lastByte each time, so the last one stands. The outcome is the first
    // other info to arrive after DoDisconnected; later ones no longer match because the result has
    // left Ready.
    web.setOnMyWebInfo([&](QObject *, MyWebInfo info, const ShortString &) {
        if (info == MyWebInfo::ServerConnected)
            pause.start();
        else if (info == MyWebInfo::WebSize)
            paused = pause.nsecsElapsed() / 1e9;
        else if (info == MyWebInfo::TraceOut)
            run.lastByte = clock.nsecsElapsed() / 1e9;
        else if (info == MyWebInfo::DoDisconnected)
            disconnected = true;
        else if (disconnected && run.result == MyWebInfo::Ready)
            run.result = info;
    });
    // An error ends the wait at once, without a disconnect having to come first.
    web.setOnMyWebError([&](QObject *, MyWebInfo info, const ShortString &text) {
        std::fprintf(stderr, "error %d:%s\n", int(info), text.toByteArray().constData());
        run.result = info;
    });
    web.setMyWeb_URL(ShortString::fromQString(url));
    web.setLocalFile(ShortString::fromQString(local));
    web.setStatus(MyWebInfo::Available);
    clock.start();
    web.setAction(action);
    // The 300 s limit is looked at only between events, as processEvents sleeps until one arrives.
    // After a timeout the result is still Ready, which the caller counts as a wrong outcome.
    while (run.result == MyWebInfo::Ready && clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // With 1.30 s on the clock and a pause of 0.25 s, body is 1.05 s. lastByte keeps the pause in
    // it.
    run.body = clock.nsecsElapsed() / 1e9 - paused;
    return run;
}

// curl writing where it is told, as the component writes its file.
double curl(const QString &output, const QStringList &arguments)
{
    // The clock starts before the process does, so curl's figure includes its start-up, while
    // TMyWeb runs inside this process.
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(QStringLiteral("curl"),
                  QStringList{QStringLiteral("-s"), QStringLiteral("-o"), output} + arguments);
    process.waitForFinished(300000);
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Peers peers(true);
    if (!peers.ok()) {
        std::fprintf(stderr, "peers: %s\n", qPrintable(peers.error()));
        return 1;
    }
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("hundred.html"));
    writeRandomFile(local, Size);
    const QString back = dir.filePath(QStringLiteral("back.html"));
    const QString secure = peers.secureUrl() + QStringLiteral("bench/tls.html");
    const QString plain = peers.baseUrl() + QStringLiteral("bench/plain.html");

    TMyWeb web;
    web.setCaFile(peers.caFile());
    bool same = true;
    double lastByte = 0;
    // Besides returning the fastest body time, this leaves the smallest lastByte of the same three
    // runs in the outer variable, possibly from a different run. Each call resets it to 1e9, so a
    // caller that wants it must copy it before the next call.
    const auto best = [&](TMyWebAction action, const QString &url, const QString &file) {
        lastByte = 1e9;
        return bestOf([&] {
            const Run run = myWeb(web, action, url, file);
            same = same && run.result == (action == TMyWebAction::Put ? MyWebInfo::NoContent
                                                                      : MyWebInfo::Accepted);
            lastByte = std::min(lastByte, run.lastByte);
            return run.body;
        });
    };
    // The first upload creates the file; the timed ones overwrite it.
    myWeb(web, TMyWebAction::Put, secure, local);
    // The two URLs name different files on the server, so each needs an untimed upload of its own.
    myWeb(web, TMyWebAction::Put, plain, local);
    const double tlsUp = best(TMyWebAction::Put, secure, local);
    const double tlsDown = best(TMyWebAction::Get, secure, back);
    const double tlsDownLastByte = lastByte;
    // The comparison has to come before the plain downloads, which write to the same local file.
    same = same && sameFile(local, back);
    const double plainUp = best(TMyWebAction::Put, plain, local);
    const double plainDown = best(TMyWebAction::Get, plain, back);
    const QStringList trust{QStringLiteral("--cacert"), peers.caFile()};
    const double curlUp = bestOf([&] {
        return curl(QStringLiteral("/dev/null"),
                    trust + QStringList{QStringLiteral("-T"), local,
                                        peers.secureUrl() + QStringLiteral("bench/curl.html")});
    });
    // This fetches the file that TMyWeb uploaded, so both clients download the same bytes from the
    // same URL.
    const double curlDown = bestOf([&] {
        return curl(dir.filePath(QStringLiteral("curl.html")), trust + QStringList{secure});
    });

    std::printf("100 MB, nginx on 127.0.0.1, best of %d runs (TMyWeb's upload without its pause)\n",
                BenchRuns);
    std::printf("%-10s %10s %10s %12s %12s\n", "", "TLS s", "curl s", "TLS/curl", "plain s");
    std::printf("%-10s %10.3f %10.3f %12.2f %12.3f\n", "upload", tlsUp, curlUp, tlsUp / curlUp,
                plainUp);
    std::printf("%-10s %10.3f %10.3f %12.2f %12.3f\n", "download", tlsDown, curlDown,
                tlsDown / curlDown, plainDown);
    std::printf("%-10s %10.3f %10.3f %12.2f   (to the last byte, before the file's fsync)\n",
                "download", tlsDownLastByte, curlDown, tlsDownLastByte / curlDown);
    std::printf("results: %s\n", same ? "as expected, identical" : "WRONG");
    return same ? 0 : 1;
}
