// CredentialsKeeper: the settings' remembered credentials kept in step with the desktop's keyring.
#pragma once

#include "credentials/credentialssource.h"
#include "settings/settingsstore.h"

#include <QObject>

#include <optional>

// The settings file remembers one set of credentials: the user name, the server and realm they
// were given for, and whether the password is remembered. Where a keyring is there, the password
// is kept in it and the file keeps none; where none is, the file keeps it enciphered, as before.
// The store's Passwd holds it for the run either way. Only the window, which writes the settings
// file, keeps them; the command line reads them through the credentials source.
class CredentialsKeeper : public QObject
{
    Q_OBJECT
public:
    CredentialsKeeper(SettingsStore &settings, CredentialsSource &source,
                      QObject *parent = nullptr);

    // The server and realm of a "scheme://host:port" (a WebUrl origin, or the settings'
    // Server); none for another text.
    static std::optional<CredentialKey> keyOf(const QByteArray &server, const QString &realm);
    // What the settings remember, for the credentials source; none when they name no server.
    static std::optional<CredentialsSource::Remembered> remembered(const SettingsStore &settings);

    // Once the settings are loaded: the keyring's password for the remembered user is read into
    // the store for the run; a password the file still keeps goes to the keyring, and leaves the
    // file at its next save.
    void start();
    // A credentials dialog opens; `realm` is the one the server asked in, none from the menu
    // (the remembered realm stays).
    void beforeDialog(const std::optional<QString> &realm);
    // Its OK has put the fields into the store and is about to save it: the password goes to the
    // keyring (and the file is saved without it), or, not remembered, leaves the keyring. Should
    // the keyring refuse it, saveNeeded() asks for the file to be saved again with it.
    void confirming();

signals:
    void saveNeeded();

private:
    // The keyring's item of what the store remembers now: none when it remembers no password
    // (or has no user name or server to keep it under).
    struct Item
    {
        CredentialKey key;
        QByteArray user;
        friend bool operator==(const Item &, const Item &) = default;
    };
    std::optional<Item> rememberedItem() const;
    void recalled(quint64 request, const CredentialsSource::Answer &answer);
    void stored(quint64 request, bool inKeyring);

    // A request to the keyring, and what it was for: an answer for other credentials than the
    // store's by then is not taken.
    struct Pending
    {
        quint64 request = 0;
        std::optional<Item> item;
    };

    SettingsStore &m_settings;
    CredentialsSource &m_source;
    std::optional<Item> m_before;   // what was remembered as the dialog opened
    std::optional<QString> m_realm; // the realm the dialog's answer is for
    Pending m_recall;               // the start's read of the keyring
    Pending m_store;                // the last password sent to the keyring
};
