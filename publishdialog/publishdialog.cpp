// PublishDialog: the fields and buttons handed to the publishing session, and what it says shown.
#include "publishdialog.h"

#include "ui_publishdialog.h"

#include "dialogs/bhostdlg.h"
#include "dialogs/dialoglook.h"
#include "publish/planprinter.h"
#include "publishing/publishsettings.h"
#include "settings/settingsstore.h"
#include "transfer/credentialskeeper.h"

#include "platform/desktop/helpengine.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcessEnvironment>
#include <QScrollBar>

// The chain keeps a reference to the settings in its lambda, so they must outlive this dialog. The
// chain needs m_credentials and the session needs the chain; members are built in the order of
// their declaration, which therefore has to stay credentials, chain, session.
PublishDialog::PublishDialog(SettingsStore &settings, CredentialsSource &source,
                             CredentialsKeeper &keeper, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::PublishDialog>())
    , m_settings(settings)
    , m_credentials(std::make_unique<DialogCredentials>(settings, keeper, this))
    , m_chain(std::make_unique<ChainedCredentials>(
          source, *m_credentials, [&settings] { return CredentialsKeeper::remembered(settings); }))
    , m_session(std::make_unique<PublishSession>(m_chain.get()))
    , m_s3Access(
          std::make_unique<S3Access>(source.keyring(), QProcessEnvironment::systemEnvironment()))
{
    ui->setupUi(this);
    setWindowModality(Qt::NonModal);
    // The view shows the proxy, not the model: sorting rearranges the proxy's rows only, and the
    // row numbers PlanTableModel keeps in its index stay right. SortRole lets sizes compare as
    // numbers instead of as text.
    m_sorted.setSourceModel(&m_model);
    m_sorted.setSortRole(PlanTableModel::SortRole);
    ui->Plan->setModel(&m_sorted);
    ui->Plan->sortByColumn(-1, Qt::AscendingOrder); // the plan's own order until a click
    ui->Plan->horizontalHeader()->setSectionResizeMode(PlanTableModel::PathColumn,
                                                       QHeaderView::Interactive);
    ui->Plan->setColumnWidth(PlanTableModel::PathColumn, 260);
    // A line of text a row: a site's plan has as many rows as it has pages.
    ui->Plan->verticalHeader()->setDefaultSectionSize(ui->Plan->fontMetrics().height() + 6);
    ui->DeleteGone->setChecked(settings.publishDelete);
    ui->Atomic->setChecked(settings.publishAtomic);
    ui->Jobs->setValue(settings.publishJobs);
    ui->Abort->setEnabled(false);
    ui->Progress->hide();
    describeByHints(this);

    connect(ui->Check, &QPushButton::clicked, this, [this] { begin(true); });
    connect(ui->Publish, &QPushButton::clicked, this, [this] { begin(false); });
    connect(ui->Abort, &QPushButton::clicked, m_session.get(), &PublishSession::abort);
    connect(ui->BrowseFolder, &QPushButton::clicked, this, &PublishDialog::browseClicked);
    connect(ui->HotList, &QPushButton::clicked, this, &PublishDialog::hotListClicked);
    connect(ui->Close, &QPushButton::clicked, this, &PublishDialog::reject);
    connect(ui->Help, &QPushButton::clicked, this,
            [] { HelpEngine::instance().showTopic(QStringLiteral("Publish_Site")); });
    connectSession();
    connect(ui->Prefix, &QLineEdit::textChanged, this, &PublishDialog::prefixChanged);
    connect(m_s3Access.get(), &S3Access::notice, this, [this](const QString &line) {
        say(line);
        emit logLine(line);
    });
    // Connecting emits nothing, so the fields' state for the prefix they start with is set by
    // hand.
    prefixChanged();
}

namespace {

bool isS3(const QString &prefix)
{
    return prefix.trimmed().startsWith(QLatin1String("s3://"), Qt::CaseInsensitive);
}

} // namespace

void PublishDialog::prefixChanged()
{
    const bool s3 = isS3(ui->Prefix->text());
    for (QWidget *field :
         {static_cast<QWidget *>(ui->S3Endpoint), static_cast<QWidget *>(ui->S3Region),
          static_cast<QWidget *>(ui->LS3Endpoint), static_cast<QWidget *>(ui->LS3Region)})
        field->setEnabled(s3);
    // A bucket has no folders to move a temporary into: an object is replaced whole.
    ui->Atomic->setEnabled(!s3);
}

