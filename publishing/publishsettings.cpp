// PublishSettings: the settings store and the typed names turned into a run's pieces.
#include "publishsettings.h"

#include "settings/settingsstore.h"
#include "transfer/transfernames.h"
#include "transfer/urlcheck.h"

#include <QFile>

#include <algorithm>

namespace PublishSettings {

ConnectionSettings connection(const SettingsStore &settings)
{
    ConnectionSettings connection;
    connection.useProxy = settings.UseProxy;
    connection.proxyHost = settings.ProxyHost.toByteArray();
    connection.proxyPort = settings.ProxyPort.toByteArray();
    connection.noProxyFor = settings.NoProxyFor.toByteArray();
    connection.caFile = settings.caFilePath();
    return connection;
}

std::optional<ExcludeRules> excludeRules(const SettingsStore &settings, QString *problem)
{
    // The flag goes along with the text so that a setting that is absent can be told from one that
    // is there but empty.
    return ExcludeRules::fromSetting(settings.publishExclude, settings.hasPublishExclude, problem);
}

Site site(const QString &folder, const QString &typedPrefix)
{
    // prefixRefusal() passes the prefix through the same urlToSend(), so what it judges is what is
    // used here. Call it first: this function reports no problem itself.
    return Site::of(folder, TransferNames::urlToSend(typedPrefix));
}

QString prefixRefusal(const QString &typedPrefix)
{
    const QString normalized = UrlCheck::normalized(typedPrefix);
    // Looked for in the text before it is encoded for sending. A tab (0x09), a line feed (0x0a)
    // and DEL (0x7f) are refused, while a blank (0x20) passes this test.
    if (std::any_of(normalized.begin(), normalized.end(),
                    [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        return QStringLiteral(
            "The URL holds a line break or another control character: nothing was sent");
    const QString sent = QString::fromUtf8(TransferNames::urlToSend(typedPrefix));
    if (const QString problem = UrlCheck::problem(sent); !problem.isEmpty())
        return QStringLiteral("Bad URL: ") + problem;
    // The fragment is dropped as a typed URL's is; a query would come before every page's name.
    if (sent.contains(QLatin1Char('?')))
        return QStringLiteral("Bad URL: a site's URL cannot hold a query (\"?\"): the pages' "
                              "names would follow it");
    return {};
}

} // namespace PublishSettings
