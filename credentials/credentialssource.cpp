// The order of the credentials' places, each asked only when the one before has none.
#include "credentials/credentialssource.h"

#include "credentials/netrcfile.h"

// TransferCommand compares each notice with this exact text to hold it back until a failure, so
// whatever emits the notice has to take it from here.
QString CredentialsSource::noKeyringNotice()
{
    return QStringLiteral("No keyring: the password is kept in the settings file");
}

QString CredentialsSource::originName(Origin origin)
{
    switch (origin) {
    case Origin::Keyring:
        return QStringLiteral("the keyring");
    case Origin::SettingsFile:
        return QStringLiteral("the settings file");
    case Origin::Netrc:
        return QStringLiteral("~/.netrc");
    case Origin::ThisRun:
        return QStringLiteral("the Authentication dialog earlier in this run");
    // Ask shares the fallback below the switch, which has no default label, so a compiler can warn
    // when Origin gains a value not handled here.
    case Origin::Ask:
        break;
    }
    return QStringLiteral("the user");
}

CredentialsSource::CredentialsSource(Keyring *keyring, QObject *parent)
    : QObject(parent)
    , m_keyring(keyring)
    , m_netrcPath(NetrcFile::defaultPath())
{
    // Without a keyring nothing is connected, and the four requests below answer by themselves
    // through queued calls.
    if (m_keyring) {
        connect(m_keyring, &Keyring::done, this, &CredentialsSource::keyringDone);
        connect(m_keyring, &Keyring::failed, this,
                [this](quint64 request, Keyring::Failure failure, const QString &) {
                    keyringFailed(request, failure);
                });
    }
}

// Remembered credentials are for the server they were given for, whatever its realm.
bool CredentialsSource::remembersServer(const std::optional<Remembered> &remembered,
                                        const CredentialKey &key)
{
    if (!remembered)
        return false;
    const CredentialKey &server = remembered->server;
    return server.scheme.compare(key.scheme, Qt::CaseInsensitive) == 0 &&
           server.host.compare(key.host, Qt::CaseInsensitive) == 0 && server.port == key.port;
}

// Two number series meet here: the keyring's number is the key in m_waiting, ours goes back to the
// caller. The keyring request has already started when this runs, which works because Keyring
// never answers from inside the call.
quint64 CredentialsSource::askKeyring(Step step, const CredentialKey &key, quint64 keyringRequest)
{
    const quint64 request = ++m_lastRequest;
    m_waiting[keyringRequest] = {step, request, key, m_remembered};
    return request;
}

quint64 CredentialsSource::find(const CredentialKey &key)
{
    // A keyring read needs a user name, so without one remembered for this server the search skips
    // to the later places.
    if (m_keyring && remembersServer(m_remembered, key) && !m_remembered->user.isEmpty())
        return askKeyring(Step::Find, key,
                          m_keyring->readPassword(key, QString::fromUtf8(m_remembered->user)));
    const Waiting search{Step::Find, ++m_lastRequest, key, m_remembered};
    // Queued so that the caller holds the request number before found() carries it.
    QMetaObject::invokeMethod(
        this, [this, search] { afterKeyring(search); }, Qt::QueuedConnection);
    return search.request;
}

quint64 CredentialsSource::recall(const CredentialKey &key)
{
    if (m_keyring && remembersServer(m_remembered, key) && !m_remembered->user.isEmpty())
        return askKeyring(Step::Recall, key,
                          m_keyring->readPassword(key, QString::fromUtf8(m_remembered->user)));
    // Nothing to read: the default Answer is Ask with an empty name.
    const quint64 request = ++m_lastRequest;
    QMetaObject::invokeMethod(
        this, [this, request] { answer(request, {}); }, Qt::QueuedConnection);
    return request;
}

// Leaves m_remembered as it is; later searches see the new credentials only after setRemembered().
quint64 CredentialsSource::remember(const CredentialKey &key, const QByteArray &user,
                                    const QByteArray &password)
{
    if (m_keyring)
        return askKeyring(Step::Remember, key,
                          m_keyring->storePassword(key, QString::fromUtf8(user), password));
    const quint64 request = ++m_lastRequest;
    QMetaObject::invokeMethod(
        this, [this, request] { emit remembered(request, false); }, Qt::QueuedConnection);
    return request;
}