// The session's run goes first: it withdraws the questions the credentials dialog shows.
PublishDialog::~PublishDialog()
{
    // Done in the body, while the widgets, the models and the credentials dialog still exist:
    // whatever the session emits or withdraws as it goes reaches live objects. Left to the
    // members' own destruction, it would come after the S3 access and when this object is no
    // longer a PublishDialog.
    m_session.reset();
}

void PublishDialog::connectSession()
{
    // The plan goes to showPlan(), which fills m_model; the action signals go straight to the
    // model and find their rows by what that plan put there. An action with no row in it is
    // ignored.
    PublishSession &session = *m_session;
    connect(&session, &PublishSession::busyChanged, this, &PublishDialog::busyChanged);
    connect(&session, &PublishSession::planned, this, &PublishDialog::showPlan);
    connect(&session, &PublishSession::actionStarted, &m_model, &PlanTableModel::actionStarted);
    connect(&session, &PublishSession::actionEnded, &m_model, &PlanTableModel::actionEnded);
    connect(&session, &PublishSession::progress, this, &PublishDialog::showProgress);
    connect(&session, &PublishSession::finished, this, &PublishDialog::showSummary);
    connect(&session, &PublishSession::logLine, this, &PublishDialog::logLine);
    connect(m_chain.get(), &ChainedCredentials::said, this, &PublishDialog::logLine);
    connect(&session, &PublishSession::message, this, &PublishDialog::say);
}

void PublishDialog::present()
{
    if (!m_session->busy()) {
        // A field is refilled only if it still holds what was last put there. Filled with /site/a
        // and edited to /site/b, it differs from m_filledFolder and is left alone; set back to
        // /site/a, it follows the equivalence again. The folder and the prefix are judged
        // separately.
        if (ui->Folder->text() == m_filledFolder) {
            m_filledFolder = QString::fromUtf8(m_settings.Absolute);
            ui->Folder->setText(m_filledFolder);
        }
        if (ui->Prefix->text() == m_filledPrefix) {
            m_filledPrefix = QString::fromUtf8(m_settings.EquivalenceURL);
            ui->Prefix->setText(m_filledPrefix);
        }
        ui->Force->setChecked(false);
    }
    show();
    raise();
    activateWindow();
}

void PublishDialog::reject()
{
    // The Close button comes here as well, and so does closeEvent() while the session is busy, so
    // the refusal is worded in one place.
    if (m_session->busy()) {
        say(QStringLiteral("Publishing is under way: Abort it, or wait for its end, before "
                           "closing this window"));
        return;
    }
    QDialog::reject();
}

void PublishDialog::closeEvent(QCloseEvent *event)
{
    if (m_session->busy()) {
        // Without this the window would close even though reject() declined.
        event->ignore();
        reject(); // says why
        return;
    }
    QDialog::closeEvent(event);
}

std::optional<PublishJob> PublishDialog::job()
{
    // The checks form a chain, so one refusal is reported at a time, and an empty refusal means
    // that all is well so far. The exclude rules are read last, once both fields are usable.
    QString refusal;
    const QString folder = ui->Folder->text();
    const QString prefix = ui->Prefix->text();
    std::optional<ExcludeRules> rules;
    if (folder.trimmed().isEmpty())
        refusal = QStringLiteral("The Local folder field is empty: type the site's folder, or "
                                 "choose it with Browse");
    else if (prefix.trimmed().isEmpty())
        refusal = QStringLiteral("The URL prefix field is empty: type the URL the folder is "
                                 "published under, or choose it with HotList");
    else if (isS3(prefix))
        S3Url::parse(prefix.trimmed(), &refusal);
    else
        refusal = PublishSettings::prefixRefusal(prefix);
    if (refusal.isEmpty())
        rules = PublishSettings::excludeRules(m_settings, &refusal);
    if (!refusal.isEmpty()) {
        say(refusal);
        emit logLine(refusal);
        return std::nullopt;
    }
    // The rules can be dereferenced because this point is reached with an empty refusal only:
    // excludeRules() has to give a refusal whenever it gives no rules.
    PublishJob job{PublishSettings::site(folder, prefix), *rules,
                   PublishSettings::connection(m_settings),
                   PlanOptions{ui->DeleteGone->isChecked()}, RunOptions{}};
    job.run.jobs = ui->Jobs->value();
    job.run.force = ui->Force->isChecked();
    job.run.atomic = ui->Atomic->isChecked() && !isS3(prefix);
    return job;
}

