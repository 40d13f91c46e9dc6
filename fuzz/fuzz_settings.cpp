// Fuzz target: the settings file loader. Whatever the file holds, load, save, load changes
// nothing.
#include "settings/settingsstore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// A folder of our own, in memory where the machine has /dev/shm: saves sync, and a sync there
// costs nothing.
QString settingsPath()
{
    // Removed with everything in it when the target ends.
    static const QTemporaryDir folder((QDir(QStringLiteral("/dev/shm")).exists()
                                           ? QStringLiteral("/dev/shm")
                                           : QDir::tempPath()) +
                                      QStringLiteral("/sitelark-fuzz-XXXXXX"));
    if (!folder.isValid())
        std::abort();
    return folder.filePath(QStringLiteral("sitelark.ini"));
}

bool same(const SettingsStore &a, const SettingsStore &b)
{
    return a.URL == b.URL && a.Local == b.Local && a.Log == b.Log && a.User == b.User &&
           a.remember == b.remember && a.Passwd == b.Passwd && a.Editor == b.Editor &&
           a.Browser == b.Browser && a.Hostlist == b.Hostlist && a.Number == b.Number &&
           a.UseProxy == b.UseProxy && a.ProxyHost == b.ProxyHost && a.NoProxyFor == b.NoProxyFor &&
           a.ProxyPort == b.ProxyPort && a.UseEquivalence == b.UseEquivalence &&
           a.Absolute == b.Absolute && a.EquivalenceURL == b.EquivalenceURL &&
           a.MailServer == b.MailServer && a.Email == b.Email && a.User_Name == b.User_Name &&
           a.SMTPPort == b.SMTPPort;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = settingsPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    SettingsStore first(path);
    first.LoadSettings();
    first.SaveSettings();

    SettingsStore second(path);
    second.LoadSettings();
    if (!same(first, second))
        std::abort();
    return 0;
}
