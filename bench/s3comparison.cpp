// The S3 part of the publish bench: a gateway of its own, a fresh bucket for every run, emptied
// after it so that the gateway's memory holds one copy of a site at a time.
#include "s3comparison.h"

#include "benchsupport.h"
#include "loopback.h"

#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>
#include <map>

#include <unistd.h>

namespace {

// Only the sitelark and rclone commands take this value. The aws configuration in
// prepareEnvironment and the labels in nameOf spell out the 4 themselves, so a change here has to
// be made there too.
constexpr int Jobs = 4;
const QString Region = QStringLiteral("us-east-1");

// The objects' memory of the gateway: one copy of the large site with room to spare.
constexpr qint64 MemstoreBytes = qint64(3) << 30;

// The size is that of one file, so a whole site holds files * size bytes, the total oneSubject
// checks for.
struct Site
{
    QString name, folder;
    int files = 0;
    qint64 size = 0;
};

// Spreads the pages over folders of 100: page 250 becomes section2/page250.html, and 1,000 files
// fill section0 to section9.
Site makeSite(const QString &parent, const QString &name, const QString &folder, int files,
              qint64 size)
{
    Site site{name, parent + QLatin1Char('/') + folder, files, size};
    for (int i = 0; i < files; ++i) {
        const QString path =
            site.folder + QStringLiteral("/section%1/page%2.html").arg(i / 100).arg(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Large files are written block by block to keep memory low, and their size must be a
        // whole number of MiB.
        if (size >= (1 << 20)) {
            writeRandomFile(path, size);
            continue;
        }
        // The generator fills 32-bit words, so the size must be a multiple of 4 or the last bytes
        // stay uninitialized; 10,240 bytes take 2,560 words.
        QByteArray page(size, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(page.data()),
                                              page.size() / 4);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(page);
    }
    return site;
}

// The gateway of tests/support/rgwpeer.sh, stopped when this goes (and, should the bench be
// killed, when the bench's process ends).
class Gateway
{
public:
    // Nothing runs until start() succeeds; before that the endpoint and keys are empty strings.
    explicit Gateway(const QString &folder)
        : m_folder(folder)
    {}
    // The stop command is given even when start() failed, and finds the gateway by its folder
    // alone.
    ~Gateway() { QProcess::execute(QStringLiteral(RGWPEER_SCRIPT), {"stop", m_folder}); }
    bool start();
    QString endpoint() const { return m_values.value("S3_ENDPOINT"); }
    QString accessKey() const { return m_values.value("S3_ACCESS_KEY"); }
    QString secretKey() const { return m_values.value("S3_SECRET_KEY"); }
    bool makeBucket(const QString &bucket) const;
    void removeBucket(const QString &bucket) const;
    // The bucket's object count and bytes, as the gateway's index has them.
    std::pair<qint64, qint64> contents(const QString &bucket) const;

private:
    QByteArray admin(const QStringList &arguments) const;

    QString m_folder;
    QHash<QString, QString> m_values;
};

// Runs the script's start command for up to 120 s and takes the endpoint and keys from the
// KEY=value lines it prints. False means there is no gateway to use.
bool Gateway::start()
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("RGW_MEMSTORE_BYTES", QString::number(MemstoreBytes));
    script.setProcessEnvironment(environment);
    // The script's messages go straight to the bench's standard error, which keeps them out of the
    // output parsed below.
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral(RGWPEER_SCRIPT),
                 {"start", m_folder, QString::number(freeLoopbackPort()),
                  QString::number(freeLoopbackPort()), QString::number(::getpid())});
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        return false;
    for (const QByteArray &line : script.readAllStandardOutput().split('\n')) {
        // Only the first equals sign separates, so a value may contain more of them: "K=ab=cd"
        // gives "ab=cd". Lines without a name before the sign are skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            m_values.insert(QString::fromUtf8(line.left(equals)),
                            QString::fromUtf8(line.mid(equals + 1)));
    }
    return !endpoint().isEmpty() && !secretKey().isEmpty();
}

