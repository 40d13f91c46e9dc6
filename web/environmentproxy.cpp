// The proxy variables in curl's order and the no_proxy match of curl 7.88.
#include "web/environmentproxy.h"

#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <optional>

namespace {

// The name and value of the proxy variable that applies: <scheme>_proxy, then its upper-case
// form (never HTTP_PROXY: a CGI program gets the request's "Proxy:" header under that name),
// then all_proxy and ALL_PROXY.
std::pair<QString, QString> proxyVariable(const QProcessEnvironment &environment,
                                          const QString &scheme)
{
    // The name that supplied the value is returned with it, because the caller's reason and log
    // line tell the user which variable took effect. For "https" the order is https_proxy,
    // HTTPS_PROXY, all_proxy, ALL_PROXY.
    const QString lower = scheme.toLower() + QStringLiteral("_proxy");
    QStringList names{lower};
    if (lower != QLatin1String("http_proxy"))
        names.push_back(lower.toUpper());
    names << QStringLiteral("all_proxy") << QStringLiteral("ALL_PROXY");
    // A variable set to the empty text counts as unset, as curl has it.
    for (const QString &name : names)
        if (const QString value = environment.value(name); !value.isEmpty())
            return {name, value};
    return {};
}

// The lower-case form wins, and an empty no_proxy falls through to NO_PROXY. With neither set,
// both texts of the pair are empty.
std::pair<QString, QString> noProxyVariable(const QProcessEnvironment &environment)
{
    for (const char *name : {"no_proxy", "NO_PROXY"})
        if (const QString value = environment.value(QLatin1String(name)); !value.isEmpty())
            return {QLatin1String(name), value};
    return {};
}

// An IP address as its bytes (4 or 16 of them), as inet_pton reads it; nullopt for a name.
struct IpAddress
{
    // In network order, so a prefix length counts from the first byte; an IPv4 address fills the
    // first 4 and the rest stay zero.
    std::array<unsigned char, 16> bytes{};
    int width = 0; // in bits: 32 or 128
};

// Brackets and a "/bits" suffix make inet_pton refuse the text, so callers strip them first.
std::optional<IpAddress> ipAddress(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    IpAddress address;
    if (::inet_pton(AF_INET, latin.constData(), address.bytes.data()) == 1)
        address.width = 32;
    else if (::inet_pton(AF_INET6, latin.constData(), address.bytes.data()) == 1)
        address.width = 128;
    else
        return std::nullopt;
    return address;
}

// An entry "address" or "address/bits" against an IP host; bits of 0 or none compare the
// whole address, more than the address has never match.
bool addressMatches(const IpAddress &host, const QString &entry)
{
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    const std::optional<IpAddress> network = ipAddress(slash < 0 ? entry : entry.left(slash));
    // A name in the list ends here too: an IP host is compared with addresses only, and IPv4 never
    // with IPv6.
    if (!network || network->width != host.width)
        return false;
    int bits = slash < 0 ? 0 : entry.mid(slash + 1).toInt();
    if (bits == 0)
        bits = host.width;
    // Also keeps the byte counts below within the address.
    if (bits < 0 || bits > host.width)
        return false;
    const int whole = bits / 8, rest = bits % 8;
    if (std::memcmp(host.bytes.data(), network->bytes.data(), std::size_t(whole)) != 0)
        return false;
    const unsigned mask = (0xFF00u >> rest) & 0xFFu;
    // The test of rest comes first because a /128 makes whole 16, one past the end of the array.
    return rest == 0 || (host.bytes[whole] & mask) == (network->bytes[whole] & mask);
}

// Expects a host already without brackets and final dot, as noProxyNames passes it.
bool nameMatches(QStringView host, QStringView entry)
{
    if (entry.endsWith(QLatin1Char('.')))
        entry.chop(1);
    if (entry.startsWith(QLatin1Char('.')))
        entry = entry.mid(1);
    // An entry of "." is empty by now, and every host ends with the empty text.
    if (entry.isEmpty() || entry.size() > host.size())
        return false;
    if (!host.endsWith(entry, Qt::CaseInsensitive))
        return false;
    return entry.size() == host.size() || host[host.size() - entry.size() - 1] == QLatin1Char('.');
}

struct ProxyAddress
{
    QString host, port;
    bool userInfo = false;
    QString problem; // why it cannot be used; empty when it can
};

// "[scheme://][user[:password]@]host[:port][/...]"; a proxy without a port is on 1080, as curl
// has it. Only plain HTTP proxies can be spoken to.
ProxyAddress parseProxy(QString text)
{
    ProxyAddress proxy;
    if (const qsizetype scheme = text.indexOf(QLatin1String("://")); scheme >= 0) {
        if (text.left(scheme).compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
            // Quotes the scheme alone, as the rest of the value may hold a password.
            proxy.problem = text.left(scheme).toLower() +
                            QStringLiteral(":// proxies are not supported, only http:// ones");
            return proxy;
        }
        text = text.mid(scheme + 3);
    }
    // With no '/' the index is -1, and left(-1) keeps the whole text.
    text = text.left(text.indexOf(QLatin1Char('/')));
    // The last '@' is the separator, so a password may itself hold one. Cutting here also removes
    // the colon between user and password before the port is looked for.
    if (const qsizetype at = text.lastIndexOf(QLatin1Char('@')); at >= 0) {
        proxy.userInfo = true;
        text = text.mid(at + 1);
    }
    qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // An IPv6 address has colons of its own, so only one right after the ']' starts a port:
    // "[fd00::1]:3128" gives host fd00::1 and port 3128, "[fd00::1]" gives port 1080.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        proxy.host = text.mid(1, close - 1);
        colon = close >= 0 && text.mid(close + 1).startsWith(QLatin1Char(':')) ? close + 1 : -1;
    } else {
        proxy.host = text.left(colon);
    }
    proxy.port = colon < 0 ? QStringLiteral("1080") : text.mid(colon + 1);
    bool number = false;
    const int port = proxy.port.toInt(&number);
    // A colon with nothing after it leaves an empty port, which is refused, not replaced by 1080.
    if (proxy.host.isEmpty())
        proxy.problem = QStringLiteral("it names no host");
    else if (!number || port < 1 || port > 65535)
        proxy.problem = QStringLiteral("its port is not a number from 1 to 65535");
    return proxy;
}

} // namespace

