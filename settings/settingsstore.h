// The settings store: every value kept from one run to the next, and its INI file image.
#pragma once

#include "settings/passwordcipher.h"

#include "platform/shortstring.h"

#include <QList>
#include <QString>

class SettingsStore
{
public:
    // A hand-edited count above this reads only this many entries.
    static constexpr int MaxHotlistEntries = 4096;

    explicit SettingsStore(QString iniPath = {}, PasswordCipher cipher = PasswordCipher());

    const QString &iniPath() const { return m_iniPath; }
    void setIniPath(const QString &path) { m_iniPath = path; }
    const PasswordCipher &cipher() const { return m_cipher; }

    // Fills the whole store from the settings file; a missing or unreadable file gives defaults.
    void LoadSettings();
    // Writes every key. Throws EInOutError "Unable to write to " + path when the file cannot be
    // written; the file is then left as it was.
    void SaveSettings() const;

    // Main
    ShortString URL;
    ShortString Local;
    bool Log = false;
    // Authentification; Passwd is the plain password, enciphered only in the file.
    ShortString User;
    bool remember = false;
    ShortString Passwd;
    // Browse and Edit
    ShortString Editor;
    ShortString Browser;
    // Hostlist: the entries in the order added (duplicates and empty ones kept), and the count
    // that is written back.
    QList<ShortString> Hostlist;
    int Number = 0;
    // Proxy Configuration
    bool UseProxy = false;
    ShortString ProxyHost;
    ShortString NoProxyFor;
    ShortString ProxyPort; // key "Port"
    // Equivalence
    bool UseEquivalence = false; // key "Use Equivalence"
    ShortString Absolute;
    ShortString EquivalenceURL; // key "URL"
    // Mail Configuration
    ShortString MailServer; // key "Mail Server"
    ShortString Email;
    ShortString User_Name;
    ShortString SMTPPort = "25";
    // TLS: an extra file of trusted CA certificates for https:// (read only; key "CAFile")
    QString caFile;
    // Publish: the site publisher's exclude patterns, separated by ';' (read only; key
    // "Exclude"). Without the key the publisher keeps its defaults, hence the flag.
    QString publishExclude;
    bool hasPublishExclude = false;

private:
    QString m_iniPath;
    PasswordCipher m_cipher;
};