// A signed PUT of the bucket by curl, as rgwpeer.sh proves the keys with; RGW refuses a
// signature without the payload's hash.
bool Gateway::makeBucket(const QString &bucket) const
{
    const QString emptySha =
        QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QProcess curl;
    // Without --fail curl would exit with 0 even when the gateway answers with an HTTP error, and
    // the exit code is what tells success here.
    curl.start(QStringLiteral("curl"),
               {"-sS", "--fail", "-X", "PUT", "--aws-sigv4", "aws:amz:" + Region + ":s3", "--user",
                accessKey() + ':' + secretKey(), "-H", "x-amz-content-sha256: " + emptySha,
                endpoint() + '/' + bucket});
    return curl.waitForFinished(30000) && curl.exitCode() == 0;
}

// Failures are not reported apart: the caller gets whatever was printed, possibly nothing.
QByteArray Gateway::admin(const QStringList &arguments) const
{
    QProcess process;
    process.start(QStringLiteral("radosgw-admin"),
                  QStringList{"-c", m_folder + QStringLiteral("/ceph.conf")} + arguments);
    process.waitForFinished(300000);
    return process.readAllStandardOutput();
}

// The objects' tails go at once, not to the collector that would free them hours later.
void Gateway::removeBucket(const QString &bucket) const
{
    admin({"bucket", "rm", "--bucket=" + bucket, "--purge-objects", "--bypass-gc"});
}

std::pair<qint64, qint64> Gateway::contents(const QString &bucket) const
{
    // Output that is not JSON turns into an empty object, and missing fields into 0, so a failed
    // query reads as an empty bucket and oneSubject counts the run as failed.
    const QJsonObject stats =
        QJsonDocument::fromJson(admin({"bucket", "stats", "--bucket=" + bucket})).object();
    const QJsonObject main = stats.value("usage").toObject().value("rgw.main").toObject();
    return {main.value("num_objects").toInteger(), main.value("size").toInteger()};
}

} // namespace

