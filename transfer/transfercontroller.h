// TransferController: a transfer as the program runs it, from the start to the last report.
#pragma once

#include "credentials/credentialssource.h"
#include "settings/settingsstore.h"
#include "transfer/transferlog.h"
#include "transfer/transferreports.h"
#include "web/authchallenge.h"
#include "web/digestauth.h"
#include "web/myweb.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the window asks when a server refuses a request.
struct TransferCredentialsQuestion
{
    QString promptSuffix; // " for " + the URL's host + " " + its path
    QString notice;       // what the server said: a refusal of the last ones sent, its realm
    QByteArray server;    // the server asking (a WebUrl origin): the answer is bound to it
    QString realm;        // the realm of the challenge answered, as the server named it
    QByteArray user;      // the user name to suggest (remembered, or ~/.netrc's), perhaps empty
};

// Owns the web component and the time-out; starts a transfer, routes every report to the log
// and the status line, ends the transfer on a time-out or an abort, and answers a refusal with
// credentials. Its owner (the window) shows what the signals say and asks the user when told
// to; nothing here needs a widget.
class TransferController : public QObject
{
    Q_OBJECT
public:
    TransferController(SettingsStore &settings, TransferLog &log, QObject *parent = nullptr);
    ~TransferController() override;

    // The component, for tests that watch it; its owner goes through the controller.
    TMyWeb *web() const { return MyWeb1.get(); }
    // Where the first refusal of a transfer looks for credentials before it asks: remembered
    // ones, ~/.netrc. Without one, only a password the settings hold for that server goes
    // unasked.
    void setCredentialsSource(CredentialsSource *source);
    // The environment whose proxy variables a transfer follows when the settings use no proxy;
    // the program's own unless a test gives another.
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }
    // The time-out's period, 65000 ms unless a test shortens it.
    void setTimeoutPeriod(int milliseconds) { m_timeoutPeriod = milliseconds; }
    int timeoutPeriod() const { return m_timeoutPeriod; }
    int authAttempts() const { return AuthAttempts; }
    bool running() const { return m_running; }
    // Whether the transfer under way (or the last one) sends.
    bool sending() const { return Sending; }
    // Whether the last transfer did what it was asked: the server's last answer was a 2xx (for a
    // receive, with the page saved) and no failure came after it. False while it runs.
    bool succeeded() const { return m_succeeded && !m_running; }
    // Whether the transfer is over: unlocked, no credentials retry to come, and the component
    // idle (a receive's result comes with the close, after the unlocking "File Transfert Done").
    bool ended() const;

    // Starts sending `local` to `url`, or receiving `url` into `local`; the window has checked
    // the names and asked its questions.
    void start(bool sending, const ShortString &url, const ShortString &local);
    // False when the transfer ended at once: a proxy variable that cannot be used.
    bool InitConnect(const ShortString &url, const ShortString &local);
    void StartReceive();
    void StartSend();
    void BusyClick();
    void TimerTimer();
    void RetryAuthorization();
    // The window's answer to `needsCredentials`: true when the user gave them (they are in the
    // settings store).
    void credentialsAnswered(bool given);

    // The component's reports.
    void MyWeb1MyWebInfo(MyWebInfo info, const ShortString &addinfo);
    void MyWeb1MyWebError(MyWebInfo info, const ShortString &addinfo);

    void Locbuttons();
    void UnLocButtons();
    // Ends the transfer with `message` as the last log line and the status line.
    void endWithMessage(const QString &message);
    // The component goes (the window closes): no report reaches anyone any more.
    void shutdown();

signals:
    void lockChanged(bool locked);
    void statusChanged(const QString &text);
    // What the transfer has moved and has to move (-1 when not known): a few times a second
    // while it runs, and once more as it ends; 0 and -1 before the first piece of its body.
    void progress(qint64 done, qint64 total);
    // Reports marked the window for repainting: it paints once for all of a frame's reports
    // (Qt would paint on every pass of the event loop, once per received piece).
    void repaintDue();
    // The proxy a transfer takes and where it came from, or why it takes none, as the log says
    // it; not for a transfer that has none named anywhere.
    void proxyChosen(const QString &line);
    // The server refused: the window asks the question with the credentials dialog and
    // answers with credentialsAnswered().
    void needsCredentials(const TransferCredentialsQuestion &question);

protected:
    void customEvent(QEvent *event) override;

