// The site publisher's engine on a site of 10,000 pages of 10 KB: the first run's walk, hashing
// and plan with every page recorded, then the no-change re-run (open the record, walk, hash,
// plan) as a process of its own with its wall time and peak memory; the cost of one recorded
// success, appended as the record does or the whole file rewritten instead; and SHA-256 through
// OpenSSL beside Qt's QCryptographicHash.
//   bench_plan [FILES]                       (default 10000)
#include "benchsupport.h"

#include "publish/filehasher.h"
#include "publish/publishplan.h"
#include "publish/publishrecord.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 PageSize = 10 * 1024;

// Pages of varied bytes in folders of 100, as a site's sections.
void makeSite(const QString &folder, int files)
{
    QByteArray page(PageSize, Qt::Uninitialized);
    for (int i = 0; i < files; ++i) {
        const QString section = folder + QStringLiteral("/section%1").arg(i / 100);
        if (i % 100 == 0)
            QDir().mkpath(section);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(page.data()),
                                              page.size() / 4);
        QFile out(section + QStringLiteral("/page %1.html").arg(i));
        out.open(QIODevice::WriteOnly);
        out.write(page);
    }
}

// One run of the engine in this process: open, walk, plan; with `record`, every send recorded.
int runEngine(const QString &folder, const QString &recordPath, bool record)
{
    PublishRecord publishRecord(Site::of(folder, "http://127.0.0.1:8080/"), recordPath);
    if (!publishRecord.open(record ? PublishRecord::Mode::Write : PublishRecord::Mode::Read)) {
        std::fprintf(stderr, "%s\n", qPrintable(publishRecord.error()));
        return 1;
    }
    const PublishPlan plan = PublishPlan::build(SiteWalk().walk(folder), publishRecord.entries(),
                                                publishRecord.folders(), {});
    for (const PlanItem &item : plan.items())
        if (record && item.action == PlanItem::Action::Send)
            publishRecord.recordSent(item.path, {item.size, item.sha256, {"\"e\"", {}, -1}});
    std::printf("%d %d\n", plan.counts().sends(), plan.counts().unchanged);
    return 0;
}

void timeRuns(const QString &self, const QString &folder, const QString &recordPath, int files)
{
    const ChildRun first = runChild({self, "--engine", folder, recordPath, "record"});
    std::printf("first run (walk, hash, plan, %d successes recorded): %.3f s, peak %ld KiB, "
                "output %s",
                files, first.seconds, first.peakKiB, first.output.constData());
    std::vector<double> seconds;
    long peak = 0;
    for (int run = 0; run < 5; ++run) {
        const ChildRun again = runChild({self, "--engine", folder, recordPath, "read"});
        seconds.push_back(again.seconds);
        peak = std::max(peak, again.peakKiB);
        if (again.status != 0 || !again.output.startsWith("0 "))
            std::printf("re-run failed: %s\n", again.output.constData());
    }
    const Spread spread = spreadOf(seconds);
    std::printf("no-change re-run of %d files (process start included): median %.3f s "
                "(%.3f to %.3f), peak %ld KiB; targets: under 1 s %s, under 50 MB %s\n",
                files, spread.median, spread.low, spread.high, peak,
                spread.median < 1.0 ? "met" : "MISSED", peak < 50 * 1024 ? "met" : "MISSED");
}

// A success as the record writes it (a line appended and synced), and as a whole rewrite would.
void timeSuccesses(const QString &folder, const QString &recordPath)
{
    PublishRecord record(Site::of(folder, "http://127.0.0.1:8080/"), recordPath);
    if (!record.open(PublishRecord::Mode::Write))
        return;
    const int successes = 1000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < successes; ++i)
        record.recordSent("section0/page 0.html", {i, QByteArray(32, 'x'), {"\"e\"", {}, -1}});
    const double appended = double(clock.nsecsElapsed()) / 1e6 / successes;

    RecordFile::Image image;
    image.localFolder = QFile::encodeName(record.site().folder);
    image.urlPrefix = record.site().urlPrefix;
    image.entries = record.entries();
    const int rewrites = 50;
    clock.restart();
    for (int i = 0; i < rewrites; ++i) {
        QFile out(recordPath + QStringLiteral(".rewrite"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(RecordFile::serialize(image));
        out.flush();
        ::fsync(out.handle());
        out.close();
        ::rename(QFile::encodeName(out.fileName()).constData(),
                 QFile::encodeName(recordPath + QStringLiteral(".copy")).constData());
    }
    const double rewritten = double(clock.nsecsElapsed()) / 1e6 / rewrites;
    std::printf("one success recorded, %lld entries: appended %.3f ms (1,000 in %.2f s), the "
                "whole file rewritten %.3f ms (1,000 in %.2f s)\n",
                qlonglong(image.entries.size()), appended, appended, rewritten, rewritten);
}

void timeDigests()
{
    const QByteArray bytes(100 << 20, 'h');
    QElapsedTimer clock;
    clock.start();
    QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const double qt = double(clock.nsecsElapsed()) / 1e6;
    FileHasher hasher;
    clock.restart();
    hasher.hash(bytes);
    const double openssl = double(clock.nsecsElapsed()) / 1e6;
    std::printf("SHA-256 of 100 MiB: QCryptographicHash %.0f ms, OpenSSL %.0f ms\n", qt, openssl);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 5 && arguments[1] == "--engine")
        return runEngine(arguments[2], arguments[3], arguments[4] == "record");
    const int files = arguments.size() > 1 ? arguments[1].toInt() : 10000;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/sitelark-bench-plan-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("site"));
    const QString recordPath = dir.filePath(QStringLiteral("site.record"));
    makeSite(folder, files);
    std::printf("site: %d pages of %lld KiB (%.0f MB) in %s, page cache warm\n", files,
                PageSize / 1024, double(files) * PageSize / 1e6, qPrintable(folder));
    timeRuns(app.applicationFilePath(), folder, recordPath, files);
    timeSuccesses(folder, recordPath);
    timeDigests();
    return 0;
}
