// The desktop's keyring (a Secret Service: GNOME Keyring, KWallet's) through QtKeychain.
#pragma once

#include "credentials/keyring.h"

#include <QTimer>

#include <map>
#include <memory>

namespace QKeychain {
class Job;
}

// Passwords keyed by scheme, host, port, realm and user name. Nothing blocks: each request is a
// QtKeychain job whose answer comes back through the event loop, bounded by a time-out (a prompt
// to unlock the keyring is answered by the user in that time). A read that finds nothing asks
// the Secret Service whether a locked item would have matched, so a locked keyring is told as
// NoKeyring and never as NotFound.
class KeyringStore : public Keyring
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 30000;

    explicit KeyringStore(QObject *parent = nullptr);
    ~KeyringStore() override;

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int timeout() const { return m_timeoutMs; }

    quint64 readPassword(const CredentialKey &key, const QString &user) override;
    quint64 storePassword(const CredentialKey &key, const QString &user,
                          const QByteArray &password) override;
    quint64 removePassword(const CredentialKey &key, const QString &user) override;

    // The keyring item's service: "sitelark " + scheme://host:port + " " + realm. With the user
    // name as its key, what secret-tool shows as the attributes "server" and "user".
    static QString serviceName(const CredentialKey &key);

private:
    struct Pending
    {
        std::unique_ptr<QTimer> timer;
        QString service, user;
    };

    quint64 start(QKeychain::Job *job, const CredentialKey &key, const QString &user);
    void jobFinished(quint64 request, QKeychain::Job *job);
    void askWhetherLocked(quint64 request);
    void answer(quint64 request, const QByteArray &password);
    void fail(quint64 request, Failure failure, const QString &reason);

    int m_timeoutMs = DefaultTimeoutMs;
    quint64 m_lastRequest = 0;
    std::map<quint64, Pending> m_pending;
};