quint64 CredentialsSource::forget(const CredentialKey &key, const QByteArray &user)
{
    if (m_keyring)
        return askKeyring(Step::Forget, key,
                          m_keyring->removePassword(key, QString::fromUtf8(user)));
    const quint64 request = ++m_lastRequest;
    QMetaObject::invokeMethod(
        this, [this, request] { emit forgotten(request); }, Qt::QueuedConnection);
    return request;
}

void CredentialsSource::keyringDone(quint64 keyringRequest, const QByteArray &password)
{
    const auto found = m_waiting.find(keyringRequest);
    // Others may use the same keyring through keyring(), so numbers not started here are ignored.
    if (found == m_waiting.end())
        return;
    // Copied and erased before any signal goes out, as a slot may start a new request and change
    // m_waiting.
    const Waiting waiting = found->second;
    m_waiting.erase(found);
    switch (waiting.step) {
    case Step::Find:
    case Step::Recall:
        // An empty password counts as none: a find goes on to the next place, a recall ends with
        // Ask. Both steps are queued only after remembersServer() held, so `remembered` has a
        // value here.
        if (!password.isEmpty())
            answer(waiting.request, {Origin::Keyring, waiting.remembered->user, password});
        else if (waiting.step == Step::Find)
            afterKeyring(waiting);
        else
            answer(waiting.request, {Origin::Ask, waiting.remembered->user, {}});
        break;
    case Step::Remember:
        emit remembered(waiting.request, true);
        break;
    case Step::Forget:
        emit forgotten(waiting.request);
        break;
    }
}

void CredentialsSource::keyringFailed(quint64 keyringRequest, Keyring::Failure failure)
{
    const auto found = m_waiting.find(keyringRequest);
    if (found == m_waiting.end())
        return;
    const Waiting waiting = found->second;
    m_waiting.erase(found);
    // NotFound leaves the keyring in use; the first NoKeyring makes keyringAvailable() false for
    // good. The notice goes out before the request's own answer.
    if (failure == Keyring::Failure::NoKeyring && !m_saidNoKeyring) {
        m_saidNoKeyring = true;
        emit notice(noKeyringNotice());
    }
    switch (waiting.step) {
    case Step::Find:
        afterKeyring(waiting);
        break;
    case Step::Recall:
        answer(waiting.request, {Origin::Ask, waiting.remembered->user, {}});
        break;
    case Step::Remember:
        emit remembered(waiting.request, false);
        break;
    case Step::Forget:
        // A failed removal is reported like a successful one, so forgotten() does not prove the
        // password is gone.
        emit forgotten(waiting.request);
        break;
    }
}

void CredentialsSource::afterKeyring(const Waiting &search)
{
    const std::optional<Remembered> &remembered = search.remembered;
    // An empty password here means it is kept in the keyring, which has just failed to give it, so
    // ~/.netrc is next.
    if (remembersServer(remembered, search.key) && !remembered->password.isEmpty())
        answer(search.request, {remembered->origin, remembered->user, remembered->password});
    else
        fromNetrc(search);
}

// A user name remembered for the server picks its entry; without one, the host's first entry.
void CredentialsSource::fromNetrc(const Waiting &search)
{
    const NetrcFile netrc = NetrcFile::read(m_netrcPath);
    // An error is only announced; the lookup still runs and the search still gets its answer.
    if (!netrc.error().isEmpty())
        emit notice(netrc.error());
    const QByteArray user =
        remembersServer(search.remembered, search.key) ? search.remembered->user : QByteArray();
    const std::optional<NetrcFile::Entry> entry = netrc.lookup(search.key.host.toUtf8(), user);
    // An entry with a login but no password still helps: its login becomes the name to suggest.
    // With no entry, the remembered name is suggested, perhaps empty.
    if (entry && entry->hasPassword)
        answer(search.request, {Origin::Netrc, entry->login, entry->password});
    else
        answer(search.request, {Origin::Ask, entry ? entry->login : user, {}});
}

void CredentialsSource::answer(quint64 request, const Answer &answer)
{
    // Slots connected directly run inside this call, so callers have finished with m_waiting by
    // now.
    emit found(request, answer);
}
