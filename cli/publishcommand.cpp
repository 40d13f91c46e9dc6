// PublishCommand: the record, the walk and the plan, then the runner or the dry run's text.
#include "publishcommand.h"

#include "publishing/s3access.h"

#include "publish/planprinter.h"
#include "publishing/planpreparation.h"
#include "publishing/publishsettings.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>

PublishCommand::PublishCommand(const SettingsStore &settings, CredentialsProvider &credentials,
                               const TerminalCredentials &terminal, ProgressLine &output,
                               QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_credentials(credentials)
    , m_terminal(terminal)
    , m_output(output)
{
    m_clock.start();
}

// The runner goes before the record it writes.
PublishCommand::~PublishCommand()
{
    m_runner.reset();
    m_s3Runner.reset();
}

void PublishCommand::start(const QByteArray &folder, const QByteArray &url,
                           const PublishOptions &options)
{
    if (url.toLower().startsWith("s3://"))
        return startS3(folder, url, options);
    const QString typed = QString::fromLocal8Bit(url);
    // Checked before the folder is walked or the record opened, so a URL that cannot be used costs
    // one line and status 1.
    if (const QString refusal = PublishSettings::prefixRefusal(typed); !refusal.isEmpty()) {
        m_output.print(refusal);
        return end(1);
    }
    std::unique_ptr<PublishPlan> planned =
        plan(PublishSettings::site(QFile::decodeName(folder), typed), options);
    if (!planned)
        return end(1);
    if (options.dryRun) {
        // The plan goes to standard output and the messages to m_output, so redirecting the plan
        // captures no messages with it.
        printOut(planText(*planned));
        return end(0);
    }
    run(std::move(planned), options);
}

std::unique_ptr<PublishPlan> PublishCommand::plan(const Site &site, const PublishOptions &options,
                                                  bool objectStore)
{
    QString problem;
    // The exclude list comes first: if it cannot be used, the reason is printed before any walking
    // starts.
    const std::optional<ExcludeRules> rules = PublishSettings::excludeRules(m_settings, &problem);
    if (!rules) {
        m_output.print(problem);
        return nullptr;
    }
    // Shown with `now` set because prepare() holds the event loop until it returns: a line held
    // back by the 100 ms limit would have no later call to paint it.
    if (m_output.terminal())
        m_output.show(QStringLiteral("Reading ") + site.folder, true);
    // A dry run locks nothing and makes nothing: it only reads what the record holds.
    PreparedPlan prepared = PlanPreparation::prepare(
        site, *rules, options.dryRun ? PublishRecord::Mode::Read : PublishRecord::Mode::Write,
        PlanOptions{options.deleteGone, objectStore});
    // The "Reading" text has to go before the next print(), which would otherwise show it again
    // below its own line.
    m_output.clear();
    if (!prepared.ok()) {
        m_output.print(prepared.error);
        return nullptr;
    }
    // run(), runS3() and checkS3() dereference m_record, so it is set before any caller gets a
    // plan.
    m_record = std::move(prepared.record);
    return std::make_unique<PublishPlan>(std::move(*prepared.plan));
}

void PublishCommand::run(std::unique_ptr<PublishPlan> plan, const PublishOptions &options)
{
    // The counts are taken here because the plan is moved into the runner below.
    m_output.print(planSummary(plan->counts()));
    RunOptions run;
    run.jobs = options.jobs;
    run.force = options.force;
    run.atomic = options.atomic;
    m_runner = std::make_unique<PublishRunner>(
        *m_record, std::move(*plan), run, PublishSettings::connection(m_settings), &m_credentials);
    follow(*m_runner);
}

// Works for any runner with the signals actionEnded, notice, progress and finished and a start().
// The connections come before start(), so nothing emitted while starting is missed.
template <typename Runner> void PublishCommand::follow(Runner &runner)
{
    connect(&runner, &Runner::actionEnded, this,
            [this](const RunAction &action) { m_output.print(actionLine(action)); });
    connect(&runner, &Runner::notice, this, [this](const QString &text) { m_output.print(text); });
    connect(&runner, &Runner::progress, this, &PublishCommand::progressed);
    connect(&runner, &Runner::finished, this, &PublishCommand::ran);
    // The byte counter gets its starting time from the same clock that progressed() reads, so its
    // times share one zero.
    m_bytes.start(m_clock.elapsed());
    runner.start();
}

void PublishCommand::startS3(const QByteArray &folder, const QByteArray &url,
                             const PublishOptions &options)
{
    QString problem;
    const std::optional<S3Url> name = S3Url::parse(QString::fromLocal8Bit(url), &problem);
    if (!name) {
        m_output.print(problem);
        return end(1);
    }
    m_access = std::make_unique<S3Access>(m_keyring, QProcessEnvironment::systemEnvironment());
    connect(m_access.get(), &S3Access::notice, this,
            [this](const QString &line) { m_output.print(line); });
    // The answer may come after start() has returned, so the folder, the options and the prefix
    // are captured as copies rather than by reference. Without a target, `why` holds the line to
    // print.
    m_access->resolve(*name, m_endpoint, m_region, m_settings.iniPath(),
                      [this, folder = QByteArray(folder), options, prefix = name->prefix()](
                          std::optional<S3Target> target, const QString &why) {
                          if (!target) {
                              m_output.print(why);
                              return end(1);
                          }
                          target->prefix = prefix;
                          planS3(folder, options, std::move(*target));
                      });
}

void PublishCommand::planS3(const QByteArray &folder, const PublishOptions &options,
                            S3Target target)
{
    // Only said, not refused: the run goes on, and runS3() leaves `atomic` out of its RunOptions.
    if (options.atomic)
        m_output.print(QStringLiteral("An object store replaces an object whole: --atomic is not "
                                      "needed there and is left aside"));
    // The record's prefix is read from the target here, before the target is moved into the
    // runner.
    const Site site = Site::of(QFile::decodeName(folder), target.recordPrefix());
    std::unique_ptr<PublishPlan> planned = plan(site, options, true);
    if (!planned)
        return end(1);
    if (options.dryRun)
        return checkS3(std::move(planned), options, std::move(target));
    runS3(std::move(planned), options, std::move(target));
}

void PublishCommand::checkS3(std::unique_ptr<PublishPlan> plan, const PublishOptions &options,
                             S3Target target)
{
    RunOptions run;
    run.force = options.force;
    m_s3Runner =
        std::make_unique<S3Runner>(*m_record, std::move(*plan), run,
                                   PublishSettings::connection(m_settings), std::move(target));
    // Set before start(), so the runner knows from its first step that it is not to send.
    m_s3Runner->setDryRun(true);
    // follow() is not used here: the result wanted is the plan's text, not actions and a summary.
    // An abort takes precedence over a stop reason when both are set.
    connect(m_s3Runner.get(), &S3Runner::finished, this, [this](const RunSummary &summary) {
        if (!summary.stopped.isEmpty() || summary.aborted) {
            m_output.print(summary.aborted ? QStringLiteral("Aborted: nothing was sent")
                                           : summary.stopped);
            return end(1);
        }
        // Asked of the runner, since the plan passed in was moved into it.
        printOut(planText(m_s3Runner->plan()));
        end(0);
    });
    m_s3Runner->start();
}

void PublishCommand::runS3(std::unique_ptr<PublishPlan> plan, const PublishOptions &options,
                           S3Target target)
{
    m_output.print(planSummary(plan->counts()));
    RunOptions run;
    run.jobs = options.jobs;
    run.force = options.force;
    m_s3Runner =
        std::make_unique<S3Runner>(*m_record, std::move(*plan), run,
                                   PublishSettings::connection(m_settings), std::move(target));
    follow(*m_s3Runner);
}

// A runner at work is told to abort, and its own finished signal then leads to the exit status.
// While S3Access is still resolving there is no runner to report anything, so the command ends
// itself with status 1. Once an S3 runner exists, that last branch is closed even if the runner
// has stopped.
void PublishCommand::abort()
{
    if (m_runner && m_runner->running())
        m_runner->abort();
    if (m_s3Runner && m_s3Runner->running())
        m_s3Runner->abort();
    else if (m_access && !m_s3Runner && !m_ended) {
        // Still waiting for the keyring: nothing was sent.
        m_access.reset();
        m_output.print(QStringLiteral("Aborted: nothing was sent"));
        end(1);
    }
}

void PublishCommand::progressed(const RunProgress &progress)
{
    if (!m_output.terminal())
        return;
    // Updated on every signal, even when show() holds the line back, so the next line painted
    // rests on current figures. The text begins like "3 of 12 files, ".
    m_bytes.update(progress.bytesDone, progress.bytesTotal, m_clock.elapsed());
    m_output.show(
        QStringLiteral("%1 of %2 files, ").arg(progress.filesDone).arg(progress.filesTotal) +
        m_bytes.text());
}

void PublishCommand::ran(const RunSummary &summary)
{
    // Cleared first, or print() would put the last progress back under the summary.
    m_output.clear();
    m_output.print(summary.text());
    // The terminal's last refusal is empty again once a typed answer is given, so this line
    // appears only when the latest question ended without one.
    if (summary.result() != RunSummary::Result::Succeeded && !m_terminal.lastRefusal().isEmpty())
        m_output.print(m_terminal.lastRefusal());
    end(summary.exitStatus());
}

// The first status wins: a later call, such as an abort after the end, changes nothing. The signal
// is queued, so `finished` is not emitted inside start(), and it is dropped if the command is
// destroyed first.
void PublishCommand::end(int status)
{
    if (m_ended)
        return;
    m_ended = true;
    // From the event loop, as every ending.
    QTimer::singleShot(0, this, [this, status] { emit finished(status); });
}

void PublishCommand::printOut(const QString &text)
{
    // UTF-8 whatever the locale, unlike the lines of ProgressLine, which use the local encoding.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
