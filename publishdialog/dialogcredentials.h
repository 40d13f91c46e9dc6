// DialogCredentials: a publishing run's credentials questions asked with the credentials dialog.
#pragma once

#include "publish/credentialsprovider.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

class CredentialsKeeper;
class QWidget;
class SettingsStore;
class TAuthentificationDlg;

// What the credentials source could not answer (ChainedCredentials asks it first): each question
// asked with the credentials dialog, which names the server's host, the page refused and the
// realm, and whose OK keeps what was typed as the window's question does (the keeper puts the
// password in the keyring). One dialog at a time, shown without a nested message loop and
// blocking no window, so that Abort can be clicked while it is open; a question the run
// withdraws (Abort, its end) closes its dialog, or leaves the queue, without an answer, and what
// was typed in it is dropped.
class DialogCredentials : public QObject, public CredentialsProvider
{
    Q_OBJECT
public:
    // The dialogs are shown over `window`.
    DialogCredentials(SettingsStore &settings, CredentialsKeeper &keeper, QWidget *window,
                      QObject *parent = nullptr);
    ~DialogCredentials() override;

    void askCredentials(const CredentialsQuestion &question, CredentialsReply reply) override;
    void withdrawCredentials(int id) override;

    // The dialog showing a question; nullptr when none is shown.
    TAuthentificationDlg *dialog() const { return m_dialog.get(); }

private:
    struct Pending
    {
        CredentialsQuestion question;
        CredentialsReply reply;
    };

    void showNext();
    void answered(bool given);
    // The dialog goes from the message loop: it may be the one emitting.
    void dropDialog();

    SettingsStore &m_settings;
    CredentialsKeeper &m_keeper;
    QPointer<QWidget> m_window;
    std::deque<Pending> m_pending; // the first is the one shown, while a dialog is
    std::unique_ptr<TAuthentificationDlg> m_dialog;
};
