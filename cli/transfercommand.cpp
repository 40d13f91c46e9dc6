// TransferCommand: the checks of the window's Send and Receive, then its controller's transfer.
#include "transfercommand.h"

#include "transfer/transfernames.h"

#include "platform/core/shortstring.h"

#include <QTimer>

TransferCommand::TransferCommand(SettingsStore &settings, CredentialsSource &source,
                                 TerminalCredentials &terminal, ProgressLine &output,
                                 QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_terminal(terminal)
    , m_output(output)
    , m_log(std::make_unique<TransferLog>(nullptr))
    , m_controller(std::make_unique<TransferController>(m_settings, *m_log))
{
    TransferController &controller = *m_controller;
    controller.setCredentialsSource(&source);
    // A refused ~/.netrc is said as it happens, as the log's last line will not be it; that no
    // keyring answers only matters when the transfer fails (a cron job has none to answer).
    connect(&source, &CredentialsSource::notice, this, [this](const QString &line) {
        if (line == CredentialsSource::noKeyringNotice()) {
            m_keyringNotice = line;
            return;
        }
        m_output.clear();
        m_output.print(line);
    });
    connect(&controller, &TransferController::progress, this, &TransferCommand::progressed);
    connect(&controller, &TransferController::statusChanged, this, &TransferCommand::statusChanged);
    // Which proxy the request goes through, and from which setting or variable.
    connect(&controller, &TransferController::proxyChosen, this,
            [this](const QString &line) { m_output.print(line); });
    connect(&controller, &TransferController::needsCredentials, this,
            &TransferCommand::askCredentials);
    // A receive unlocks at "File Transfert Done" and saves its page after: the end is both.
    connect(&controller, &TransferController::lockChanged, this, [this](bool locked) {
        if (!locked)
            checkEnded();
    });
    connect(controller.web(), &TMyWeb::finished, this, &TransferCommand::checkEnded);
    m_clock.start();
}

TransferCommand::~TransferCommand()
{
    withdrawQuestion();
}

void TransferCommand::start(Direction direction, const QByteArray &url, const QByteArray &local)
{
    const QString typedUrl = QString::fromLocal8Bit(url);
    if (const QString refusal = TransferNames::refusal(typedUrl, local); !refusal.isEmpty())
        return fail(refusal);
    const bool sending = direction == Direction::Put;
    if (sending && !TransferNames::isOrdinaryFile(local))
        return fail(QStringLiteral("File ") + QString::fromLocal8Bit(local) +
                    QStringLiteral(" don't exist (So quit)"));
    m_started = true;
    m_progress.start(m_clock.elapsed());
    m_url = TransferNames::urlToSend(typedUrl);
    m_controller->start(sending, ShortString(m_url), ShortString(local));
}

void TransferCommand::abort()
{
    withdrawQuestion();
    if (m_started && !m_reported)
        m_controller->BusyClick();
}

void TransferCommand::fail(const QString &message)
{
    m_reported = true;
    m_output.print(message);
    // From the event loop, as every other ending.
    QTimer::singleShot(0, this, [this] { emit finished(1); });
}

void TransferCommand::progressed(qint64 done, qint64 total)
{
    m_progress.update(done, total, m_clock.elapsed());
    if (done > 0 || total >= 0)
        m_output.show(m_progress.text());
}

void TransferCommand::statusChanged(const QString &text)
{
    if (m_controller->running())
        m_output.show(text);
}

void TransferCommand::askCredentials(const TransferCredentialsQuestion &question)
{
    withdrawQuestion();
    CredentialsQuestion asked;
    asked.id = ++m_question;
    asked.origin = question.server;
    asked.realm = question.realm.toUtf8();
    asked.url = m_url;
    asked.attempt = m_controller->authAttempts();
    asked.refused = asked.attempt > 1;
    // The name the controller's search found (remembered, or ~/.netrc's) is the one to propose.
    asked.user = question.user;
    m_output.clear();
    const QByteArray server = question.server;
    m_answer = std::make_shared<CredentialsReply::Answer>(
        [this, server](std::optional<Credentials> credentials) { answered(credentials, server); });
    m_terminal.askCredentials(asked, CredentialsReply(m_answer));
}

void TransferCommand::answered(const std::optional<Credentials> &credentials,
                               const QByteArray &server)
{
    m_question = 0;
    m_answer.reset();
    if (credentials) {
        // This run's copy only: the settings file is never written.
        m_settings.User = ShortString::fromQString(credentials->user);
        m_settings.Passwd = ShortString::fromQString(credentials->password);
        m_settings.Server = ShortString(server);
        m_credentialsProblem.clear();
    } else {
        m_credentialsProblem = m_terminal.lastRefusal();
    }
    m_controller->credentialsAnswered(credentials.has_value());
}

void TransferCommand::withdrawQuestion()
{
    if (!m_answer)
        return;
    *m_answer = nullptr;
    m_answer.reset();
    m_terminal.withdrawCredentials(m_question);
}

void TransferCommand::checkEnded()
{
    // Looked at once the report that ended it is over.
    QTimer::singleShot(0, this, [this] {
        if (m_reported || !m_started || !m_controller->ended())
            return;
        m_reported = true;
        const bool succeeded = m_controller->succeeded();
        m_output.clear();
        m_output.print(m_log->lastLine());
        if (!succeeded && !m_credentialsProblem.isEmpty())
            m_output.print(m_credentialsProblem);
        if (!succeeded && !m_keyringNotice.isEmpty())
            m_output.print(m_keyringNotice);
        emit finished(succeeded ? 0 : 1);
    });
}
