// Loading and saving the settings store.
#include "settingsstore.h"

#include "platform/files/inifile.h"
#include "platform/net/weburl.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

SettingsStore::SettingsStore(QString iniPath, PasswordCipher cipher)
    : m_iniPath(std::move(iniPath))
    , m_cipher(std::move(cipher))
{
    takeSynced(); // a store never loaded changes what it sets from the defaults
}

namespace {

constexpr char Credentials[] = "Authentification";

// The server of `url`; none when it names none, or one no URL that can be sent could name.
ShortString serverOf(const QByteArray &url)
{
    const QByteArray origin = WebUrl::originOf(url);
    return origin.size() <= ShortString::MaxLength ? ShortString(origin) : ShortString();
}

// The hotlist as the file holds it. The count is a 16-bit value; a hand-edited one is bounded so
// a typo cannot make the hotlist enormous.
void readHotlist(const TIniFile &ini, QList<QByteArray> &entries, int &number)
{
    number = std::clamp<int>(static_cast<std::int16_t>(ini.ReadInteger("Hostlist", "Number", 0)),
                             INT16_MIN, SettingsStore::MaxHotlistEntries);
    entries.clear();
    for (int i = 0; i < number; ++i)
        entries.append(ini.ReadLongString("Hostlist", "host" + QByteArray::number(i), ""));
}

QHash<QByteArray, int> entryCounts(const QList<QByteArray> &entries)
{
    QHash<QByteArray, int> counts;
    for (const QByteArray &entry : entries)
        ++counts[entry];
    return counts;
}

// The file's hotlist with this copy's changes since `synced`: each entry as often as this copy
// now has it where it added or removed it, as often as the file has it otherwise; this copy's
// order first, then the entries only the file has, in its order.
QList<QByteArray> mergedHotlist(const QList<QByteArray> &mine, const QList<QByteArray> &synced,
                                const QList<QByteArray> &file)
{
    const QHash<QByteArray, int> now = entryCounts(mine), before = entryCounts(synced);
    QHash<QByteArray, int> wanted = entryCounts(file);
    for (auto it = now.begin(); it != now.end(); ++it)
        if (before.value(it.key()) != *it)
            wanted[it.key()] = *it;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!now.contains(it.key()))
            wanted[it.key()] = 0;
    QList<QByteArray> merged;
    for (const QList<QByteArray> *from : {&mine, &file})
        for (const QByteArray &entry : *from)
            if (int &left = wanted[entry]; left > 0) {
                merged.append(entry);
                --left;
            }
    return merged;
}

} // namespace

void SettingsStore::LoadSettings()
{
    const TIniFile ini(m_iniPath);

    URL = ini.ReadLongString("Main", "URL", "");
    Local = ini.ReadLongString("Main", "Local", "");
    Log = ini.ReadBool("Main", "Log", false);

    User = ini.ReadString(Credentials, "User", "");
    remember = ini.ReadBool(Credentials, "remember", false);
    Passwd = ShortString();
    if (remember)
        Passwd = m_cipher.DecipherPassword(ini.ReadString(Credentials, "Passwd", ""));
    Realm = ini.ReadString(Credentials, "Realm", "");
    passwordInKeyring = false;
    // A file from before the server was recorded: the credentials were for the saved URL's
    // server. A recorded one is read in the form it is compared in.
    Server = serverOf(ini.ValueExists(Credentials, "Server")
                          ? ini.ReadString(Credentials, "Server", "").toByteArray() + '/'
                          : URL);

    Editor = ini.ReadString("Browse and Edit", "Editor", "");
    Browser = ini.ReadString("Browse and Edit", "Browser", "");

    readHotlist(ini, Hostlist, Number);

    UseProxy = ini.ReadBool("Proxy Configuration", "UseProxy", false);
    ProxyHost = ini.ReadString("Proxy Configuration", "ProxyHost", "");
    NoProxyFor = ini.ReadString("Proxy Configuration", "NoProxyFor", "");
    ProxyPort = ini.ReadString("Proxy Configuration", "Port", "");

    UseEquivalence = ini.ReadBool("Equivalence", "Use Equivalence", false);
    Absolute = ini.ReadLongString("Equivalence", "Absolute", "");
    EquivalenceURL = ini.ReadLongString("Equivalence", "URL", "");

    MailServer = ini.ReadString("Mail Configuration", "Mail Server", "");
    Email = ini.ReadString("Mail Configuration", "Email", "");
    User_Name = ini.ReadString("Mail Configuration", "User_Name", "");
    SMTPPort = ini.ReadString("Mail Configuration", "SMTPPort", "25");

    CAFile = ini.ReadString("TLS", "CAFile", "");
    WindowWidth = std::clamp(ini.ReadInteger("Window", "Width", 0), 0, MaxWindowSize);
    WindowLogHeight = std::clamp(ini.ReadInteger("Window", "LogHeight", 0), 0, MaxWindowSize);

    // Edited by hand and never written, like CAFile. An empty value is not the missing key (it
    // publishes every name): two defaults that no value can match both tell them apart.
    const ShortString exclude = ini.ReadString("Publish", "Exclude", "\x01");
    hasPublishExclude =
        !(exclude == "\x01" && ini.ReadString("Publish", "Exclude", "\x02") == "\x02");
    publishExclude = hasPublishExclude ? exclude.toQString() : QString();
    publishDelete = ini.ReadBool("Publish", "Delete", false);
    publishAtomic = ini.ReadBool("Publish", "Atomic", false);
    publishJobs = std::clamp(ini.ReadInteger("Publish", "Jobs", 4), 1, MaxPublishJobs);
    takeSynced();
}