bool EnvironmentProxy::noProxyNames(const QString &noProxy, const QString &host)
{
    // Only a value that is "*" as a whole counts; within a longer list it is compared like any
    // other entry.
    if (noProxy.trimmed() == QLatin1String("*"))
        return true;
    QStringView name(host);
    // A URL writes an IPv6 host in brackets, which inet_pton would refuse.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    const std::optional<IpAddress> address = ipAddress(name.toString());
    if (!address && name.endsWith(QLatin1Char('.')))
        name.chop(1);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &entry : noProxy.split(separators, Qt::SkipEmptyParts)) {
        if (address ? addressMatches(*address, entry) : nameMatches(name, entry))
            return true;
    }
    return false;
}

// The first source with an answer decides: the settings, then no_proxy, then the proxy variable.
// With the settings' proxy in use the environment is not read at all.
EnvironmentProxy::Decision EnvironmentProxy::choose(const QProcessEnvironment &environment,
                                                    const QString &scheme, const QString &host,
                                                    const SettingsProxy &settings)
{
    Decision decision;
    if (settings.use) {
        if (settings.hostOnNoProxyList) {
            decision.reason = QStringLiteral("the settings' no-proxy list names it");
            return decision;
        }
        decision.kind = Decision::Kind::Proxy;
        decision.host = settings.host;
        decision.port = settings.port;
        decision.reason = QStringLiteral("from the settings");
        return decision;
    }
    // Comes before the proxy variable is parsed, so a host on the list is reached directly even
    // when that variable could not be used.
    const auto [noProxyName, noProxy] = noProxyVariable(environment);
    if (!noProxy.isEmpty() && noProxyNames(noProxy, host)) {
        decision.reason = noProxyName + QStringLiteral(" names it");
        return decision;
    }
    const auto [name, value] = proxyVariable(environment, scheme);
    if (value.isEmpty()) {
        decision.reason = QStringLiteral("no proxy is set");
        // Tells this direct route from those a no-proxy list chose.
        decision.nothingSet = true;
        return decision;
    }
    const ProxyAddress proxy = parseProxy(value.trimmed());
    // Set before the problem is looked at, since the log line of a refusal names the variable.
    decision.variable = name;
    decision.droppedUserInfo = proxy.userInfo;
    if (!proxy.problem.isEmpty()) {
        // Not Direct: going straight to the server would bypass a proxy the user asked for. Host
        // and port stay empty.
        decision.kind = Decision::Kind::Refused;
        decision.reason = proxy.problem;
        return decision;
    }
    decision.kind = Decision::Kind::Proxy;
    decision.host = proxy.host;
    decision.port = proxy.port;
    decision.reason = QStringLiteral("from ") + name;
    return decision;
}

QString EnvironmentProxy::Decision::describe(const QString &targetHost) const
{
    switch (kind) {
    case Kind::Direct:
        return QStringLiteral("Straight to %1 (%2)").arg(targetHost, reason);
    case Kind::Refused:
        return QStringLiteral("The proxy in %1 cannot be used: %2; nothing was sent")
            .arg(variable, reason);
    case Kind::Proxy:
        break;
    }
    // Puts back the brackets parseProxy took off, so an IPv6 address stays distinct from the port
    // after it.
    const QString address =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    // The three values go in with one arg() call, so a "%1" inside one of them is not replaced in
    // turn.
    QString line = QStringLiteral("Through the proxy %1:%2 (%3)").arg(address, port, reason);
    if (droppedUserInfo)
        line += QStringLiteral("; the user name and password in %1 are not used: no credentials "
                               "are sent to a proxy")
                    .arg(variable);
    return line;
}
