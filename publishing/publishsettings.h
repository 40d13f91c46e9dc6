// PublishSettings: what a publishing run takes from the settings store and from what was typed.
#pragma once

#include "publish/excluderules.h"
#include "publish/remoterequest.h"
#include "publish/site.h"

#include <QByteArray>
#include <QString>

#include <optional>

class SettingsStore;

// The window and the command line build a run the same way from the one settings file.
namespace PublishSettings {

// Where the run's requests go: the proxy, its no-proxy list and the extra CA file.
ConnectionSettings connection(const SettingsStore &settings);

// The settings' exclude list as rules; nullopt with `problem` said when it cannot be trusted.
std::optional<ExcludeRules> excludeRules(const SettingsStore &settings, QString *problem);

// The site of `folder` published under the typed URL prefix, the prefix percent-encoded as a
// typed URL is (blanks and letters beyond ASCII).
Site site(const QString &folder, const QString &typedPrefix);

// Why the typed prefix cannot be published to, worded as the window's checks word a URL; empty
// when it can. A prefix is sent whole (no 255-byte limit), and it may not hold a query or a
// fragment, which would put every page's name after them.
QString prefixRefusal(const QString &typedPrefix);

} // namespace PublishSettings
