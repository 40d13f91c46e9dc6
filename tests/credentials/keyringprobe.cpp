// A program of the keyring tests: one keyring request in a process of its own, as the next start
// of the program makes it, in whatever session the test starts it in. It prints one line
// "result: ..." and never a password: a read compares what it found with the password given on
// standard input.
//   keyringprobe read|store|remove SCHEME HOST PORT REALM USER [TIME-OUT-MS]
#include "credentials/keyringstore.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

void print(const QString &line)
{
    std::printf("result: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7) {
        print(QStringLiteral("usage"));
        return 2;
    }
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    const QByteArray password = input.readAll();
    const CredentialKey key{args[2], args[3], quint16(args[4].toUInt()), args[5]};
    KeyringStore store;
    if (args.size() > 7)
        store.setTimeout(args[7].toInt());
    QObject::connect(&store, &Keyring::done, [&](quint64, const QByteArray &found) {
        if (args[1] != QLatin1String("read"))
            print(QStringLiteral("done"));
        else
            print(found == password ? QStringLiteral("found: same")
                                    : QStringLiteral("found: other"));
        app.quit();
    });
    QObject::connect(
        &store, &Keyring::failed, [&](quint64, Keyring::Failure failure, const QString &reason) {
            print((failure == Keyring::Failure::NotFound ? QStringLiteral("not found: ")
                                                         : QStringLiteral("no keyring: ")) +
                  reason);
            app.quit();
        });
    if (args[1] == QLatin1String("read"))
        store.readPassword(key, args[6]);
    else if (args[1] == QLatin1String("store"))
        store.storePassword(key, args[6], password);
    else
        store.removePassword(key, args[6]);
    return app.exec();
}
