// The test programs kept off the user's session bus and proxies.
#include "privatekeyring.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

bool inPrivateKeyringSession()
{
    const QByteArray home = qgetenv("SITELARK_KEYRING_HOME");
    return !home.isEmpty() && home == qgetenv("HOME") && qgetenv("XDG_DATA_HOME").startsWith(home);
}

void isolateFromTheUsersSession()
{
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        qunsetenv(name);
    if (inPrivateKeyringSession())
        return;
    // A socket path nobody listens on: connecting fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(QDir::tempPath()) +
                                            "/sitelark-test-no-bus-" +
                                            QByteArray::number(QCoreApplication::applicationPid()));
}