namespace {

// The order here is also the order of the printed rows, since printFigures walks a map keyed by
// this type.
enum class Subject
{
    Sitelark,
    Rclone,
    Aws,
};
constexpr Subject Subjects[] = {Subject::Sitelark, Subject::Rclone, Subject::Aws};

const char *nameOf(Subject subject)
{
    switch (subject) {
    case Subject::Sitelark:
        return "sitelark publish --jobs 4";
    case Subject::Rclone:
        return "rclone copy --transfers 4";
    case Subject::Aws:
        return "aws s3 sync (4 requests)";
    }
    return "";
}

// The gateway is borrowed and must outlive this. The run counter goes on across subjects and
// sites, so bucket and state names never repeat within a bench.
struct Bench
{
    QString program, work;
    const Gateway *gateway = nullptr;
    int runs = 0;
};

// One run of a subject into `bucket`; `state` is sitelark's record folder.
ChildRun runSubject(const Bench &bench, Subject subject, const Site &site, const QString &bucket,
                    const QString &state)
{
    // The keys are not on the command lines: the children inherit them from the environment that
    // prepareEnvironment set. Each command joins standard error to its output, so that failedRun
    // can show the reason for a failure.
    const QString endpoint = bench.gateway->endpoint();
    switch (subject) {
    case Subject::Sitelark:
        return runChild({bench.program, "publish", "--jobs", QString::number(Jobs), "--endpoint",
                         endpoint, "--region", Region, site.folder, "s3://" + bucket + '/'},
                        "XDG_STATE_HOME=" + QFile::encodeName(state), true);
    // The ":s3:" form defines the remote on the spot from the flags and the RCLONE_S3 variables.
    // RCLONE_CONFIG points into the work folder so that the user's own rclone configuration plays
    // no part.
    case Subject::Rclone:
        return runChild({"rclone", "copy", "--transfers", QString::number(Jobs), "--s3-provider",
                         "Ceph", "--s3-endpoint", endpoint, "--s3-region", Region, site.folder,
                         ":s3:" + bucket},
                        "RCLONE_CONFIG=" + QFile::encodeName(bench.work + "/rclone.conf"), true);
    // There is no option for the number of parallel requests or the region here; they come from
    // AWS_CONFIG_FILE and AWS_DEFAULT_REGION.
    case Subject::Aws:
        return runChild({"/usr/bin/aws", "s3", "sync", "--only-show-errors", "--endpoint-url",
                         endpoint, site.folder, "s3://" + bucket + '/'},
                        {}, true);
    }
    return {};
}

// The two lists hold the seconds of successful runs only, so they can be shorter than the number
// of rounds. One round can add two to the failures, one for each publish.
struct Figures
{
    std::vector<double> first, again;
    long peakKiB = 0;
    int failed = 0;
};

// Prints the last 400 bytes of the output, where an error message usually stands. The status is -1
// when the program could not be started or was ended by a signal.
bool failedRun(Subject subject, const ChildRun &run, const char *what)
{
    if (run.status == 0)
        return false;
    std::fprintf(stderr, "%s, %s, failed (status %d): %s\n", nameOf(subject), what, run.status,
                 run.output.right(400).constData());
    return true;
}

// A first publish into a new bucket, checked in the gateway's index, then the no-change re-run;
// the bucket emptied after.
void oneSubject(Bench &bench, Subject subject, const Site &site, Figures &f)
{
    // A new bucket and a new state folder together make the first run a true first publish; the
    // re-run is given the same pair.
    const QString bucket = QStringLiteral("run%1").arg(++bench.runs);
    const QString state = bench.work + QStringLiteral("/state%1").arg(bench.runs);
    if (!bench.gateway->makeBucket(bucket)) {
        std::fprintf(stderr, "the bucket %s cannot be made\n", qPrintable(bucket));
        ++f.failed;
        return;
    }
    ::sync();
    const ChildRun first = runSubject(bench, subject, site, bucket, state);
    // The query falls outside both timings, as runChild measures only the child itself.
    const auto [objects, bytes] = bench.gateway->contents(bucket);
    // The small site must come to 1,000 objects and 10,240,000 bytes, the large one to 10 and
    // 1,048,576,000. A run that exits with 0 but leaves anything else does not enter the timings.
    if (failedRun(subject, first, "first run") || objects != site.files ||
        bytes != site.files * site.size) {
        std::fprintf(stderr, "%s: %lld objects, %lld bytes in the bucket\n", nameOf(subject),
                     objects, bytes);
        ++f.failed;
    } else {
        f.first.push_back(first.seconds);
    }
    // The re-run takes place even after a failed first run, and is judged by itself.
    const ChildRun again = runSubject(bench, subject, site, bucket, state);
    if (failedRun(subject, again, "re-run") ||
        (subject == Subject::Sitelark && !again.output.contains("0 sent, ")))
        ++f.failed;
    else
        f.again.push_back(again.seconds);
    f.peakKiB = std::max({f.peakKiB, first.peakKiB, again.peakKiB});
    bench.gateway->removeBucket(bucket);
}

double median(const std::vector<double> &seconds)
{
    return spreadOf(seconds).median;
}

// Needs an entry for all three subjects, as at() throws for a missing one; a single round is
// enough to create them.
void printFigures(const Site &site, const std::map<Subject, Figures> &figures)
{
    std::printf("RGW, %s:\n", qPrintable(site.name));
    for (const auto &[subject, f] : figures) {
        const Spread first = spreadOf(f.first), again = spreadOf(f.again);
        std::printf("  %-26s first %7.3f s (%.3f to %.3f), no-change re-run %6.3f s (%.3f to "
                    "%.3f), peak %6.1f MB%s\n",
                    nameOf(subject), first.median, first.low, first.high, again.median, again.low,
                    again.high, double(f.peakKiB) / 1024, f.failed ? " (some runs failed)" : "");
    }
    const Figures &ours = figures.at(Subject::Sitelark);
    // A ratio below 1 means sitelark was faster: 1.5 s against 2.0 s prints 0.75. A subject
    // without a successful run has a median of 0, so a ratio over it is not a finite number.
    std::printf("  sitelark / rclone: first %.2f, re-run %.2f (target 1.0); sitelark / aws: first "
                "%.2f; sitelark's peak under 50 MB: %s\n",
                median(ours.first) / median(figures.at(Subject::Rclone).first),
                median(ours.again) / median(figures.at(Subject::Rclone).again),
                median(ours.first) / median(figures.at(Subject::Aws).first),
                ours.peakKiB < 50 * 1024 ? "yes" : "no");
}

// The keys and the store for every subject, from the environment, and nothing of this
// machine's own aws set-up: its CA bundle breaks rclone, its profile could name another store.
void prepareEnvironment(const Bench &bench)
{
    // The changes are made to this process and so reach every child started later. This must
    // follow Gateway::start(), which supplies the keys. A proxy left set would put another program
    // between the subjects and the gateway.
    for (const char *name :
         {"AWS_CA_BUNDLE", "AWS_PROFILE", "AWS_SESSION_TOKEN", "AWS_ENDPOINT_URL", "http_proxy",
          "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    const Gateway &gateway = *bench.gateway;
    qputenv("AWS_ACCESS_KEY_ID", gateway.accessKey().toUtf8());
    qputenv("AWS_SECRET_ACCESS_KEY", gateway.secretKey().toUtf8());
    qputenv("RCLONE_S3_ACCESS_KEY_ID", gateway.accessKey().toUtf8());
    qputenv("RCLONE_S3_SECRET_ACCESS_KEY", gateway.secretKey().toUtf8());
    qputenv("AWS_DEFAULT_REGION", Region.toUtf8());
    // No look for keys or a region at the cloud's metadata address.
    qputenv("AWS_EC2_METADATA_DISABLED", "true");
    const QString config = bench.work + QStringLiteral("/aws-config");
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    // The indentation matters: it places the setting inside the s3 group of the default profile.
    file.write("[default]\ns3 =\n  max_concurrent_requests = 4\n");
    qputenv("AWS_CONFIG_FILE", QFile::encodeName(config));
    // Nothing here writes this file; naming it keeps aws from reading the user's own credentials.
    qputenv("AWS_SHARED_CREDENTIALS_FILE", QFile::encodeName(bench.work + "/aws-credentials"));
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    file.open(QIODevice::ReadOnly);
    return file.readAll().trimmed();
}

} // namespace

// Returns false only when the gateway does not start. Failed runs show in the printed figures and
// leave the result true. The gateway is declared first, so it outlives the bench that points to it
// and stops on return.
bool compareOnS3(const QString &program, const QString &work, int rounds)
{
    Gateway gateway(work + QStringLiteral("/rgw"));
    if (!gateway.start())
        return false;
    Bench bench{program, work, &gateway, 0};
    prepareEnvironment(bench);
    const QString sites = work + QStringLiteral("/s3sites");
    const Site small =
        makeSite(sites, QStringLiteral("1,000 x 10 KB"), QStringLiteral("small"), 1000, 10 * 1024);
    const Site large =
        makeSite(sites, QStringLiteral("10 x 100 MB"), QStringLiteral("large"), 10, 100 << 20);
    std::printf("S3 (load average %s)\n", loadAverage().constData());
    for (const Site *site : {&small, &large}) {
        std::map<Subject, Figures> figures;
        for (int round = 0; round < rounds; ++round)
            for (int i = 0; i < 3; ++i) {
                // The starting subject moves on by one each round: sitelark, rclone, aws, then
                // rclone, aws, sitelark. Over three rounds each subject runs once in each place,
                // so a drift in the machine's load does not favour one of them.
                const Subject subject = Subjects[(i + round) % 3];
                oneSubject(bench, subject, *site, figures[subject]);
            }
        printFigures(*site, figures);
        // Shows the small site's figures before the long runs of the large one, even when the
        // output goes to a pipe or a file.
        std::fflush(stdout);
    }
    std::printf("  (load average at the end %s)\n", loadAverage().constData());
    return true;
}
