// QtKeychain jobs with a time-out each, their answers handed on from the event loop.
#include "credentials/keyringstore.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

using Attributes = QMap<QString, QString>;

// A text password is kept as text, so that secret-tool and the desktop's keyring window show
// it as it is; other bytes go as binary data.
bool isUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

struct JobResult
{
    QKeychain::Error error = QKeychain::NoError;
    QString reason;
    QByteArray password;
    bool read = false;
};

} // namespace

KeyringStore::KeyringStore(QObject *parent)
    : Keyring(parent)
{
    qDBusRegisterMetaType<Attributes>();
}

KeyringStore::~KeyringStore() = default;

QString KeyringStore::serviceName(const CredentialKey &key)
{
    return QStringLiteral("sitelark ") + key.server() + QLatin1Char(' ') + key.realm;
}

quint64 KeyringStore::readPassword(const CredentialKey &key, const QString &user)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName(key));
    return start(job, key, user);
}

quint64 KeyringStore::storePassword(const CredentialKey &key, const QString &user,
                                    const QByteArray &password)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName(key));
    if (isUtf8(password))
        job->setTextData(QString::fromUtf8(password));
    else
        job->setBinaryData(password);
    return start(job, key, user);
}

quint64 KeyringStore::removePassword(const CredentialKey &key, const QString &user)
{
    return start(new QKeychain::DeletePasswordJob(serviceName(key)), key, user);
}

quint64 KeyringStore::start(QKeychain::Job *job, const CredentialKey &key, const QString &user)
{
    const quint64 request = ++m_lastRequest;
    job->setKey(user);
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain-text file in its place
    Pending &pending = m_pending[request];
    pending.service = serviceName(key);
    pending.user = user;
    pending.timer = std::make_unique<QTimer>();
    pending.timer->setSingleShot(true);
    connect(pending.timer.get(), &QTimer::timeout, this, [this, request] {
        fail(request, Failure::NoKeyring,
             QStringLiteral("the keyring did not answer within %1 s").arg(m_timeoutMs / 1000.0));
    });
    connect(job, &QKeychain::Job::finished, this,
            [this, request](QKeychain::Job *finished) { jobFinished(request, finished); });
    pending.timer->start(m_timeoutMs);
    job->start();
    return request;
}

// Runs as the job ends (which may be inside start()); the job deletes itself after, so what it
// holds is taken now and handled from the event loop.
void KeyringStore::jobFinished(quint64 request, QKeychain::Job *job)
{
    JobResult result;
    result.error = job->error();
    result.reason = job->errorString();
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job)) {
        result.read = true;
        result.password = read->binaryData();
    }
    QMetaObject::invokeMethod(
        this,
        [this, request, result] {
            if (!m_pending.count(request))
                return; // timed out meanwhile
            if (result.error == QKeychain::NoError)
                answer(request, result.password);
            else if (result.error == QKeychain::EntryNotFound && result.read)
                askWhetherLocked(request);
            else if (result.error == QKeychain::EntryNotFound)
                answer(request, {});
            else
                fail(request, Failure::NoKeyring,
                     QStringLiteral("the keyring refused: ") + result.reason);
        },
        Qt::QueuedConnection);
}

// A read in a locked collection finds nothing and says so; the Secret Service's search tells
// whether a locked item would have matched.
void KeyringStore::askWhetherLocked(quint64 request)
{
    const Pending &pending = m_pending.at(request);
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(Attributes{{QStringLiteral("server"), pending.service},
                                             {QStringLiteral("user"), pending.user}});
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(search, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply =
                    *call;
                if (!m_pending.count(request))
                    return;
                if (reply.isValid() && !reply.argumentAt<1>().isEmpty())
                    fail(request, Failure::NoKeyring, QStringLiteral("the keyring is locked"));
                else
                    fail(request, Failure::NotFound,
                         QStringLiteral("the keyring holds no such password"));
            });
}

void KeyringStore::answer(quint64 request, const QByteArray &password)
{
    m_pending.erase(request);
    emit done(request, password);
}

void KeyringStore::fail(quint64 request, Failure failure, const QString &reason)
{
    // The timer may be the one calling: it goes with its entry once the call is over.
    const auto found = m_pending.find(request);
    if (found == m_pending.end())
        return;
    found->second.timer.release()->deleteLater();
    m_pending.erase(found);
    emit failed(request, failure, reason);
}
