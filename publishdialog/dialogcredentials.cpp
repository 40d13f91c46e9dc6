// DialogCredentials: the questions queued, each shown in its turn and answered when it closes.
#include "dialogcredentials.h"

#include "dialogs/authentificationdlg.h"
#include "settings/settingsstore.h"
#include "transfer/credentialskeeper.h"

#include "platform/net/weburl.h"

#include <QStringList>

namespace {

// What the server said, under the prompt: a refusal of the last ones, and its realm as plain
// printable text.
QString noticeFor(const CredentialsQuestion &question)
{
    QStringList notice;
    if (question.refused)
        notice << QStringLiteral("The server refused this user name or password");
    // The realm comes from the server, so characters that do not print are replaced: "a", line
    // feed, "b" is shown as "a?b" and cannot add lines of its own to the notice. The test goes by
    // UTF-16 unit, so a character made of a surrogate pair turns into two question marks.
    if (!question.realm.isEmpty()) {
        QString realm = QString::fromUtf8(question.realm);
        for (QChar &c : realm)
            if (!c.isPrint())
                c = QLatin1Char('?');
        notice << QStringLiteral("Realm: \"") + realm + QStringLiteral("\"");
    }
    return notice.join(QLatin1Char('\n'));
}

} // namespace

DialogCredentials::DialogCredentials(SettingsStore &settings, CredentialsKeeper &keeper,
                                     QWidget *window, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_keeper(keeper)
    , m_window(window)
{}

DialogCredentials::~DialogCredentials() = default;

void DialogCredentials::askCredentials(const CredentialsQuestion &question, CredentialsReply reply)
{
    m_pending.push_back({question, std::move(reply)});
    // A question arriving while a dialog is open only waits in the queue; answered() or
    // withdrawCredentials() brings up the next.
    if (!m_dialog)
        showNext();
}

void DialogCredentials::withdrawCredentials(int id)
{
    for (auto pending = m_pending.begin(); pending != m_pending.end(); ++pending) {
        if (pending->question.id != id)
            continue;
        // Worked out before the erase, which invalidates the iterator. Being first in the queue is
        // not enough: between one dialog's end and the queued showNext() the first question has no
        // dialog yet.
        const bool shown = m_dialog && pending == m_pending.begin();
        m_pending.erase(pending);
        if (shown) {
            dropDialog();
            QMetaObject::invokeMethod(this, &DialogCredentials::showNext, Qt::QueuedConnection);
        }
        return;
    }
}

void DialogCredentials::showNext()
{
    // A queued call can come late: a question asked in the meantime may have opened a dialog
    // already, or the queue may have been emptied by withdrawals.
    if (m_dialog || m_pending.empty())
        return;
    const CredentialsQuestion &question = m_pending.front().question;
    m_dialog = std::make_unique<TAuthentificationDlg>(m_settings, m_window);
    if (const std::optional<WebUrl> page = WebUrl::parse(question.url))
        m_dialog->appendToPrompt(QStringLiteral(" for ") + QString::fromUtf8(page->host) +
                                 QStringLiteral(" ") + QString::fromUtf8(page->path));
    m_dialog->askFor(question.origin, noticeFor(question), QString::fromUtf8(question.user));
    m_keeper.beforeDialog(QString::fromUtf8(question.realm));
    connect(m_dialog.get(), &TAuthentificationDlg::confirming, &m_keeper,
            &CredentialsKeeper::confirming);
    // Any result but Accepted counts as a refusal, so closing the dialog answers the question too.
    connect(m_dialog.get(), &QDialog::finished, this,
            [this](int result) { answered(result == QDialog::Accepted); });
    // Not window-modal: the Publish dialog's Abort stays usable while the question is open, and
    // withdraws it.
    m_dialog->setWindowModality(Qt::NonModal);
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void DialogCredentials::answered(bool given)
{
    if (m_pending.empty())
        return;
    // The reply is taken out and its question removed before it is called, so that a reply which
    // asks or withdraws in turn finds the queue and m_dialog already settled.
    const CredentialsReply reply = std::move(m_pending.front().reply);
    m_pending.pop_front();
    dropDialog();
    // OK has put them into the settings (and saved them, bound to that server).
    if (given)
        reply.give({m_settings.User.toQString(), m_settings.Passwd.toQString()});
    else
        reply.refuse();
    QMetaObject::invokeMethod(this, &DialogCredentials::showNext, Qt::QueuedConnection);
}

void DialogCredentials::dropDialog()
{
    if (!m_dialog)
        return;
    // Released first, so m_dialog is null at once and showNext() may open another, while the old
    // dialog lives on until its deferred deletion. Both receivers are disconnected so that nothing
    // it emits until then is taken for an answer.
    TAuthentificationDlg *dialog = m_dialog.release();
    dialog->disconnect(this);
    dialog->disconnect(&m_keeper);
    dialog->hide();
    dialog->deleteLater();
}