QString SettingsStore::caFilePath() const
{
    const QString path = CAFile.toQString();
    if (path.isEmpty() || !QFileInfo(path).isRelative())
        return path;
    return QFileInfo(m_iniPath).absoluteDir().filePath(path);
}

std::vector<SettingsStore::KeyText> SettingsStore::keyTexts() const
{
    // A password too long for its stored form is kept for the run only, never stored cut.
    // One the keyring keeps is not in the file either.
    const bool storable =
        remember && !passwordInKeyring && Passwd.length() <= PasswordCipher::MaxStoredPassword;
    const ShortString stored = storable ? m_cipher.EncipherPassword(Passwd) : ShortString();
    const auto flag = [](bool value) {
        return QByteArray(value ? "1" : "0");
    };
    const auto size = [](int pixels) {
        return pixels > 0 ? ShortString::number(pixels) : ShortString();
    };
    return {
        // A password typed into a URL is used (or refused) for the run, never kept.
        {"Main", "URL", WebUrl::withoutPassword(URL)},
        {"Main", "Local", Local},
        {"Main", "Log", flag(Log)},
        {Credentials, "User", User},
        {Credentials, "remember", flag(remember)},
        {Credentials, "Passwd", stored},
        {Credentials, "Server", Server},
        {Credentials, "Realm", Realm, true},
        {"Browse and Edit", "Editor", Editor},
        {"Browse and Edit", "Browser", Browser},
        {"Hostlist", nullptr, QByteArray()},
        {"Proxy Configuration", "UseProxy", flag(UseProxy)},
        {"Proxy Configuration", "ProxyHost", ProxyHost},
        {"Proxy Configuration", "NoProxyFor", NoProxyFor},
        {"Proxy Configuration", "Port", ProxyPort},
        {"Equivalence", "Use Equivalence", flag(UseEquivalence)},
        {"Equivalence", "Absolute", Absolute},
        {"Equivalence", "URL", WebUrl::withoutPassword(EquivalenceURL)},
        {"Mail Configuration", "Mail server", MailServer},
        {"Mail Configuration", "Email", Email},
        {"Mail Configuration", "User_Name", User_Name},
        {"Mail Configuration", "SMTPPort", SMTPPort},
        // Beyond the designed keys, written only once set: a file that never had them is left
        // without them.
        {"TLS", "CAFile", CAFile, true},
        {"Window", "Width", size(WindowWidth), true},
        {"Window", "LogHeight", size(WindowLogHeight), true},
        {"Publish", "Delete", flag(publishDelete), true},
        {"Publish", "Atomic", flag(publishAtomic), true},
        {"Publish", "Jobs", ShortString::number(publishJobs), true},
    };
}

void SettingsStore::takeSynced()
{
    m_syncedTexts.clear();
    for (const KeyText &key : keyTexts())
        m_syncedTexts.push_back(key.text);
    m_syncedHostlist = Hostlist;
    m_syncedNumber = Number;
}

void SettingsStore::SaveSettings()
{
    TIniFile ini(m_iniPath, TIniFile::ForUpdate);
    const std::vector<KeyText> keys = keyTexts();

    const auto credential = [](const KeyText &key) {
        return qstrcmp(key.section, Credentials) == 0;
    };
    // The user name, the password and whether it is kept belong together: a change of one
    // writes them all, so that a password never joins another copy's user name.
    bool credentialsChanged = false;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (credential(keys[i]) &&
            (keys[i].text != m_syncedTexts[i] ||
             (!keys[i].optional && !ini.ValueExists(Credentials, keys[i].key))))
            credentialsChanged = true;

    for (std::size_t i = 0; i < keys.size(); ++i) {
        const KeyText &key = keys[i];
        // A key beyond the designed ones joins the credentials once it has a value, or the file
        // has it.
        const bool joins = !key.optional || !key.text.isEmpty() ||
                           (key.key && ini.ValueExists(key.section, key.key));
        if (!key.key)
            writeHotlist(ini);
        else
            writeKey(ini, key,
                     credential(key) ? credentialsChanged && joins : key.text != m_syncedTexts[i]);
    }
    // A password stays in the file only while the file says it is remembered, whoever wrote
    // either key, and such a file is readable by its owner only.
    if (!ini.ReadBool(Credentials, "remember", false) &&
        !ini.ReadString(Credentials, "Passwd", "").isEmpty())
        ini.WriteString(Credentials, "Passwd", "");
    ini.setPrivate(!ini.ReadString(Credentials, "Passwd", "").isEmpty());

    ini.UpdateFile();
    takeSynced();
}

void SettingsStore::writeKey(TIniFile &ini, const KeyText &key, bool changed) const
{
    // A key this copy left alone keeps what the file holds: another copy's change, or a value
    // edited by hand.
    if (changed || (!key.optional && !ini.ValueExists(key.section, key.key)))
        ini.WriteLongString(key.section, key.key, key.text);
}

void SettingsStore::writeHotlist(TIniFile &ini) const
{
    QList<QByteArray> entries;
    int number = 0;
    readHotlist(ini, entries, number);
    if (Hostlist != m_syncedHostlist || Number != m_syncedNumber) {
        entries = mergedHotlist(Hostlist, m_syncedHostlist, entries);
        number = int(entries.size());
    }
    // Rewritten whole, as always: entries beyond the count and foreign keys go.
    ini.EraseSection("Hostlist");
    ini.WriteInteger("Hostlist", "Number", number);
    const int written = std::min<int>(number, int(entries.size()));
    for (int i = 0; i < written; ++i)
        ini.WriteLongString("Hostlist", "host" + QByteArray::number(i),
                            WebUrl::withoutPassword(entries[i]));
}
