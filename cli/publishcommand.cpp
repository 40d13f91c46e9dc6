// PublishCommand: the record, the walk and the plan, then the runner or the dry run's text.
#include "publishcommand.h"

#include "publish/excluderules.h"
#include "publish/planprinter.h"
#include "publish/sitewalk.h"

#include "transfer/transfernames.h"
#include "transfer/urlcheck.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Why the URL prefix cannot be published to, as the window's checks word it; empty when it can.
QString prefixRefusal(const QString &typed, const QByteArray &prefix)
{
    const QString normalized = UrlCheck::normalized(typed);
    if (std::any_of(normalized.begin(), normalized.end(),
                    [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        return QStringLiteral(
            "The URL holds a line break or another control character: nothing was sent");
    if (const QString problem = UrlCheck::problem(QString::fromUtf8(prefix)); !problem.isEmpty())
        return QStringLiteral("Bad URL: ") + problem;
    return QString();
}

ConnectionSettings connectionOf(const SettingsStore &settings)
{
    ConnectionSettings connection;
    connection.useProxy = settings.UseProxy;
    connection.proxyHost = settings.ProxyHost.toByteArray();
    connection.proxyPort = settings.ProxyPort.toByteArray();
    connection.noProxyFor = settings.NoProxyFor.toByteArray();
    connection.caFile = settings.caFilePath();
    return connection;
}

} // namespace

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
}

void PublishCommand::start(const QByteArray &folder, const QByteArray &url,
                           const PublishOptions &options)
{
    const QString typed = QString::fromLocal8Bit(url);
    const Site site = Site::of(QFile::decodeName(folder), TransferNames::urlToSend(typed));
    if (const QString refusal = prefixRefusal(typed, site.urlPrefix); !refusal.isEmpty()) {
        m_output.print(refusal);
        return end(1);
    }
    m_record = std::make_unique<PublishRecord>(site);
    std::unique_ptr<PublishPlan> planned = plan(site, *m_record, options);
    if (!planned)
        return end(1);
    if (options.dryRun) {
        printOut(planText(*planned));
        return end(0);
    }
    run(std::move(planned), options);
}

std::unique_ptr<PublishPlan> PublishCommand::plan(const Site &site, PublishRecord &record,
                                                  const PublishOptions &options)
{
    QString problem;
    const std::optional<ExcludeRules> rules = ExcludeRules::fromSetting(
        m_settings.publishExclude, m_settings.hasPublishExclude, &problem);
    if (!rules) {
        m_output.print(problem);
        return nullptr;
    }
    // A dry run locks nothing and makes nothing: it only reads what the record holds.
    if (!record.open(options.dryRun ? PublishRecord::Mode::Read : PublishRecord::Mode::Write)) {
        m_output.print(record.error());
        return nullptr;
    }
    if (m_output.terminal())
        m_output.show(QStringLiteral("Reading ") + site.folder, true);
    auto plan = std::make_unique<PublishPlan>(PublishPlan::build(SiteWalk(*rules).walk(site.folder),
                                                                 record.entries(), record.folders(),
                                                                 PlanOptions{options.deleteGone}));
    m_output.clear();
    if (!plan->error().isEmpty()) {
        m_output.print(plan->error());
        return nullptr;
    }
    return plan;
}

void PublishCommand::run(std::unique_ptr<PublishPlan> plan, const PublishOptions &options)
{
    m_output.print(planSummary(plan->counts()));
    RunOptions run;
    run.jobs = options.jobs;
    run.force = options.force;
    run.atomic = options.atomic;
    m_runner = std::make_unique<PublishRunner>(*m_record, std::move(*plan), run,
                                               connectionOf(m_settings), &m_credentials);
    PublishRunner &runner = *m_runner;
    connect(&runner, &PublishRunner::actionEnded, this,
            [this](const RunAction &action) { m_output.print(actionLine(action)); });
    connect(&runner, &PublishRunner::notice, this,
            [this](const QString &text) { m_output.print(text); });
    connect(&runner, &PublishRunner::progress, this, &PublishCommand::progressed);
    connect(&runner, &PublishRunner::finished, this, &PublishCommand::ran);
    m_bytes.start(m_clock.elapsed());
    runner.start();
}

void PublishCommand::abort()
{
    if (m_runner && m_runner->running())
        m_runner->abort();
}

void PublishCommand::progressed(const RunProgress &progress)
{
    if (!m_output.terminal())
        return;
    m_bytes.update(progress.bytesDone, progress.bytesTotal, m_clock.elapsed());
    m_output.show(
        QStringLiteral("%1 of %2 files, ").arg(progress.filesDone).arg(progress.filesTotal) +
        m_bytes.text());
}

void PublishCommand::ran(const RunSummary &summary)
{
    m_output.clear();
    m_output.print(summary.text());
    if (summary.result() != RunSummary::Result::Succeeded && !m_terminal.lastRefusal().isEmpty())
        m_output.print(m_terminal.lastRefusal());
    end(summary.exitStatus());
}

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
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
