// The bug-report dialog: writes a message to one of the authors and sends it through SendMail.
#pragma once

#include "mail/sendmail.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class SettingsStore;
namespace Ui {
class SendMailDlg;
}

class TSendMailDlg : public QDialog
{
    Q_OBJECT
public:
    // The authors' addresses, the first one the default recipient.
    static const QStringList Recipients;

    explicit TSendMailDlg(SettingsStore &store, QWidget *parent = nullptr);
    ~TSendMailDlg() override;

    // The menu command: shows the dialog modally and destroys it, with its component, when it
    // closes.
    static void execute(SettingsStore &store, QWidget *parent = nullptr);

    SendMail &sendMail() { return SendMail1; }

    // Escape and the window's close come here as well: a running send is abandoned first.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    // Each label's font and buddy, each field's font, name and button-face background.
    void applyFieldLook();
    // Fills the four mail fields from the store; called when the dialog opens.
    void FormActivate();
    void SendBtnClick();
    void SaveBtnClick();
    void QuitBtnClick();
    void SendMail1MailInfo(QObject *sender, MailInfo info, const ShortString &addinfo);

    std::unique_ptr<Ui::SendMailDlg> ui;
    SettingsStore &m_store;
    SendMail SendMail1;
    bool m_placed = false;
};
