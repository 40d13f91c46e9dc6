// A keyring in memory for the tests: it answers from the event loop, as the desktop's does, or
// is not there at all.
#pragma once

#include "credentials/keyring.h"
#include "credentials/keyringstore.h"

#include <QTimer>

#include <map>
#include <optional>

// Passwords kept by service and user; with `available` false every request fails as NoKeyring.
class FakeKeyring : public Keyring
{
public:
    bool available = true;
    std::map<QString, QByteArray> passwords; // by service + " / " + user
    int requests = 0;

    static QString slot(const CredentialKey &key, const QString &user)
    {
        return KeyringStore::serviceName(key) + " / " + user;
    }
    quint64 readPassword(const CredentialKey &key, const QString &user) override
    {
        const auto found = passwords.find(slot(key, user));
        return answer(found == passwords.end() ? std::nullopt : std::optional(found->second));
    }
    quint64 storePassword(const CredentialKey &key, const QString &user,
                          const QByteArray &password) override
    {
        if (available)
            passwords[slot(key, user)] = password;
        return answer(QByteArray());
    }
    quint64 removePassword(const CredentialKey &key, const QString &user) override
    {
        if (available)
            passwords.erase(slot(key, user));
        return answer(QByteArray());
    }

private:
    quint64 answer(const std::optional<QByteArray> &password)
    {
        const quint64 request = ++requests;
        QTimer::singleShot(0, this, [this, request, password, up = available] {
            if (!up)
                emit failed(request, Failure::NoKeyring, "no Secret Service");
            else if (!password)
                emit failed(request, Failure::NotFound, "no such password");
            else
                emit done(request, *password);
        });
        return request;
    }
};
