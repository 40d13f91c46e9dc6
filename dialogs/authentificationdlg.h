// The credentials dialog: account name, password and whether the settings file keeps the password.
#pragma once

#include "dialogs/optiondialog.h"

#include <QByteArray>

#include <memory>
#include <optional>

class QLabel;
class SettingsStore;
namespace Ui {
class AuthentificationDlg;
}

class TAuthentificationDlg : public OptionDialog
{
    Q_OBJECT
public:
    // The caller shows it with exec(): QDialog::Accepted is OK, Rejected is Cancel.
    explicit TAuthentificationDlg(SettingsStore &store, QWidget *parent = nullptr);
    ~TAuthentificationDlg() override;

    // The explanatory label, which a caller may lengthen before showing the dialog.
    QLabel *LPlease() const;
    void appendToPrompt(const QString &text);
    // Asks for the credentials of `server` (a WebUrl origin), which OK binds them to. The
    // stored password is shown only when it is that server's own or bound to none yet; `notice`
    // (what the server said) is shown under the prompt when it is not empty. A `user` to suggest
    // (a ~/.netrc login, say) stands in the user name field in place of the stored one.
    void askFor(const QByteArray &server, const QString &notice, const QString &user = {});

    // What the user is told when the password cannot be remembered.
    static QString tooLongToRemember();

signals:
    // OK has put the fields into the store and is about to save it.
    void confirming();

private:
    void FormActivate() override;
    void OKClick();
    void BitBtn1Click();

    std::unique_ptr<Ui::AuthentificationDlg> ui;
    std::optional<QByteArray> m_server; // the server asking; none from the menu command
    QString m_suggestedUser;
};