void PublishDialog::startJob(PublishJob job, bool checkOnly)
{
    if (checkOnly) {
        m_session->check(std::move(job));
        return;
    }
    // Before the session starts, so that the rows' order is frozen and the main window told by the
    // time the first signals of the run arrive. A check leaves both alone. busyChanged(false)
    // undoes it.
    setPublishing(true);
    m_session->publish(std::move(job));
}

void PublishDialog::startS3Job(PublishJob job, bool checkOnly)
{
    // Dereferenced below without a test: job() has just accepted this same text, so a call from
    // elsewhere would have to check the prefix first.
    const std::optional<S3Url> url = S3Url::parse(ui->Prefix->text().trimmed());
    // Set before the call, since an answer given within resolve() clears it; set afterwards, it
    // would stay true and begin() would turn down every later click.
    m_resolving = true;
    m_s3Access->resolve(*url, ui->S3Endpoint->text().trimmed(), ui->S3Region->text().trimmed(),
                        m_settings.iniPath(),
                        [this, job = std::move(job), checkOnly, prefix = url->prefix()](
                            std::optional<S3Target> target, const QString &why) mutable {
                            m_resolving = false;
                            if (!target) {
                                say(why);
                                emit logLine(why);
                                return;
                            }
                            // The target comes back without the prefix typed, which was captured
                            // for this. The site is then made anew with the target's
                            // recordPrefix() in place of the typed URL that job() put in it.
                            // Moving the target into the job comes last, as the lines before still
                            // read it.
                            target->prefix = prefix;
                            job.site = Site::of(job.site.folder, target->recordPrefix());
                            // Makes the walk of the folder compute MD5 sums as well, through
                            // PlanPreparation::prepare().
                            job.plan.objectStore = true;
                            job.s3 = std::move(*target);
                            startJob(std::move(job), checkOnly);
                        });
}

void PublishDialog::begin(bool checkOnly)
{
    if (m_session->busy() || m_resolving)
        return;
    ui->Messages->clear();
    // A check sends nothing, so it may go on beside the main window's transfer; only Publish has
    // to wait.
    if (!checkOnly && m_windowTransfer) {
        say(QStringLiteral("The main window's transfer is under way: publish once it has ended"));
        return;
    }
    // Comes before the log is reset and the options are saved: a job refused leaves both as they
    // were, and its refusal is added to the log already there.
    std::optional<PublishJob> asked = job();
    if (!asked)
        return;
    emit logReset();
    rememberOptions();
    if (isS3(ui->Prefix->text()))
        return startS3Job(std::move(*asked), checkOnly);
    startJob(std::move(*asked), checkOnly);
}

void PublishDialog::rememberOptions()
{
    const bool deleteGone = ui->DeleteGone->isChecked();
    const bool atomic = ui->Atomic->isChecked();
    const int jobs = ui->Jobs->value();
    // Nothing changed means no write of the settings on every check or run.
    if (m_settings.publishDelete == deleteGone && m_settings.publishAtomic == atomic &&
        m_settings.publishJobs == jobs)
        return;
    m_settings.publishDelete = deleteGone;
    m_settings.publishAtomic = atomic;
    m_settings.publishJobs = jobs;
    try {
        m_settings.SaveSettings();
    } catch (const std::exception &error) {
        // The run goes on with the options shown; they are kept for the next save.
        say(QStringLiteral("The options are used but could not be remembered: ") +
            QString::fromUtf8(error.what()));
    }
}

void PublishDialog::browseClicked()
{
    // Made at the first click and kept for the later ones. The connection belongs inside this
    // block: outside it, each click would add another.
    if (!m_folderDialog) {
        m_folderDialog = std::make_unique<QFileDialog>(this);
        m_folderDialog->setObjectName(QStringLiteral("FolderDialog"));
        m_folderDialog->setWindowTitle(QStringLiteral("Site folder"));
        m_folderDialog->setOption(QFileDialog::DontUseNativeDialog);
        m_folderDialog->setFileMode(QFileDialog::Directory);
        m_folderDialog->setOption(QFileDialog::ShowDirsOnly);
        connect(m_folderDialog.get(), &QFileDialog::fileSelected, this,
                [this](const QString &folder) { ui->Folder->setText(folder); });
    }
    // A path that is not a folder is not passed on, and the dialog opens where it was before.
    if (QFileInfo(ui->Folder->text()).isDir())
        m_folderDialog->setDirectory(ui->Folder->text());
    m_folderDialog->open();
}

void PublishDialog::hotListClicked()
{
    // It writes the entry chosen into the field itself, as it does the window's URL field.
    auto *hotList = new TBHostDlg(m_settings, ui->Prefix, this);
    // Made anew for each click, unlike the folder dialog, and deleted as it closes. It is open()ed
    // without a nested loop, so it has to outlive this function.
    hotList->setAttribute(Qt::WA_DeleteOnClose);
    hotList->open();
}

