// PublishDialog: "Publish Site...": a site's folder and URL prefix, the options, the plan checked
// or carried out, its progress and its summary.
#pragma once

#include "publish/chainedcredentials.h"
#include "publishdialog/dialogcredentials.h"
#include "publishing/plantablemodel.h"
#include "publishing/publishsession.h"
#include "publishing/s3access.h"

#include "transfer/transferprogress.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>

#include <memory>
#include <optional>

class CredentialsKeeper;
class CredentialsSource;
class QFileDialog;
class SettingsStore;
namespace Ui {
class PublishDialog;
}

// A window beside the main one, not a modal question: it stays usable while a site is
// published, and the main window too. Its work is the session's; it only shows what the
// session says and hands every line for the log on through `logLine`. Closing it is refused
// while a check or a run is going (Abort ends one at once); closed, it keeps what it showed for
// the next opening.
class PublishDialog : public QDialog
{
    Q_OBJECT
public:
    // The credentials are looked up in the window's `source`, and those typed kept through its
    // `keeper`, as for the window's own transfers.
    PublishDialog(SettingsStore &settings, CredentialsSource &source, CredentialsKeeper &keeper,
                  QWidget *parent = nullptr);
    ~PublishDialog() override;

    // Shows the dialog, raised when it is open already. While idle, a field the user did not
    // change since it was last filled takes the equivalence's folder or URL prefix again, and
    // the replacement of pages changed on the server is cleared.
    void present();
    // The main window's own transfer is under way, or has ended: Publish waits for its end.
    void setWindowTransferRunning(bool running) { m_windowTransfer = running; }
    bool publishing() const { return m_publishing; }

    PublishSession &session() { return *m_session; }
    DialogCredentials &credentials() { return *m_credentials; }
    PlanTableModel &planModel() { return m_model; }

signals:
    // A check or a run starts: its lines begin a log of their own, as a transfer's do.
    void logReset();
    void logLine(const QString &line);
    // A run (not a check) starts or has ended: the main window's transfers wait meanwhile.
    void publishingChanged(bool publishing);

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void connectSession();
    // Check (the dry run) or Publish, once the fields are found usable.
    void begin(bool checkOnly);
    void browseClicked();
    void hotListClicked();
    // The job the fields ask for; nullopt, having said why, when they cannot be used.
    std::optional<PublishJob> job();
    void startJob(PublishJob job, bool checkOnly);
    // An s3:// prefix: the bucket's endpoint and keys found (the keyring answers later), then
    // the job started with them.
    void startS3Job(PublishJob job, bool checkOnly);
    // The endpoint and region fields are for an s3:// prefix only.
    void prefixChanged();
    // Keeps the options in the settings when they changed; a failed save is said here.
    void rememberOptions();
    void busyChanged(bool busy);
    void showPlan(const PublishPlan &plan, bool checkOnly);
    void showProgress(const RunProgress &progress);
    // "12 of 40 files, 3.1 MB of 9.8 MB (31%), 2.0 MB/s, 4 s left": the files and bytes of the
    // pages whose requests have ended.
    QString progressText(const RunProgress &progress) const;
    void showSummary(const RunSummary &summary);
    void say(const QString &text);
    void setPublishing(bool publishing);

    std::unique_ptr<Ui::PublishDialog> ui;
    SettingsStore &m_settings;
    PlanTableModel m_model;
    QSortFilterProxyModel m_sorted;
    std::unique_ptr<DialogCredentials> m_credentials;
    // The source first (remembered, keyring, ~/.netrc), then the dialog.
    std::unique_ptr<ChainedCredentials> m_chain;
    // After the credentials: the session's run withdraws its questions as it goes.
    std::unique_ptr<PublishSession> m_session;
    std::unique_ptr<QFileDialog> m_folderDialog;
    std::unique_ptr<S3Access> m_s3Access;
    bool m_resolving = false; // an s3:// job waits for its keys
    TransferProgress m_bytes;
    QElapsedTimer m_clock;
    // What the fields were last filled with from the equivalence: a field still holding it
    // follows the equivalence.
    QString m_filledFolder, m_filledPrefix;
    bool m_windowTransfer = false;
    bool m_publishing = false;
    bool m_concluded = false; // the check's plan or the run's summary is shown
};
