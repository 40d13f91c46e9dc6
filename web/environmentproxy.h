// The proxy a transfer takes when the settings name none: the environment's http_proxy,
// https_proxy, all_proxy and no_proxy, read as curl reads them.
#pragma once

#include <QProcessEnvironment>
#include <QString>

class EnvironmentProxy
{
public:
    // What the settings say; their proxy wins whenever it is in use.
    struct SettingsProxy
    {
        bool use = false;
        QString host, port; // as typed
        // Whether the settings' no-proxy list names the URL's host (its own matcher decides).
        bool hostOnNoProxyList = false;
    };

    struct Decision
    {
        enum class Kind
        {
            Direct,
            Proxy,
            Refused, // a proxy variable this program cannot use: nothing is to be sent
        };
        Kind kind = Kind::Direct;
        QString host, port; // the proxy, when Kind::Proxy; the port as a text, like the settings'
        QString variable;   // the variable it came from, or empty for the settings and none
        QString reason;     // why: "from https_proxy", "no_proxy names it", "no proxy is set"...
        bool droppedUserInfo = false; // the variable held a user name (and password), not used
        bool nothingSet = false; // Direct because neither the settings nor a variable name a proxy

        // One line for the log, never with a password: "Through the proxy 10.0.0.1:3128 (from
        // https_proxy)", "Straight to example.org (no_proxy names it)", or why it was refused.
        QString describe(const QString &targetHost) const;
    };

    // The proxy for a URL of that scheme ("http" or "https") and host, given the environment.
    static Decision choose(const QProcessEnvironment &environment, const QString &scheme,
                           const QString &host, const SettingsProxy &settings);

    // Whether a no_proxy value names the host, as curl matches it: "*" alone names every host;
    // otherwise entries separated by commas or blanks, a host name matching itself and every
    // name below it ("example.org" and ".example.org" both name www.example.org, not
    // myexample.org), without regard to case or a final dot; an IP address matching an entry
    // that is the same address or a network holding it ("10.0.0.0/8", "fd00::/8"). An entry with
    // a port never matches.
    static bool noProxyNames(const QString &noProxy, const QString &host);
};
