// TransferController: the start, the time-out, the report routing and the credentials retry.
#include "transfercontroller.h"

#include "bytescan.h"
#include "encodebase64.h"
#include "transferreports.h"

#include "transfer/credentialskeeper.h"
#include "web/environmentproxy.h"
#include "web/noproxylist.h"
#include "web/responsehead.h"

#include "platform/core/winapi.h"
#include "platform/core/windowmessage.h"

#include <QStringList>

#include <algorithm>

namespace {

enum Message
{
    StartReceiveMessage = 1025,
    StartSendMessage = 1026,
    RetryAuthorizationMessage = 1027,
};

// Often enough to look alive, rarely enough to cost a transfer nothing.
constexpr int ProgressMs = 250;

} // namespace

TransferController::TransferController(SettingsStore &settings, TransferLog &log, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_log(log)
    , MyWeb1(std::make_unique<TMyWeb>(this))
{
    Timer.setSingleShot(true);
    connect(&Timer, &QTimer::timeout, this, &TransferController::expired);
    m_repaintMark.setSingleShot(true);
    m_repaintMark.setInterval(30);
    connect(&m_repaintMark, &QTimer::timeout, this, &TransferController::repaintDue);
    m_progressTick.setInterval(ProgressMs);
    connect(&m_progressTick, &QTimer::timeout, this, &TransferController::reportProgress);
    MyWeb1->setMyWebPort(80);
    MyWeb1->setUseProxy(false);
    MyWeb1->setOnMyWebInfo([this](QObject *, MyWebInfo info, const ShortString &addinfo) {
        MyWeb1MyWebInfo(info, addinfo);
    });
    MyWeb1->setOnMyWebError([this](QObject *, MyWebInfo info, const ShortString &addinfo) {
        MyWeb1MyWebError(info, addinfo);
    });
    // Bytes that arrive without a report (a header coming slowly) are not silence either.
    connect(MyWeb1.get(), &TMyWeb::activity, this, [this] {
        if (m_running)
            m_heard = true;
    });
    connect(MyWeb1.get(), &TMyWeb::finished, this, &TransferController::transferFinished);
}

TransferController::~TransferController()
{
    shutdown();
}

void TransferController::shutdown()
{
    endRetry();
    m_running = false;
    updateTimeout();
    if (MyWeb1) {
        MyWeb1->setOnMyWebInfo({});
        MyWeb1->setOnMyWebError({});
        MyWeb1->Close();
        // The window may close from a handler the component called: it goes once that is over.
        MyWeb1->setParent(nullptr);
        MyWeb1.release()->deleteLater();
    }
}

// ---- The time-out ----

void TransferController::updateTimeout()
{
    if (!m_running || m_retry == Retry::Asking) {
        Timer.stop();
    } else if (!Timer.isActive()) {
        m_sinceReport.start();
        m_heard = false;
        Timer.start(lookInterval(0));
    }
}

int TransferController::lookInterval(qint64 quiet) const
{
    const qint64 look = std::max(1, m_timeoutPeriod / 64);
    return int(std::clamp<qint64>(m_timeoutPeriod - quiet, 1, look));
}

void TransferController::heard()
{
    // The time-out watches for silence: each report starts its period again, so a stalled
    // transfer ends while a long one that keeps reporting goes on. A report only notes that it
    // came, as reading the clock for each would cost more than the rest of its routing; the
    // timer looks at the note a few dozen times a period.
    if (!m_running)
        return;
    m_heard = true;
    if (!Timer.isActive() || m_retry == Retry::Asking)
        updateTimeout();
}

void TransferController::expired()
{
    if (m_heard) {
        m_heard = false;
        m_sinceReport.start();
    }
    const qint64 quiet = m_sinceReport.elapsed();
    if (quiet < m_timeoutPeriod) {
        Timer.start(lookInterval(quiet));
    } else {
        TimerTimer();
    }
}

void TransferController::TimerTimer()
{
    endRetry();
    m_ended = true;
    m_succeeded = false;
    if (MyWeb1 && !MyWeb1->Success())
        WSACancelBlockingCall();
    UnLocButtons();
    // A connection left open would make the next transfer fail to open its own.
    if (MyWeb1)
        MyWeb1->Close();
    // An unlocked window with nothing said would look like a transfer that worked.
    const int period = m_timeoutPeriod;
    const QString length = period % 1000 == 0
                               ? QString::number(period / 1000) + QStringLiteral(" s")
                               : QString::number(period) + QStringLiteral(" ms");
    endWithMessage(QStringLiteral("No answer from the server for ") + length +
                   QStringLiteral(": transfer ended"));
}

// ---- Start, lock and abort ----

void TransferController::start(bool sending, const ShortString &url, const ShortString &local)
{
    AuthAttempts = 0;
    Sending = sending;
    if (InitConnect(url, local))
        postMessage(this, sending ? StartSendMessage : StartReceiveMessage);
}

bool TransferController::InitConnect(const ShortString &url, const ShortString &local)
{
    Locbuttons();
    m_log.clear();
    m_log.add(QString());
    m_sinceReport.start(); // a whole period from now
    m_heard = false;
    setStatus(QStringLiteral("Try to connect"));
    m_log.add(QStringLiteral("Try to connect"));
    endRetry();
    m_ended = false;
    m_headerTraces.clear();
    m_succeeded = false;

    TMyWeb &web = *MyWeb1;
    web.setUserCode(ShortString());
    web.setAuthorizer({});
    m_digest = std::make_unique<DigestAuth>();
    m_useDigest = m_sentDigest = m_staleRetried = false;
    m_realm.clear();
    m_user.clear();
    m_password.clear();
    web.setSuccess(false);
    web.setStatus(MyWebInfo::Available);
    web.setCaFile(m_settings.caFilePath());
    m_transferSettings = {url,
                          local,
                          m_settings.Absolute,
                          m_settings.EquivalenceURL,
                          m_settings.UseProxy,
                          m_settings.ProxyPort,
                          m_settings.ProxyHost,
                          m_settings.NoProxyFor,
                          {}};
    if (!chooseProxy())
        return false;
    applyTransferSettings();
    return true;
}

bool TransferController::chooseProxy()
{
    TransferSettings &t = m_transferSettings;
    const std::optional<WebUrl> url = WebUrl::parse(t.url.toByteArray());
    if (!url)
        return true; // the component refuses it with its own report
    const QString host = QString::fromUtf8(url->host);
    const EnvironmentProxy::SettingsProxy settings{
        t.useProxy, t.proxy.toQString(), t.proxyPort.toQString(),
        t.useProxy && NoProxyList(t.noProxyFor).matches(ShortString(url->host))};
    const EnvironmentProxy::Decision decision = EnvironmentProxy::choose(
        m_environment ? *m_environment : QProcessEnvironment::systemEnvironment(),
        url->https ? QStringLiteral("https") : QStringLiteral("http"), host, settings);
    if (decision.kind == EnvironmentProxy::Decision::Kind::Refused) {
        // Sent straight instead, it would go where the user meant it not to.
        endWithMessage(decision.describe(host));
        return false;
    }
    // Where a proxy came from, or why none is taken, is said whenever one is named somewhere; a
    // transfer with none anywhere reads as it always did.
    if (!decision.nothingSet) {
        m_log.add(decision.describe(host));
        emit proxyChosen(decision.describe(host));
    }
    if (!t.useProxy && decision.kind == EnvironmentProxy::Decision::Kind::Proxy) {
        // The environment's no_proxy has decided already: the settings' list does not apply.
        t.useProxy = true;
        t.proxy = ShortString::fromQString(decision.host);
        t.proxyPort = ShortString::fromQString(decision.port);
        t.noProxyFor = ShortString();
        t.proxyVariable = decision.variable;
    }
    return true;
}

void TransferController::applyTransferSettings()
{
    TMyWeb &web = *MyWeb1;
    const TransferSettings &t = m_transferSettings;
    web.setMyWeb_URL(t.url);
    web.setLocalFile(t.local);
    web.setLocalEquivalence(t.localEquivalence);
    web.setURLEquivalence(t.urlEquivalence);
    web.setUseProxy(t.useProxy);
    web.setProxyPort(t.proxyPort);
    web.setProxy(t.proxy);
    web.setNoProxyfor(t.noProxyFor);
}

void TransferController::Locbuttons()
{
    m_unlockWhenIdle = false;
    m_running = true;
    updateTimeout();
    if (MyWeb1)
        m_previousTransferTime = MyWeb1->TransferTime();
    m_progressTick.start();
    emit lockChanged(true);
}

void TransferController::UnLocButtons()
{
    // The buttons unlock once the component has ended the transfer: an answer may come before
    // the connection's end, "File Transfert Done" before the page is in place, and a transfer
    // started meanwhile would find the component busy.
    if (MyWeb1 && MyWeb1->State() != TransferState::Idle) {
        m_unlockWhenIdle = true;
        return;
    }
    m_unlockWhenIdle = false;
    m_running = false;
    updateTimeout();
    if (m_progressTick.isActive()) {
        m_progressTick.stop();
        reportProgress(); // the last counts, before the unlocking
    }
    emit lockChanged(false);
}

void TransferController::reportProgress()
{
    // The component restarts its count and notes the time when the first piece of the body
    // moves; until then its counts are the last transfer's, and nothing has moved.
    const TMyWeb *web = MyWeb1.get();
    if (!web || web->TransferTime() == m_previousTransferTime)
        emit progress(0, -1);
    else
        emit progress(web->BytesTransferred(),
                      Sending ? web->UploadSize() : web->AnnouncedLength());
}

void TransferController::BusyClick()
{
    endRetry();
    // What the component still reports of the transfer (a send that fails on the closed
    // connection, a lookup cancelled) is the abort's doing, not the server's.
    m_ended = true;
    m_succeeded = false;
    WSACancelBlockingCall();
    if (MyWeb1)
        MyWeb1->Close();
    endWithMessage(QStringLiteral("Transfer aborted"));
}

void TransferController::endWithMessage(const QString &message)
{
    m_log.add(message);
    setStatus(m_log.lastLine());
    UnLocButtons();
}

void TransferController::setStatus(const QString &text)
{
    emit statusChanged(text);
}

bool TransferController::proxyPortIsANumber()
{
    // The component could only end the start: the window names the setting to mend.
    if (!m_settings.UseProxy)
        return true;
    const QString port = m_settings.ProxyPort.toQString().trimmed();
    bool number = false;
    port.toInt(&number);
    if (number)
        return true;
    endWithMessage(QStringLiteral("The proxy port \"") + m_settings.ProxyPort.toQString() +
                   QStringLiteral("\" is not a number: correct it in Options, Proxies"));
    return false;
}

void TransferController::StartReceive()
{
    if (MyWeb1 && proxyPortIsANumber())
        MyWeb1->setAction(TMyWebAction::Get);
}

void TransferController::StartSend()
{
    if (MyWeb1 && proxyPortIsANumber())
        MyWeb1->setAction(TMyWebAction::Put);
}

void TransferController::customEvent(QEvent *event)
{
    if (event->type() != WindowMessage::eventType())
        return QObject::customEvent(event);
    switch (static_cast<WindowMessage *>(event)->number()) {
    case StartReceiveMessage:
        StartReceive();
        break;
    case StartSendMessage:
        StartSend();
        break;
    case RetryAuthorizationMessage:
        RetryAuthorization();
        break;
    default:
        break;
    }
}

// ---- Reports ----

void TransferController::MyWeb1MyWebInfo(MyWebInfo info, const ShortString &addinfo)
{
    if (m_ended)
        return;
    heard();
    if (m_log.lineCount() > 100)
        m_log.clear();
    const bool trace = info == MyWebInfo::TraceIn || info == MyWebInfo::TraceOut;
    if (trace && addinfo.isEmpty())
        return;
    if (restatedByTheResult())
        return;
    if (trace) {
        // Every piece a transfer moves comes here: a trace is logged, and has no action and no
        // status line of its own.
        logTrace(info, addinfo);
        markRepaint();
        return;
    }
    logInfo(info, addinfo);
    judge(info);
    actOn(info, addinfo);

    using namespace TransferReports;
    const InfoReport &report = TransferReports::info(info);
    // A result without a status line (the upload's own report of a failed send) shows nothing.
    const bool noResult = report.action == Action::Result && (!MyWeb1 || MyWeb1->StatusCode() == 0);
    if (!m_settings.Log && report.mirrored && !noResult && m_log.lineCount() > 0)
        setStatus(m_log.lastLine());
    markRepaint();
}

bool TransferController::restatedByTheResult() const
{
    if (!MyWeb1)
        return false;
    switch (MyWeb1->HeaderTrace()) {
    case ResponseHead::TraceKind::StatusCode:
        return MyWeb1->StatusCode() == ResponseHead::OkCode;
    case ResponseHead::TraceKind::Reason:
        return MyWeb1->Reason().view() == ResponseHead::DocumentFollows;
    default:
        return false;
    }
}

void TransferController::markRepaint()
{
    if (!m_repaintMark.isActive())
        m_repaintMark.start();
}

void TransferController::logTrace(MyWebInfo info, const ShortString &addinfo)
{
    // One pass over the text tells raw data and counts the lines of text.
    bool raw = false;
    const int lineEnds = ByteScan::scanText(addinfo.data(), addinfo.length(), raw);
    const bool head = MyWeb1 && MyWeb1->HeaderTrace() != ResponseHead::TraceKind::None;
    if (raw) {
        m_log.addHex(addinfo, 1, 127);
        m_log.addHex(addinfo, 128, ShortString::MaxLength);
    } else if (head) {
        if (!repeatsHeaderTrace(addinfo))
            m_log.addText(addinfo, lineEnds);
    } else if (info == MyWebInfo::TraceOut) {
        m_log.addData(addinfo, lineEnds); // a piece of the page sent or received
    } else {
        if (addinfo.view() == "Connect Server Socket")
            m_headerTraces.clear(); // a new request: its answer has a head of its own
        m_log.addText(addinfo, lineEnds);
    }
}

bool TransferController::repeatsHeaderTrace(const ShortString &text)
{
    // Every piece of an answer repeats the traces of its head; shown once, they no longer cut
    // into the page's text.
    const std::string_view view = text.view();
    if (std::find(m_headerTraces.begin(), m_headerTraces.end(), view) != m_headerTraces.end())
        return true;
    m_headerTraces.emplace_back(view);
    return false;
}

TransferReports::ReportContext TransferController::reportContext() const
{
    TransferReports::ReportContext c;
    c.sending = Sending;
    c.url = m_transferSettings.url.toQString();
    c.localFile = m_transferSettings.local.toQString();
    if (const TMyWeb *web = MyWeb1.get()) {
        c.host = web->MyWebServer().toQString();
        c.port = web->MyWebPort();
        c.connectError = web->ConnectError();
        c.statusCode = web->StatusCode();
        bool number = false;
        const int proxyPort = m_transferSettings.proxyPort.toQString().trimmed().toInt(&number);
        c.proxy = m_transferSettings.useProxy && number && proxyPort == c.port &&
                  web->MyWebServer() == m_transferSettings.proxy;
        c.proxyVariable = m_transferSettings.proxyVariable;
    }
    return c;
}

QString TransferController::explained(MyWebInfo info, const QString &designed,
                                      const ShortString &addinfo) const
{
    // The designed line is cut at 255 bytes as every text is; what explains it follows whole, so
    // a long name never cuts off the reason.
    return ShortString::fromQString(designed).toQString() +
           TransferReports::explanation(info, addinfo.toQString(), reportContext());
}

void TransferController::logInfo(MyWebInfo info, const ShortString &addinfo)
{
    using namespace TransferReports;
    const InfoReport &report = TransferReports::info(info);
    if (report.line) {
        ShortString line(report.line);
        if (report.withAddinfo)
            line += addinfo;
        const QString explanation =
            TransferReports::explanation(info, addinfo.toQString(), reportContext());
        if (explanation.isEmpty())
            m_log.addText(line);
        else
            m_log.add(line.toQString() + explanation);
    } else if (report.action == Action::Fail) {
        addMessage(explained(info, errorMessage(info, addinfo.toQString()), addinfo));
    } else if (report.action == Action::Result && MyWeb1 && MyWeb1->StatusCode() != 0) {
        m_log.add(ShortString::fromQString(resultLine(MyWeb1->StatusCode(), addinfo.toQString()))
                      .toQString());
    }
}

void TransferController::actOn(MyWebInfo info, const ShortString &addinfo)
{
    using TransferReports::Action;
    switch (TransferReports::info(info).action) {
    case Action::None:
        break;
    case Action::Unlock:
    case Action::Fail:
        UnLocButtons();
        break;
    case Action::UnlockAndClose:
        UnLocButtons();
        MyWeb1->Close();
        break;
    case Action::ShowSize:
        setStatus(explained(info, addinfo.toQString(), addinfo));
        break;
    case Action::Result:
        if (MyWeb1 && MyWeb1->StatusCode() != 0)
            UnLocButtons();
        break;
    case Action::RetryCredentials:
        refused();
        break;
    }
}

void TransferController::judge(MyWebInfo info)
{
    using TransferReports::Action;
    const std::uint16_t code = MyWeb1 ? MyWeb1->StatusCode() : 0;
    switch (TransferReports::info(info).action) {
    case Action::Fail:
    case Action::RetryCredentials:
        m_succeeded = false;
        break;
    case Action::Unlock:
    case Action::UnlockAndClose:
    case Action::Result:
        // A receive's "File Transfert Done" comes before its page is saved: the result after it
        // tells. A result without a status line is the upload's own, before its failure.
        if (info != MyWebInfo::TransferDone && (code != 0 || info != MyWebInfo::NoError))
            m_succeeded = code >= 200 && code < 300;
        break;
    case Action::None:
    case Action::ShowSize:
        break;
    }
}

bool TransferController::ended() const
{
    // A refused transfer is not over while its retry is still to come.
    return !m_running && m_retry == Retry::None &&
           (!MyWeb1 || MyWeb1->State() == TransferState::Idle);
}

void TransferController::MyWeb1MyWebError(MyWebInfo info, const ShortString &addinfo)
{
    if (m_ended)
        return;
    m_succeeded = false;
    const QString message = TransferReports::errorMessage(info, addinfo.toQString());
    if (!message.isEmpty())
        addMessage(explained(info, message, addinfo));
    if (!m_settings.Log)
        setStatus(m_log.lastLine());
    UnLocButtons();
}

void TransferController::addMessage(const QString &message)
{
    // A failure reported both as progress and as an error says the same thing once.
    if (m_log.lineCount() == 0 || m_log.lastLine() != message)
        m_log.add(message);
}

// ---- Credentials ----

void TransferController::refused()
{
    // An upload answered during its pause reports the refusal twice; one retry answers both.
    if (m_retry != Retry::None)
        return;
    m_retry = Retry::Pending;
    m_retryFor = m_transfer;
}

void TransferController::transferFinished()
{
    if (m_unlockWhenIdle)
        UnLocButtons();
    // The retry starts from the message loop once the refused transfer is over.
    if (m_retry == Retry::Pending && m_retryFor == m_transfer)
        postMessage(this, RetryAuthorizationMessage);
}

void TransferController::endRetry()
{
    // A retry still waiting must not answer the next transfer.
    ++m_transfer;
    m_retry = Retry::None;
    m_search = 0;
    updateTimeout();
}

void TransferController::setCredentialsSource(CredentialsSource *source)
{
    if (m_credentials)
        disconnect(m_credentials, nullptr, this, nullptr);
    m_credentials = source;
    if (source)
        connect(source, &CredentialsSource::found, this, &TransferController::credentialsFound);
}

void TransferController::RetryAuthorization()
{
    // Only the refusal of the transfer still under way is answered, once it is over.
    if (!MyWeb1 || m_retry != Retry::Pending || m_retryFor != m_transfer ||
        MyWeb1->State() != TransferState::Idle)
        return;
    TMyWeb &web = *MyWeb1;
    // The same transfer, to the same server: the name commands may have changed the component's
    // names since it started.
    applyTransferSettings();
    setStatus(web.MyWebServer().toQString());
    m_retry = Retry::Asking;
    updateTimeout();
    if (!readChallenge()) {
        sendCredentials();
        return;
    }
    ++AuthAttempts;
    if (AuthAttempts > 3) {
        WSACancelBlockingCall();
        giveUp();
        return;
    }
    // Credentials go unasked only to the server they were given for, and only once.
    if (AuthAttempts == 1 && m_credentials) {
        findCredentials();
    } else if (AuthAttempts == 1 && !m_settings.Passwd.isEmpty() &&
               m_settings.credentialsBelongTo(web.URLParts().origin())) {
        m_user = m_settings.User.toByteArray();
        m_password = m_settings.Passwd.toByteArray();
        sendCredentials();
    } else {
        // The name just refused is proposed again: it may be ~/.netrc's, not the settings'.
        askUser(m_user.isEmpty() ? m_settings.User.toByteArray() : m_user);
    }
}

bool TransferController::readChallenge()
{
    const std::optional<AuthChallenge> challenge =
        AuthChallenge::strongest(AuthChallenge::parse(MyWeb1->AuthenticateValues()));
    // A refusal that offers no Digest is answered with Basic, as it always was.
    m_useDigest = challenge && challenge->isScheme("Digest") && m_digest->setChallenge(*challenge);
    m_realm = challenge ? QString::fromUtf8(challenge->realm()) : MyWeb1->Realm().toQString();
    // An expired nonce is no refusal of the password: once, at once, with the new one.
    const bool stale = m_useDigest && m_digest->stale() && m_sentDigest && !m_staleRetried;
    m_staleRetried = stale;
    return !stale;
}

void TransferController::findCredentials()
{
    const WebUrl &target = MyWeb1->URLParts();
    const std::optional<CredentialKey> key = CredentialsKeeper::keyOf(target.origin(), m_realm);
    if (!key) {
        askUser(m_settings.User.toByteArray());
        return;
    }
    m_credentials->setRemembered(CredentialsKeeper::remembered(m_settings));
    m_search = m_credentials->find(*key);
}

void TransferController::credentialsFound(quint64 request, const CredentialsSource::Answer &answer)
{
    if (request == 0 || request != m_search || m_retry != Retry::Asking)
        return;
    m_search = 0;
    if (answer.origin == CredentialsSource::Origin::Ask) {
        // A user name the settings keep for no server yet is still the one to propose.
        askUser(answer.user.isEmpty() ? m_settings.User.toByteArray() : answer.user);
        return;
    }
    m_log.add(QStringLiteral("Credentials from ") + CredentialsSource::originName(answer.origin));
    m_user = answer.user;
    m_password = answer.password;
    sendCredentials();
}

void TransferController::askUser(const QByteArray &suggestedUser)
{
    TransferCredentialsQuestion question = credentialsQuestion();
    question.user = suggestedUser;
    emit needsCredentials(question);
}

TransferCredentialsQuestion TransferController::credentialsQuestion() const
{
    // The URL's own server is named, not the proxy the request went through.
    const WebUrl &target = MyWeb1->URLParts();
    TransferCredentialsQuestion question;
    question.server = target.origin();
    question.promptSuffix = QStringLiteral(" for ") + QString::fromUtf8(target.host) +
                            QStringLiteral(" ") + QString::fromUtf8(target.path);
    QStringList notice;
    // The attempts after the first carried credentials.
    if (AuthAttempts > 1)
        notice << QStringLiteral("The server refused this user name or password");
    question.realm = m_realm;
    if (!m_realm.isEmpty()) {
        // The server's words, shown as plain printable text.
        QString realm = m_realm;
        for (QChar &c : realm)
            if (!c.isPrint())
                c = QLatin1Char('?');
        notice << QStringLiteral("Realm: \"") + realm + QStringLiteral("\"");
    }
    question.notice = notice.join(QLatin1Char('\n'));
    return question;
}

void TransferController::credentialsAnswered(bool given)
{
    if (m_retry != Retry::Asking || !MyWeb1)
        return;
    if (!given) {
        m_retry = Retry::None;
        giveUp();
        return;
    }
    // The answer is in the settings store: the dialog or the terminal put it there.
    m_user = m_settings.User.toByteArray();
    m_password = m_settings.Passwd.toByteArray();
    sendCredentials();
}

void TransferController::sendCredentials()
{
    m_retry = Retry::None;
    // A receive's refusal unlocked at "File Transfert Done": the retry is a transfer under way
    // again, with its Abort and its time-out.
    if (!m_running)
        Locbuttons();
    updateTimeout();
    TMyWeb &web = *MyWeb1;
    m_sentDigest = m_useDigest;
    if (m_useDigest) {
        // Made as each request goes: its method and target are in the answer, and each counts.
        web.setUserCode(ShortString());
        web.setAuthorizer([this](const QByteArray &method, const QByteArray &path) {
            return m_digest->authorization(method, path, m_user, m_password);
        });
    } else {
        web.setAuthorizer({});
        web.setUserCode(EncodeBase64(ShortString(m_user) + ":" + ShortString(m_password)));
    }
    web.setAction(Sending ? TMyWebAction::Put : TMyWebAction::Get);
}

void TransferController::giveUp()
{
    // Giving up shows the refusal again where the server's name stood.
    m_retry = Retry::None;
    m_succeeded = false;
    UnLocButtons();
    if (!m_settings.Log)
        setStatus(m_log.lastLine());
}