void PublishDialog::busyChanged(bool busy)
{
    for (QWidget *control : std::initializer_list<QWidget *>{
             ui->Check, ui->Publish, ui->Close, ui->Folder, ui->BrowseFolder, ui->Prefix,
             ui->HotList, ui->DeleteGone, ui->Force, ui->Atomic, ui->Jobs})
        control->setEnabled(!busy);
    ui->Abort->setEnabled(busy);
    if (busy) {
        // m_concluded tells at the end whether the summary line already says something final. It
        // is cleared here, then set by showPlan() for a check or by showSummary() for a run; if
        // neither came, the text "Reading the folder..." would otherwise remain.
        m_concluded = false;
        ui->Summary->setText(QStringLiteral("Reading the folder..."));
        setCursor(Qt::BusyCursor);
        return;
    }
    unsetCursor();
    // Refused or aborted before a plan: the messages say why.
    if (!m_concluded)
        ui->Summary->setText(QStringLiteral("Nothing was sent"));
    // Does nothing after a check, which never set it.
    setPublishing(false);
}

void PublishDialog::showPlan(const PublishPlan &plan, bool checkOnly)
{
    m_model.setPlan(plan);
    // A check ends with its plan, while a run is concluded only by its summary.
    m_concluded = checkOnly;
    const QString summary = planSummary(plan.counts());
    ui->Summary->setText(checkOnly ? QStringLiteral("Check: ") + summary +
                                         QStringLiteral(" (nothing was sent)")
                                   : QStringLiteral("Publishing: ") + summary);
    ui->Progress->setVisible(!checkOnly);
    if (!checkOnly) {
        // The clock and the byte count start anew before the first showProgress(), which reads
        // both; otherwise the speed would be reckoned from the run before.
        m_clock.start();
        m_bytes.start(0);
        showProgress({0, 0, 0, 0});
    }
}

void PublishDialog::showProgress(const RunProgress &progress)
{
    // Must come before progressText(), which takes its byte text from m_bytes.
    m_bytes.update(progress.bytesDone, progress.bytesTotal, m_clock.elapsed());
    // A fixed scale of thousandths, because the bar takes int values and a site's byte count may
    // not fit one. 3,000,000 of 8,000,000 bytes is 0.375, set as 375. With no bytes to send the
    // files count instead, 1 of 4 giving 250, and with no files either the bar is full.
    ui->Progress->setRange(0, 1000);
    const double part = progress.bytesTotal > 0
                            ? double(progress.bytesDone) / double(progress.bytesTotal)
                        : progress.filesTotal > 0 ? double(progress.filesDone) / progress.filesTotal
                                                  : 1.0;
    ui->Progress->setValue(int(part * 1000));
    ui->Progress->setFormat(progressText(progress));
}

QString PublishDialog::progressText(const RunProgress &progress) const
{
    const QString files =
        QStringLiteral("%1 of %2 files").arg(progress.filesDone).arg(progress.filesTotal);
    return progress.bytesTotal > 0 ? files + QStringLiteral(", ") + m_bytes.text() : files;
}

void PublishDialog::showSummary(const RunSummary &summary)
{
    m_concluded = true;
    ui->Summary->setText(summary.text());
    // An abort takes precedence over a reason for stopping. A run that had neither leaves the rows
    // as their own outcomes set them.
    if (summary.aborted)
        m_model.markNotDone(QStringLiteral("aborted"));
    else if (!summary.stopped.isEmpty())
        m_model.markNotDone(summary.stopped);
    // As the main window's bar does: shown while the run goes; the summary tells its end.
    ui->Progress->hide();
}

void PublishDialog::say(const QString &text)
{
    ui->Messages->appendPlainText(text);
    // Keeps the newest line in view, even if the user had scrolled up.
    ui->Messages->verticalScrollBar()->setValue(ui->Messages->verticalScrollBar()->maximum());
}

void PublishDialog::setPublishing(bool publishing)
{
    // Keeps publishingChanged to real changes, and spares the table a needless sort when a check
    // ends.
    if (m_publishing == publishing)
        return;
    m_publishing = publishing;
    // Rows moving as their outcomes come would leave the user chasing them: the order the
    // table showed when the run started holds until its end, then the rows are sorted again.
    m_sorted.setDynamicSortFilter(!publishing);
    if (!publishing)
        m_sorted.invalidate();
    emit publishingChanged(publishing);
}
