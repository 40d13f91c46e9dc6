// The user at the window's credentials dialog: answers each one as it opens and notes what it
// showed.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class TAuthentificationDlg;

// Answers every credentials dialog that the window opens while it lives, with `user` and the
// next of `passwords` (the last one again once they are used up) and OK, or with Cancel when
// `cancel`; records what each dialog showed.
class CredentialsAnswerer
{
public:
    CredentialsAnswerer(QString user, QString password, bool cancel = false, bool keep = false)
        : CredentialsAnswerer(user, QStringList{password}, cancel, keep)
    {}
    // `keep`: OK with the fields as the dialog filled them.
    CredentialsAnswerer(QString user, QStringList passwords, bool cancel = false,
                        bool keep = false);

    // Whether OK leaves Remember checked (it clears it unless told).
    void setRemember(bool remember) { m_remember = remember; }
    // How long the user takes to answer each dialog.
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }

    QStringList prompts;
    QStringList notices; // the text under the prompt, empty when none was shown
    QStringList fields;  // "user|password" as the dialog showed them

private:
    void answer(TAuthentificationDlg *dialog);

    QString m_user;
    QStringList m_passwords;
    bool m_cancel, m_keep;
    bool m_remember = false;
    int m_delayMs = 0;
    QPointer<TAuthentificationDlg> m_seen; // the dialog open, once noted
    QElapsedTimer m_since;
    QTimer m_poll;
};
