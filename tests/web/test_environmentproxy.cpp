// The proxy from the environment, as curl 7.88 chooses it (each case below was checked against
// curl's own choice), and the settings' proxy winning over it.
#include "web/environmentproxy.h"

#include <gtest/gtest.h>

namespace {

using Kind = EnvironmentProxy::Decision::Kind;

QProcessEnvironment environment(const QList<QPair<QString, QString>> &variables)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : variables)
        env.insert(name, value);
    return env;
}

struct VariableCase
{
    const char *what;
    QList<QPair<QString, QString>> env;
    QString scheme;
    Kind kind;
    QString proxy; // host:port
    QString reason;
};

const VariableCase VariableCases[] = {
    {"nothing set", {}, "http", Kind::Direct, "", "no proxy is set"},
    {"http_proxy for http",
     {{"http_proxy", "http://p:3128"}},
     "http",
     Kind::Proxy,
     "p:3128",
     "from http_proxy"},
    {"HTTP_PROXY is never read",
     {{"HTTP_PROXY", "http://p:3128"}},
     "http",
     Kind::Direct,
     "",
     "no proxy is set"},
    {"http_proxy is not for https",
     {{"http_proxy", "p:1"}},
     "https",
     Kind::Direct,
     "",
     "no proxy is set"},
    {"https_proxy before HTTPS_PROXY",
     {{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:2"}},
     "https",
     Kind::Proxy,
     "a:1",
     "from https_proxy"},
    {"HTTPS_PROXY",
     {{"HTTPS_PROXY", "b:2"}, {"all_proxy", "c:3"}},
     "https",
     Kind::Proxy,
     "b:2",
     "from HTTPS_PROXY"},
    {"all_proxy before ALL_PROXY",
     {{"all_proxy", "c:3"}, {"ALL_PROXY", "d:4"}},
     "http",
     Kind::Proxy,
     "c:3",
     "from all_proxy"},
    {"ALL_PROXY", {{"ALL_PROXY", "d:4"}}, "https", Kind::Proxy, "d:4", "from ALL_PROXY"},
    {"an empty variable counts as unset",
     {{"http_proxy", ""}, {"all_proxy", "c:3"}},
     "http",
     Kind::Proxy,
     "c:3",
     "from all_proxy"},
    {"no port: 1080",
     {{"http_proxy", "proxy.lan"}},
     "http",
     Kind::Proxy,
     "proxy.lan:1080",
     "from http_proxy"},
    {"a path is ignored",
     {{"http_proxy", "HTTP://p:8080/x/"}},
     "http",
     Kind::Proxy,
     "p:8080",
     "from http_proxy"},
    {"an IPv6 proxy",
     {{"http_proxy", "http://[::1]:3128"}},
     "http",
     Kind::Proxy,
     "::1:3128",
     "from http_proxy"},
    {"no_proxy names the host",
     {{"http_proxy", "p:1"}, {"no_proxy", "example.org"}},
     "http",
     Kind::Direct,
     "",
     "no_proxy names it"},
    {"NO_PROXY when no_proxy is empty",
     {{"http_proxy", "p:1"}, {"no_proxy", ""}, {"NO_PROXY", ".org"}},
     "http",
     Kind::Direct,
     "",
     "NO_PROXY names it"},
    {"no_proxy before NO_PROXY",
     {{"http_proxy", "p:1"}, {"no_proxy", "other"}, {"NO_PROXY", "example.org"}},
     "http",
     Kind::Proxy,
     "p:1",
     "from http_proxy"},
    {"a socks proxy is refused",
     {{"all_proxy", "socks5://p:1080"}},
     "http",
     Kind::Refused,
     "",
     "socks5:// proxies are not supported, only http:// ones"},
    {"a TLS proxy is refused",
     {{"https_proxy", "https://p:443"}},
     "https",
     Kind::Refused,
     "",
     "https:// proxies are not supported, only http:// ones"},
    {"a bad port is refused",
     {{"http_proxy", "p:99999"}},
     "http",
     Kind::Refused,
     "",
     "its port is not a number from 1 to 65535"},
    {"no host is refused",
     {{"http_proxy", "http://:3128"}},
     "http",
     Kind::Refused,
     "",
     "it names no host"},
};

} // namespace

TEST(EnvironmentProxy, TakesTheVariablesInCurlsOrder)
{
    for (const VariableCase &c : VariableCases) {
        SCOPED_TRACE(c.what);
        const EnvironmentProxy::Decision decision =
            EnvironmentProxy::choose(environment(c.env), c.scheme, "www.example.org", {});
        EXPECT_EQ(decision.kind, c.kind);
        EXPECT_EQ(decision.kind == Kind::Proxy ? decision.host + ':' + decision.port : QString(),
                  c.proxy);
        EXPECT_EQ(decision.reason, c.reason);
    }
}

TEST(EnvironmentProxy, TheSettingsProxyWinsWhenInUse)
{
    const QProcessEnvironment env =
        environment({{"http_proxy", "envproxy:1"}, {"no_proxy", "www.example.org"}});
    EnvironmentProxy::SettingsProxy settings{true, "setproxy", "8080", false};
    EnvironmentProxy::Decision decision =
        EnvironmentProxy::choose(env, "http", "www.example.org", settings);
    EXPECT_EQ(decision.kind, Kind::Proxy);
    EXPECT_EQ(decision.host + ':' + decision.port, "setproxy:8080");
    EXPECT_EQ(decision.describe("www.example.org"),
              "Through the proxy setproxy:8080 (from the settings)");

    settings.hostOnNoProxyList = true;
    decision = EnvironmentProxy::choose(env, "http", "www.example.org", settings);
    EXPECT_EQ(decision.kind, Kind::Direct);
    EXPECT_EQ(decision.describe("www.example.org"),
              "Straight to www.example.org (the settings' no-proxy list names it)");

    settings.use = false; // the settings' list means nothing without their proxy
    decision = EnvironmentProxy::choose(environment({{"http_proxy", "envproxy:1"}}), "http",
                                        "www.example.org", settings);
    EXPECT_EQ(decision.host, "envproxy");
}

TEST(EnvironmentProxy, NoProxyMatchesAsCurlDoes)
{
    struct Case
    {
        QString noProxy, host;
        bool names;
    } cases[] = {
        {"*", "anything.example", true},
        {" * ", "anything.example", true},
        {"foo,*", "anything.example", false}, // "*" names all only alone
        {"example.org", "example.org", true},
        {"example.org", "www.example.org", true},
        {".example.org", "example.org", true},
        {".example.org", "www.example.org", true},
        {"example.org.", "www.example.org", true},
        {"example.org", "www.example.org.", true},
        {"EXAMPLE.org", "www.Example.ORG", true},
        {"ample.org", "example.org", false},
        {"www.example.org", "example.org", false},
        {"*.example.org", "www.example.org", false},
        {"example.org:8080", "www.example.org", false}, // a port never matches
        {"localhost", "localhost", true},
        {"localhost", "127.0.0.1", false},
        {"a,,  ,example.org", "example.org", true},
        {"localhost 127.0.0.1", "127.0.0.1", true}, // blanks separate too
        {"a;example.org", "example.org", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.0/8", "127.0.0.1", true},
        {"127.0.0.2/8", "127.0.0.1", true},
        {"10.0.0.0/8", "127.0.0.1", false},
        {"127.0.0.1/32", "127.0.0.1", true},
        {"127.0.0.1/0", "127.0.0.1", true}, // no bits: the whole address
        {"127.0.0.2/0", "127.0.0.1", false},
        {"127.0.0.1/33", "127.0.0.1", false},
        {"127.0.0.1.", "127.0.0.1", false},
        {".0.0.1", "127.0.0.1", false}, // no suffix match for addresses
        {"127.1", "127.0.0.1", false},
        {"192.168.1.0/23", "192.168.0.9", true},
        {"192.168.2.0/23", "192.168.0.9", false},
        {"::1", "::1", true},
        {"::1", "[::1]", true},
        {"[::1]", "::1", false},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"127.0.0.1", "::1", false},
        {"", "example.org", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EnvironmentProxy::noProxyNames(c.noProxy, c.host), c.names)
            << '"' << c.noProxy.toStdString() << "\" for " << c.host.toStdString();
}

TEST(EnvironmentProxy, SaysWhereTheProxyCameFromAndNeverShowsItsPassword)
{
    const EnvironmentProxy::Decision decision = EnvironmentProxy::choose(
        environment({{"https_proxy", "http://alice:s3cret-pw@proxy.lan:3128"}}), "https",
        "example.org", {});
    ASSERT_EQ(decision.kind, Kind::Proxy);
    EXPECT_EQ(decision.host + ':' + decision.port, "proxy.lan:3128");
    EXPECT_TRUE(decision.droppedUserInfo);
    const QString line = decision.describe("example.org");
    EXPECT_EQ(line, "Through the proxy proxy.lan:3128 (from https_proxy); the user name and "
                    "password in https_proxy are not used: no credentials are sent to a proxy");
    EXPECT_FALSE(line.contains("s3cret-pw"));
    EXPECT_FALSE(line.contains("alice"));

    const EnvironmentProxy::Decision refused = EnvironmentProxy::choose(
        environment({{"all_proxy", "socks5h://bob:hunter2@p:1080"}}), "http", "example.org", {});
    EXPECT_EQ(refused.describe("example.org"),
              "The proxy in all_proxy cannot be used: socks5h:// proxies are not supported, only "
              "http:// ones; nothing was sent");
    EXPECT_EQ(EnvironmentProxy::choose({}, "http", "example.org", {}).describe("example.org"),
              "Straight to example.org (no proxy is set)");
}
