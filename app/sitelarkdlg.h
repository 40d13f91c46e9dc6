// The main window: the two name fields, the transfer buttons, the log panel and the menu.
#pragma once

#include "app/memologview.h"
#include "app/transferprogressbar.h"
#include "credentials/credentialssource.h"
#include "credentials/keyringstore.h"
#include "publishdialog/publishdialog.h"
#include "settings/settingsstore.h"
#include "transfer/credentialskeeper.h"
#include "transfer/transfercontroller.h"
#include "transfer/transferlog.h"
#include "web/equivalence.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QShortcut>
#include <QTimer>

#include <memory>
#include <optional>

class TAuthentificationDlg;
namespace Ui {
class TSitelarkDlg;
}

class TSitelarkDlg : public QMainWindow
{
    Q_OBJECT
public:
    // `programPath` is the running program's path; the settings, key and help files sit beside
    // it, or where programFiles puts a package's. Tests pass a path in a temporary folder.
    explicit TSitelarkDlg(const QString &programPath = {}, QWidget *parent = nullptr);
    ~TSitelarkDlg() override;

    SettingsStore &settings() { return m_settings; }
    const QString &iniPath() const { return m_iniPath; }
    const QString &helpPath() const { return m_helpPath; }
    TransferLog &log() { return *m_log; }

    TransferController &transfers() { return *m_transfers; }
    // Where every transfer of the window looks for credentials (tests point its ~/.netrc
    // elsewhere).
    CredentialsSource &credentials() { return *m_credentials; }
    // The Publish Site dialog, once File, Publish Site... has made it; nullptr before.
    PublishDialog *publishDialog() const { return m_publishDialog.get(); }
    // The time-out's period, 65000 ms unless a test shortens it.
    void setTimeoutPeriod(int milliseconds) { m_transfers->setTimeoutPeriod(milliseconds); }
    QFileDialog &openDialog();
    int authAttempts() const { return m_transfers->authAttempts(); }

    // The window's outer size: frame, caption and menu included.
    QSize outerSize() const;
    void setOuterSize(int width, int height);
    void setOuterSize(QSize size) { setOuterSize(size.width(), size.height()); }
    // The outer height that shows ten lines of the log.
    int logMinimumHeight() const;

protected:
    bool event(QEvent *event) override;
    void customEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate(const QString &programPath);
    void FormActivate();
    void FormResize();
    void FormClose();
    void FormDestroy();
    void Quit1Click();
    void LogClick();
    void HelpIndex1Click();
    void AboutSITElark2Click();
    void Proxies1Click();
    void Equivalences1Click();
    void BHostListClick();
    void BrowserandEditor1Click();
    void Authentifition1Click();
    // Options, Secure Connections: the CA file https:// trusts.
    void SecureConnections1Click();
    void MailBugs1Click();
    // File, Publish Site...: the dialog, made at the first use and kept for the next.
    void PublishSite1Click();
    // A line of the publisher's for the log (and the status line while the log is hidden).
    void publishLine(const QString &line);
    void ShowLogPanel();
    void HideLogPanel();

    // Transfers.
    void SendURLClick();
    void ReceiveURLClick();
    void BusyClick();
    // Refuses (with a log and status line) a field left empty, names that would be cut or could
    // forge a request, and a URL the component cannot use.
    bool namesCanBeSent();
    // The URL field as the transfer takes it: what a URL cannot hold percent-encoded.
    QString urlToSend() const;
    // A line for the user: in the log and the status line, whichever is shown.
    void tell(const QString &text);
    void setStatusText(const QString &text);
    // The transfer buttons, the Abort button and the cursors as the lock state says.
    void showLocked(bool locked);
    // Send and Receive start nothing while a transfer or a site's publishing runs.
    void enableTransferButtons();

    // Names.
    void BComputeLocalClick();
    void BComputeURLClick();
    void BrwBrowse1Click();
    void BviewLocalClick();
    void BEditLocalClick();
    void BViewURLClick();
    // The equivalence pair of the settings, as the Compute buttons use it.
    Equivalence equivalence() const;
    // The equivalence's information texts, each in a message box with OK.
    void showNotices(const std::vector<ShortString> &notices);
    // Asks the question with the authentication dialog; false when the user cancels.
    bool askCredentials(const TransferCredentialsQuestion &question);
    // Shows the credentials dialog, whose OK the keeper follows; `realm` is the server's, none
    // from the menu.
    int execCredentialsDialog(TAuthentificationDlg &dialog, const std::optional<QString> &realm);
    // A line of the credentials source for the log: no keyring, ~/.netrc refused.
    void credentialsNotice(const QString &line);

    // The outer size the window opens at: the designed one, or what the last run left.
    QSize startSize() const;
    // Sizes and centres the window as it opens.
    void place();
    // Applies the size rules again when the window manager has framed the window.
    void frameMayBeKnown();
    // Memo1 fills Pcomment with both scroll bars, or goes back to its designed place.
    void setMemoFills(bool fills);
    // Every menu command and button to its handler, errors reported.
    void connectCommands();
    void applyPictures();
    void applyFonts();
    void applyAccessibility();
    // What a desktop user expects beyond the form: shortcuts, the keys, the window's icon.
    void applyDesktopConventions();
    // Distinct accelerators, Enter in the URL field, Escape for Abort.
    void applyKeys();
    // Starts the browser setting on `name`, or the desktop's default opener when none is set;
    // says so when nothing could start. `field` names the field `name` comes from.
    void view(const QString &name, const QString &field);

    std::unique_ptr<Ui::TSitelarkDlg> m_ui;
    std::unique_ptr<MemoLogView> m_logView;
    std::unique_ptr<TransferLog> m_log;
    SettingsStore m_settings;
    QString m_iniPath;
    QString m_helpPath;
    std::unique_ptr<QFileDialog> OpenDialog1; // made when first used: it watches the disk
    std::unique_ptr<TransferProgressBar> m_progressBar;
    // One keyring and one credentials source for every transfer of the window.
    std::unique_ptr<KeyringStore> m_keyring;
    std::unique_ptr<CredentialsSource> m_credentials;
    std::unique_ptr<CredentialsKeeper> m_keeper;
    std::unique_ptr<TransferController> m_transfers;
    std::unique_ptr<PublishDialog> m_publishDialog;
    bool m_locked = false; // a transfer of the window's own runs
    bool m_activated = false;
    // The name fields as first shown: a field left as it was keeps the stored bytes, also those
    // it cannot show (a name that is not UTF-8).
    QString m_shownURL, m_shownLocal;
    bool m_placed = false;
    QSize m_frame{0, 0}; // what the window manager's frame adds to the size, once known
    bool m_memoFills = false;
    bool m_closeSaveFailed = false; // the save at close failed and was reported
    bool m_lastSent = false;        // the direction Enter in the URL field starts
    std::unique_ptr<QShortcut> m_escape;
};
