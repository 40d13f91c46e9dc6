// TransferCommand: "sitelark get URL FILE" and "sitelark put FILE URL", run as the window runs
// them.
#pragma once

#include "cli/progressline.h"
#include "cli/terminalcredentials.h"

#include "publish/credentialsprovider.h"

#include "credentials/credentialssource.h"
#include "settings/settingsstore.h"
#include "transfer/transfercontroller.h"
#include "transfer/transferlog.h"
#include "transfer/transferprogress.h"

#include <QObject>

#include <memory>

// One transfer through the window's controller, so that it keeps every rule of the window's
// (the names checked and never cut, the temporary file and its rename, the time-out, the
// credentials retry) and says what the window would: the log's last line goes to standard error,
// with the progress before it on a terminal. `settings` are the window's, read and never written:
// the credentials typed for this run stay in this copy.
class TransferCommand : public QObject
{
    Q_OBJECT
public:
    enum class Direction
    {
        Get,
        Put,
    };

    // `source` is where a refusal looks first (remembered credentials, ~/.netrc); `terminal`
    // asks the user when it has none, and tells why it gave none.
    TransferCommand(SettingsStore &settings, CredentialsSource &source,
                    TerminalCredentials &terminal, ProgressLine &output, QObject *parent = nullptr);
    ~TransferCommand() override;

    // Starts the transfer; `finished` tells its exit status (0 or 1), from the event loop.
    void start(Direction direction, const QByteArray &url, const QByteArray &local);
    // Ends it as Abort does.
    void abort();

    TransferController &controller() { return *m_controller; }

signals:
    void finished(int status);

private:
    void fail(const QString &message);
    void progressed(qint64 done, qint64 total);
    void statusChanged(const QString &text);
    void askCredentials(const TransferCredentialsQuestion &question);
    void answered(const std::optional<Credentials> &credentials, const QByteArray &server);
    void withdrawQuestion();
    void checkEnded();

    SettingsStore &m_settings;
    TerminalCredentials &m_terminal;
    ProgressLine &m_output;
    std::unique_ptr<TransferLog> m_log;
    std::unique_ptr<TransferController> m_controller;
    TransferProgress m_progress;
    QElapsedTimer m_clock;
    bool m_started = false;
    bool m_reported = false;
    QString m_credentialsProblem; // why no credentials were given, said after the refusal
    QString m_keyringNotice;      // that no keyring answered, said after a failure
    QByteArray m_url;             // as sent
    int m_question = 0;           // the question under way, 0 for none
    std::shared_ptr<CredentialsReply::Answer> m_answer;
};
