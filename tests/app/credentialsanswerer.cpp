// The credentials dialog answered from a timer, as a modal dialog's nested loop lets it be.
#include "credentialsanswerer.h"

#include "dialogs/authentificationdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Polls instead of hooking the dialog's opening: the code that opens the dialog is held in its
// nested loop, where timer ticks still arrive. Other modal windows fail the cast and are left
// alone.
CredentialsAnswerer::CredentialsAnswerer(QString user, QStringList passwords, bool cancel,
                                         bool keep)
    : m_user(std::move(user))
    , m_passwords(std::move(passwords))
    , m_cancel(cancel)
    , m_keep(keep)
{
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        auto *dialog = qobject_cast<TAuthentificationDlg *>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible())
            answer(dialog);
    });
    m_poll.start(10);
}

void CredentialsAnswerer::answer(TAuthentificationDlg *dialog)
{
    auto *TUser = dialog->findChild<QLineEdit *>("TUser");
    auto *Tpasswd = dialog->findChild<QLineEdit *>("Tpasswd");
    // Notes each dialog once; a long delay would otherwise append the same prompt at every tick
    // and shift the password index.
    if (m_seen != dialog) {
        m_seen = dialog;
        m_since.start();
        auto *notice = dialog->findChild<QLabel *>("LNotice");
        prompts.append(dialog->LPlease()->text());
        notices.append(notice->isVisible() ? notice->text() : QString());
        fields.append(TUser->text() + "|" + Tpasswd->text());
    }
    if (m_since.elapsed() < m_delayMs)
        return;
    // Forgotten before the click, so the next dialog is noted as new even at the same address.
    m_seen = nullptr;
    if (m_cancel) {
        dialog->findChild<QPushButton *>("Cancel")->click();
        return;
    }
    if (!m_keep) {
        TUser->setText(m_user);
        // With two passwords, a third dialog looks up index 2, past the end, and gets the last
        // one; the list must not be empty.
        Tpasswd->setText(m_passwords.value(prompts.size() - 1, m_passwords.last()));
        dialog->findChild<QCheckBox *>("Remember")->setChecked(m_remember);
    }
    dialog->findChild<QPushButton *>("OK")->click();
}
