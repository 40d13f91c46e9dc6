// A place for passwords that answers later: the desktop's keyring, or a stand-in in the tests.
#pragma once

#include "credentials/credentialkey.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class Keyring : public QObject
{
    Q_OBJECT

public:
    enum class Failure
    {
        NotFound,  // the keyring answered and holds no such password
        NoKeyring, // none to ask: no D-Bus, no Secret Service, locked, a refused prompt, no answer
    };
    Q_ENUM(Failure)

    using QObject::QObject;
    ~Keyring() override;

    // Each starts one request and returns its number; the answer comes later, from the event
    // loop, as done() or failed() with that number, never from inside the call.
    virtual quint64 readPassword(const CredentialKey &key, const QString &user) = 0;
    virtual quint64 storePassword(const CredentialKey &key, const QString &user,
                                  const QByteArray &password) = 0;
    // Forgetting a password that is not there is done, not NotFound.
    virtual quint64 removePassword(const CredentialKey &key, const QString &user) = 0;

signals:
    // The password for a read; empty for a store or a remove.
    void done(quint64 request, const QByteArray &password);
    // The reason names what went wrong, for the log; it never holds a password.
    void failed(quint64 request, Keyring::Failure failure, const QString &reason);
};
