// Fuzz target: the settings file loader. Whatever the file holds, load, save, load changes
// nothing.
#include "fuzzsupport.h"

#include "settings/settingsstore.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

// Compares field by field, so the round trip covers just the settings named here: a field added to
// SettingsStore goes unchecked until it joins this list.
bool same(const SettingsStore &a, const SettingsStore &b)
{
    return a.URL == b.URL && a.Local == b.Local && a.Log == b.Log && a.User == b.User &&
           a.remember == b.remember && a.Passwd == b.Passwd && a.Editor == b.Editor &&
           a.Browser == b.Browser && a.Hostlist == b.Hostlist && a.Number == b.Number &&
           a.UseProxy == b.UseProxy && a.ProxyHost == b.ProxyHost && a.NoProxyFor == b.NoProxyFor &&
           a.ProxyPort == b.ProxyPort && a.UseEquivalence == b.UseEquivalence &&
           a.Absolute == b.Absolute && a.EquivalenceURL == b.EquivalenceURL &&
           a.MailServer == b.MailServer && a.Email == b.Email && a.User_Name == b.User_Name &&
           a.SMTPPort == b.SMTPPort && a.Server == b.Server && a.CAFile == b.CAFile &&
           a.WindowWidth == b.WindowWidth && a.WindowLogHeight == b.WindowLogHeight;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = scratchFile(QStringLiteral("sitelark.ini"));
    // fromRawData wraps the fuzzer's buffer without copying it, which holds because the buffer
    // outlives this call.
    writeOrAbort(path,
                 QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    SettingsStore first(path);
    // The first load may turn arbitrary bytes into whatever values it accepts; those values, not
    // the bytes, are what the save has to preserve.
    first.LoadSettings();
    first.SaveSettings();

    // A fresh store on the same path, so its values come from what the first one saved.
    SettingsStore second(path);
    second.LoadSettings();
    if (!same(first, second))
        std::abort();
    return 0;
}
