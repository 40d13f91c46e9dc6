// Times transfers through the main window (log shown, log hidden) beside the web component
// alone, on a web page's kind of data and on random bytes, against a local nginx; each run in a
// process of its own, alternating, with the gaps of a 5 ms timer as the window's responsiveness.
#include "app/sitelarkdlg.h"
#include "benchsite.h"
#include "benchsupport.h"
#include "windowcontrols.h"

#include "platform/desktop/application.h"
#include "platform/desktop/runtimedir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <map>

#include <unistd.h>

namespace {

constexpr int Runs = 5;

// Gaps between the ticks of a 5 ms timer while a transfer runs.
class Ticker
{
public:
    Ticker()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_gaps.push_back(double(now - m_last) / 1e6);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // The 99th percentile and the longest gap, in milliseconds.
    std::pair<double, double> figures()
    {
        if (m_gaps.empty())
            return {0, 0};
        std::sort(m_gaps.begin(), m_gaps.end());
        return {m_gaps[std::size_t(double(m_gaps.size() - 1) * 0.99)], m_gaps.back()};
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<double> m_gaps;
};

// The component alone, with a handler as light as can be: the floor the window adds to.
int component(bool up, const QString &url, const QString &local)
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
    web.setOnMyWebError([&](QObject *, MyWebInfo, const ShortString &) { done = true; });
    web.setMyWeb_URL(ShortString::fromQString(url));
    web.setLocalFile(ShortString::fromQString(local));
    Ticker ticker;
    QElapsedTimer clock;
    clock.start();
    ticker.start();
    web.setAction(up ? TMyWebAction::Put : TMyWebAction::Get);
    while (!done && clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const auto [p99, longest] = ticker.figures();
    std::printf("%.6f %.3f %.3f\n", seconds, p99, longest);
    return 0;
}

// The same transfer from the window's button, until the buttons unlock and the file is closed.
int window(bool logShown, bool up, const QString &url, const QString &local)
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
    Ticker ticker;
    QElapsedTimer clock;
    clock.start();
    ticker.start();
    QMetaObject::invokeMethod(up ? controls(dlg).SendURL : controls(dlg).ReceiveURL, "click");
    while ((!controls(dlg).SendURL->isEnabled() ||
            dlg.transfers().web()->Status() == MyWebInfo::Busy) &&
           clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    const auto [p99, longest] = ticker.figures();
    std::printf("%.6f %.3f %.3f\n", seconds, p99, longest);
    controls(dlg).TUrl->clear();
    return 0;
}

struct Sample
{
    std::vector<double> seconds, p99, longest;
    long peakKiB = 0;
    bool same = true;
};

const QStringList Subjects = {QStringLiteral("component"), QStringLiteral("shown"),
                              QStringLiteral("hidden")};
const QStringList Names = {QStringLiteral("component alone"), QStringLiteral("window, log shown"),
                           QStringLiteral("window, log hidden")};
const QStringList Kinds = {QStringLiteral("HTML-like"), QStringLiteral("random")};

// The samples by size, kind of data, direction and subject.
using Samples = std::map<QString, Sample>;
QString sampleKey(qint64 size, const QString &kind, bool up, const QString &subject)
{
    return QString::number(size) + kind + (up ? QStringLiteral("up") : QStringLiteral("down")) +
           subject;
}

// A child's transfer added to its sample; false when the first run's bytes differ.
bool record(Sample &s, const ChildRun &child, bool firstRun, const QString &source,
            const QString &target)
{
    const QList<QByteArray> fields = child.output.trimmed().split(' ');
    if (fields.size() == 3) {
        s.seconds.push_back(fields[0].toDouble());
        s.p99.push_back(fields[1].toDouble());
        s.longest.push_back(fields[2].toDouble());
    }
    s.peakKiB = std::max(s.peakKiB, child.peakKiB);
    if (!firstRun)
        return true;
    s.same = child.status == 0 && sameFile(source, target);
    return s.same;
}

// Every subject both ways on one size and kind of data, alternating; false when bytes differed.
bool measure(Samples &samples, const BenchSite &site, qint64 size, const QString &kind)
{
    const QString self = QCoreApplication::applicationFilePath();
    if (kind == Kinds[0])
        writeHtmlFile(site.source(), size);
    else
        writeRandomFile(site.source(), size);
    bool allSame = true;
    for (int run = 0; run < Runs; ++run) {
        for (const bool up : {true, false}) {
            for (const QString &subject : Subjects) {
                const QString target = up ? site.upFile() : site.back();
                QFile::remove(target);
                // Each run starts on a quiet disk: a received file is synced before the transfer
                // ends, and the write-back an earlier run left would be timed with it.
                ::sync();
                const ChildRun child =
                    runChild({self, QStringLiteral("--child"), subject,
                              up ? QStringLiteral("up") : QStringLiteral("down"),
                              site.peers.baseUrl() + (up ? QStringLiteral("bench/up.htm")
                                                         : QStringLiteral("bench/source.htm")),
                              up ? site.source() : site.back()});
                allSame = record(samples[sampleKey(size, kind, up, subject)], child, run == 0,
                                 site.source(), target) &&
                          allSame;
            }
        }
    }
    return allSame;
}

// The subjects' figures on one size, kind and direction, against the component alone.
void printDirection(Samples &samples, qint64 size, const QString &kind, bool up)
{
    std::printf("\n%lld MB %s, %s\n", size >> 20, qPrintable(kind), up ? "send" : "receive");
    const double alone = spreadOf(samples[sampleKey(size, kind, up, Subjects[0])].seconds).median;
    for (int i = 0; i < Subjects.size(); ++i) {
        const Sample &s = samples[sampleKey(size, kind, up, Subjects[i])];
        const Spread t = spreadOf(s.seconds);
        std::printf("  %-20s %7.3f (%6.3f-%6.3f) s  x%.2f  gaps %5.1f / %6.1f ms  "
                    "peak %7ld KiB  %s\n",
                    qPrintable(Names[i]), t.median, t.low, t.high, t.median / alone,
                    spreadOf(s.p99).median, spreadOf(s.longest).high, s.peakKiB,
                    s.same ? "bytes identical" : "BYTES DIFFER");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does, so each child does not warn about it.
    prepareRuntimeDir();
    if (argc >= 6 && QByteArray(argv[1]) == "--child") {
        Application app(argc, argv);
        const QByteArray subject = argv[2];
        const bool up = QByteArray(argv[3]) == "up";
        const QString url = QString::fromUtf8(argv[4]), local = QString::fromUtf8(argv[5]);
        if (subject == "component")
            return component(up, url, local);
        return window(subject == "shown", up, url, local);
    }

    // Sizes in MB from the command line; 100 MB when none is given.
    std::vector<qint64> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toLongLong() << 20);
    if (sizes.empty())
        sizes.push_back(100LL << 20);

    QCoreApplication app(argc, argv);
    BenchSite site;
    if (!site.start())
        return 1;
    Samples samples;
    bool allSame = true;
    for (const qint64 size : sizes)
        for (const QString &kind : Kinds)
            allSame = measure(samples, site, size, kind) && allSame;
    site.removeFiles();

    std::printf("Transfers through the main window against nginx on 127.0.0.1 (%d runs each, "
                "alternating; seconds of the transfer, median (lowest-highest); the upload "
                "includes its fixed pause; a 5 ms timer's gaps: median p99 / longest, ms)\n",
                Runs);
    for (const qint64 size : sizes)
        for (const QString &kind : Kinds)
            for (const bool up : {true, false})
                printDirection(samples, size, kind, up);
    std::printf(
        "\nTargets: the window with the log shown within x1.25 of the component alone on "
        "HTML-like data; the timer's p99 gap under 20 ms; peak memory flat in file size.\n");
    return allSame ? 0 : 1;
}