private:
    // Where a refusal stands: seen, its retry to start once the refused transfer is over; or the
    // user being asked.
    enum class Retry
    {
        None,
        Pending,
        Asking
    };

    // The one place that decides whether the time-out runs: while a transfer is locked and
    // nobody is being asked for credentials.
    void updateTimeout();
    void expired();
    // How long the timer waits before it looks again, `quiet` ms into a silence.
    int lookInterval(qint64 quiet) const;
    // A report: the silence the time-out watches for starts again.
    void heard();
    void logInfo(MyWebInfo info, const ShortString &addinfo);
    // What the component's state tells of the report that came.
    TransferReports::ReportContext reportContext() const;
    // The designed text of a report followed by what explains it.
    QString explained(MyWebInfo info, const QString &designed, const ShortString &addinfo) const;
    // Adds a failure's message, unless the log ends with it already.
    void addMessage(const QString &message);
    // A trace's text, or its bytes in hexadecimal when they are raw data.
    void logTrace(MyWebInfo info, const ShortString &addinfo);
    // A trace of the response head that the result will say again: a plain success's code, and
    // the reason old servers give it.
    bool restatedByTheResult() const;
    void reportProgress();
    // Whether `text`, a trace of the answer's head, was shown already for this request.
    bool repeatsHeaderTrace(const ShortString &text);
    // The window is repainted within 30 ms, however many reports come meanwhile.
    void markRepaint();
    void actOn(MyWebInfo info, const ShortString &addinfo);
    // What an ending report says of the outcome.
    void judge(MyWebInfo info);
    void refused();
    void transferFinished();
    // The transfer a retry would answer is over.
    void endRetry();
    void giveUp();
    // The question for the server that refused the transfer under way.
    TransferCredentialsQuestion credentialsQuestion() const;
    // The strongest challenge of the refusal: a Digest one is taken by the transfer's
    // DigestAuth. False when it only says the nonce had expired (stale) and the credentials
    // just sent go again with the new one: no attempt counted, nobody asked.
    bool readChallenge();
    void findCredentials();
    void credentialsFound(quint64 request, const CredentialsSource::Answer &answer);
    void askUser(const QByteArray &suggestedUser);
    // Sends the transfer again with m_user and m_password, answering the challenge read.
    void sendCredentials();
    // The proxy the transfer takes: the settings', else the environment's; false when the
    // environment names one that cannot be used, which ends the transfer.
    bool chooseProxy();
    // With the proxy in use, a port that is not a number ends the start with a message.
    bool proxyPortIsANumber();
    void setStatus(const QString &text);
    // The component's names and proxy as the transfer started with them.
    void applyTransferSettings();

    SettingsStore &m_settings;
    TransferLog &m_log;
    CredentialsSource *m_credentials = nullptr;
    std::optional<QProcessEnvironment> m_environment;
    std::unique_ptr<TMyWeb> MyWeb1;
    // Runs while the time-out is enabled and looks, a 64th of the period at a time, whether a
    // report came since it last looked; a whole period without one ends the transfer.
    QTimer Timer;
    // Gathers the reports' repaint marks into one a frame (30 ms); a mark is a check of it, not a
    // signal to the window for each report.
    QTimer m_repaintMark;
    // Reads the component's counts for the `progress` signal while a transfer runs.
    QTimer m_progressTick;
    std::int32_t m_previousTransferTime = 0; // the component's TransferTime before this transfer
    int m_timeoutPeriod = 65000;
    // Since the timer last found a report come: a stall ends at most a look after a whole period
    // of silence.
    QElapsedTimer m_sinceReport;
    bool m_heard = false; // a report came since the timer last looked
    bool Sending = false;
    std::int16_t AuthAttempts = 0;
    bool m_running = false;
    bool m_unlockWhenIdle = false; // the transfer's end was reported before the component's
    // The controller ended the transfer itself (Abort, the time-out): what the component still
    // reports of it is not shown.
    bool m_ended = false;
    std::vector<std::string> m_headerTraces; // the head's traces shown for this request
    bool m_succeeded = false; // the last result was a success, and no failure followed it
    Retry m_retry = Retry::None;
    unsigned m_transfer = 0; // counts transfers, and the aborts and time-outs that end them
    unsigned m_retryFor = 0; // the transfer whose refusal the retry answers
    quint64 m_search = 0;    // the credentials search the retry waits for; 0 for none
    // The challenge the retry answers: Digest by the transfer's own DigestAuth (its nonce count
    // goes on from request to request), else Basic through UserCode.
    std::unique_ptr<DigestAuth> m_digest;
    bool m_useDigest = false;
    bool m_sentDigest = false;     // the refused request carried a Digest answer
    bool m_staleRetried = false;   // the last retry was for a stale nonce: the next one counts
    QString m_realm;               // the realm of the challenge answered
    QByteArray m_user, m_password; // what the retries of this transfer send
    // What the transfer was started with; its retry goes to the same place.
    struct TransferSettings
    {
        ShortString url, local;
        QByteArray localEquivalence, urlEquivalence;
        bool useProxy = false;
        ShortString proxyPort, proxy, noProxyFor;
        QString proxyVariable; // the environment's variable that named the proxy, if it did
    } m_transferSettings;
};
