// Loading and saving the settings store.
#include "settingsstore.h"

#include "platform/inifile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

SettingsStore::SettingsStore(QString iniPath, PasswordCipher cipher)
    : m_iniPath(std::move(iniPath))
    , m_cipher(std::move(cipher))
{}

void SettingsStore::LoadSettings()
{
    const TIniFile ini(m_iniPath);

    URL = ini.ReadString("Main", "URL", "");
    Local = ini.ReadString("Main", "Local", "");
    Log = ini.ReadBool("Main", "Log", false);

    User = ini.ReadString("Authentification", "User", "");
    remember = ini.ReadBool("Authentification", "remember", false);
    Passwd = ShortString();
    if (remember)
        Passwd = m_cipher.DecipherPassword(ini.ReadString("Authentification", "Passwd", ""));

    Editor = ini.ReadString("Browse and Edit", "Editor", "");
    Browser = ini.ReadString("Browse and Edit", "Browser", "");

    // The count is a 16-bit value; a hand-edited one is bounded so a typo cannot make the
    // hotlist enormous.
    Number = std::clamp<int>(static_cast<std::int16_t>(ini.ReadInteger("Hostlist", "Number", 0)),
                             INT16_MIN, MaxHotlistEntries);
    Hostlist.clear();
    for (int i = 0; i < Number; ++i)
        Hostlist.append(ini.ReadString("Hostlist", "host" + QByteArray::number(i), ""));

    UseProxy = ini.ReadBool("Proxy Configuration", "UseProxy", false);
    ProxyHost = ini.ReadString("Proxy Configuration", "ProxyHost", "");
    NoProxyFor = ini.ReadString("Proxy Configuration", "NoProxyFor", "");
    ProxyPort = ini.ReadString("Proxy Configuration", "Port", "");

    UseEquivalence = ini.ReadBool("Equivalence", "Use Equivalence", false);
    Absolute = ini.ReadString("Equivalence", "Absolute", "");
    EquivalenceURL = ini.ReadString("Equivalence", "URL", "");

    MailServer = ini.ReadString("Mail Configuration", "Mail Server", "");
    Email = ini.ReadString("Mail Configuration", "Email", "");
    User_Name = ini.ReadString("Mail Configuration", "User_Name", "");
    SMTPPort = ini.ReadString("Mail Configuration", "SMTPPort", "25");

    // Edited by hand and never written: a file without it stays as it was, and a save keeps it
    // as it keeps any key of its own. A relative path is taken from the settings file's folder.
    caFile = ini.ReadString("TLS", "CAFile", "").toQString();
    if (!caFile.isEmpty() && QFileInfo(caFile).isRelative())
        caFile = QFileInfo(m_iniPath).absoluteDir().filePath(caFile);

    // Edited by hand and never written, like CAFile. An empty value is not the missing key (it
    // publishes every name): two defaults that no value can match both tell them apart.
    const ShortString exclude = ini.ReadString("Publish", "Exclude", "\x01");
    hasPublishExclude =
        !(exclude == "\x01" && ini.ReadString("Publish", "Exclude", "\x02") == "\x02");
    publishExclude = hasPublishExclude ? exclude.toQString() : QString();
}

void SettingsStore::SaveSettings() const
{
    TIniFile ini(m_iniPath);

    ini.WriteString("Main", "URL", URL);
    ini.WriteString("Main", "Local", Local);
    ini.WriteBool("Main", "Log", Log);

    // A password too long for its stored form is kept for the run only, never stored cut.
    const bool storable = remember && Passwd.length() <= PasswordCipher::MaxStoredPassword;
    const ShortString stored = storable ? m_cipher.EncipherPassword(Passwd) : ShortString();
    ini.WriteString("Authentification", "User", User);
    ini.WriteBool("Authentification", "remember", remember);
    ini.WriteString("Authentification", "Passwd", stored);
    ini.setPrivate(!stored.isEmpty());

    ini.WriteString("Browse and Edit", "Editor", Editor);
    ini.WriteString("Browse and Edit", "Browser", Browser);

    ini.EraseSection("Hostlist");
    ini.WriteInteger("Hostlist", "Number", Number);
    const int entries = std::min<int>(Number, int(Hostlist.size()));
    for (int i = 0; i < entries; ++i)
        ini.WriteString("Hostlist", "host" + QByteArray::number(i), Hostlist[i]);

    ini.WriteBool("Proxy Configuration", "UseProxy", UseProxy);
    ini.WriteString("Proxy Configuration", "ProxyHost", ProxyHost);
    ini.WriteString("Proxy Configuration", "NoProxyFor", NoProxyFor);
    ini.WriteString("Proxy Configuration", "Port", ProxyPort);

    ini.WriteBool("Equivalence", "Use Equivalence", UseEquivalence);
    ini.WriteString("Equivalence", "Absolute", Absolute);
    ini.WriteString("Equivalence", "URL", EquivalenceURL);

    ini.WriteString("Mail Configuration", "Mail server", MailServer);
    ini.WriteString("Mail Configuration", "Email", Email);
    ini.WriteString("Mail Configuration", "User_Name", User_Name);
    ini.WriteString("Mail Configuration", "SMTPPort", SMTPPort);

    ini.UpdateFile();
}
