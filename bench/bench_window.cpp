// Times 10 MB sent and received through the main window (log shown, log hidden) beside the web
// component alone, against a local nginx.
#include "app/sitelarkdlg.h"
#include "benchsupport.h"
#include "peers.h"
#include "windowcontrols.h"

#include "platform/application.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

constexpr qint64 Size = 10 << 20;

// The component alone, with no handlers: the floor the window adds to.
double component(TMyWebAction action, const QString &url, const QString &local)
{
    TMyWeb web;
    bool done = false;
    bool disconnected = false;
    web.setOnMyWebInfo([&](QObject *, MyWebInfo info, const ShortString &) {
        if (info == MyWebInfo::DoDisconnected)
            disconnected = true;
        else if (disconnected)
            done = true;
    });
    web.setMyWeb_URL(ShortString::fromQString(url));
    web.setLocalFile(ShortString::fromQString(local));
    QElapsedTimer clock;
    clock.start();
    web.setAction(action);
    while (!done && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return clock.nsecsElapsed() / 1e9;
}

// The same transfer from the window's button, until the buttons unlock and the file is closed.
double window(bool logShown, bool send, const QString &url, const QString &local)
{
    QTemporaryDir program;
    QFile ini(program.filePath(QStringLiteral("sitelark.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(logShown ? "[Main]\nLog=1\n" : "[Main]\nLog=0\n");
    ini.close();
    QFile(program.filePath(QStringLiteral("sitelark.hlp"))).open(QIODevice::WriteOnly);
    TSitelarkDlg dlg(program.filePath(QStringLiteral("sitelark")));
    dlg.show();
    QTest::qWait(20);
    controls(dlg).TUrl->setText(url);
    controls(dlg).TLocal->setText(local);
    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(send ? controls(dlg).SendURL : controls(dlg).ReceiveURL, "click");
    while ((!controls(dlg).SendURL->isEnabled() || dlg.web()->Status() == MyWebInfo::Busy) &&
           clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    controls(dlg).TUrl->clear();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    Peers peers;
    if (!peers.ok()) {
        std::fprintf(stderr, "peers: %s\n", qPrintable(peers.error()));
        return 1;
    }
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("ten.htm"));
    writeRandomFile(local, Size);
    const QString url = peers.baseUrl() + QStringLiteral("bench/ten.htm");

    const double alonePut = bestOf([&] { return component(TMyWebAction::Put, url, local); });
    const double aloneGet = bestOf([&] {
        QFile::remove(dir.filePath("alone.htm"));
        return component(TMyWebAction::Get, url, dir.filePath("alone.htm"));
    });
    std::printf("10 MB through the main window against nginx on 127.0.0.1 (seconds, best of %d; "
                "the upload includes its fixed pause)\n",
                BenchRuns);
    std::printf("%-22s %10s %10s %10s\n", "", "send", "receive", "vs alone");
    std::printf("%-22s %10.3f %10.3f %10s\n", "component alone", alonePut, aloneGet, "");
    for (const bool shown : {true, false}) {
        const double put = bestOf([&] { return window(shown, true, url, local); });
        const double get = bestOf([&] {
            QFile::remove(dir.filePath("back.htm"));
            return window(shown, false, url, dir.filePath("back.htm"));
        });
        std::printf("%-22s %10.3f %10.3f %5.2f %5.2f\n",
                    shown ? "window, log shown" : "window, log hidden", put, get, put / alonePut,
                    get / aloneGet);
    }
    std::printf("Target: the window adds at most 50%% (ratio 1.50) with the log shown.\n");
    return 0;
}
