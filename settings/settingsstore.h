// The settings store: every value kept from one run to the next, and its INI file image.
#pragma once

#include "settings/passwordcipher.h"

#include "platform/core/shortstring.h"

#include <QList>
#include <QString>

#include <vector>

class TIniFile;

class SettingsStore
{
public:
    // A hand-edited count above this reads only this many entries.
    static constexpr int MaxHotlistEntries = 4096;
    // A hand-edited window size above this reads as this.
    static constexpr int MaxWindowSize = 16384;
    // The most transfers at once a publishing run makes (the publisher's own bound).
    static constexpr int MaxPublishJobs = 16;

    explicit SettingsStore(QString iniPath = {}, PasswordCipher cipher = PasswordCipher());

    const QString &iniPath() const { return m_iniPath; }
    void setIniPath(const QString &path) { m_iniPath = path; }
    const PasswordCipher &cipher() const { return m_cipher; }

    // Fills the whole store from the settings file; a missing or unreadable file gives defaults.
    void LoadSettings();
    // Writes what this copy changed since it last loaded or saved, onto what the file holds now
    // (read again under the file's save lock), and every key the file lacks: another running
    // copy's saved changes stay. A changed hotlist brings this copy's additions and removals to
    // the file's list, and its count is then the entries'; the credentials go as one. Throws
    // EInOutError "Unable to write to " + path when the file cannot be written; the file is then
    // left as it was.
    void SaveSettings();

    // Main: the two names kept whole, however long, as a cut one would name another file.
    QByteArray URL;
    QByteArray Local;
    bool Log = false;
    // Authentification; Passwd is the plain password, enciphered only in the file. Server
    // ("scheme://host:port", key "Server") is the server the credentials were given for; empty
    // when they were given for none yet.
    ShortString User;
    bool remember = false;
    ShortString Passwd;
    ShortString Server;
    // Beyond the designed keys: the realm the server asked in when the credentials were given
    // (key "Realm", written once set), which names their password in the keyring.
    ShortString Realm;
    // Not a key: the remembered password is kept in the desktop's keyring, so the file keeps
    // none (Passwd still holds it for the run). False after a load: an existing file's Passwd is
    // read and used until a save after it has gone to the keyring.
    bool passwordInKeyring = false;

    // Whether the credentials may go to `server` (a WebUrl origin) without asking the user.
    bool credentialsBelongTo(const QByteArray &server) const
    {
        return !Server.isEmpty() && Server.toByteArray() == server;
    }
    // Browse and Edit
    ShortString Editor;
    ShortString Browser;
    // Hostlist: the entries in the order added (duplicates and empty ones kept), whole however
    // long (a cut URL is another page), and the count that is written back.
    QList<QByteArray> Hostlist;
    int Number = 0;
    // Proxy Configuration
    bool UseProxy = false;
    ShortString ProxyHost;
    ShortString NoProxyFor;
    ShortString ProxyPort; // key "Port"
    // Equivalence
    bool UseEquivalence = false; // key "Use Equivalence"
    // The two prefixes kept whole: a cut one would compute names in another folder or URL.
    QByteArray Absolute;
    QByteArray EquivalenceURL; // key "URL"
    // Mail Configuration
    ShortString MailServer; // key "Mail Server"
    ShortString Email;
    ShortString User_Name;
    ShortString SMTPPort = "25";
    // TLS: an extra file of trusted CA certificates for https://, as typed (key "CAFile"); a
    // relative path is taken from the settings file's folder, which caFilePath() does.
    ShortString CAFile;
    QString caFilePath() const;
    // Window: the main window's outer width and its outer height while the log is shown, as the
    // last run left them; 0 until a run set them (keys "Width" and "LogHeight").
    int WindowWidth = 0;
    int WindowLogHeight = 0;
    // Publish: the site publisher's exclude patterns, separated by ';' (read only; key
    // "Exclude"). Without the key the publisher keeps its defaults, hence the flag.
    QString publishExclude;
    bool hasPublishExclude = false;
    // The options of the window's Publish Site dialog as it last used them (keys "Delete",
    // "Atomic", "Jobs"; Jobs from 1 to 16). Replacing pages changed on the server is never
    // remembered: it is chosen for one run at a time.
    bool publishDelete = false;
    bool publishAtomic = false;
    int publishJobs = 4;

private:
    // One key as a save writes it; a key of nullptr marks the hotlist's place among the sections.
    struct KeyText
    {
        KeyText(const char *section, const char *key, QByteArray text, bool optional = false)
            : section(section)
            , key(key)
            , text(std::move(text))
            , optional(optional)
        {}
        KeyText(const char *section, const char *key, const ShortString &text,
                bool optional = false)
            : KeyText(section, key, text.toByteArray(), optional)
        {}

        const char *section;
        const char *key;
        QByteArray text; // whole: the names and the prefixes are not cut
        // Written only when this copy changed it: a file without it does not gain it.
        bool optional = false;
    };
    // Every key in the order of a save, each with the text this store writes for it.
    std::vector<KeyText> keyTexts() const;
    void writeKey(TIniFile &ini, const KeyText &key, bool changed) const;
    void writeHotlist(TIniFile &ini) const;
    // Remembers the values as the ones this copy and the file were last in step with.
    void takeSynced();

    QString m_iniPath;
    PasswordCipher m_cipher;
    // The texts of keyTexts(), the hotlist and its count at the last load or save.
    std::vector<QByteArray> m_syncedTexts;
    QList<QByteArray> m_syncedHostlist;
    int m_syncedNumber = 0;
};
