// A test's keyring: the private GNOME Keyring that keyringsession.sh starts, and other sessions
// beside it (locked, without D-Bus, with a bus that never answers) for child processes.
#pragma once

#include "credentials/keyring.h"
#include "privatekeyring.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct KeyringOutcome
{
    bool answered = false; // false: no answer within the wait
    bool done = false;
    QByteArray password;
    Keyring::Failure failure = Keyring::Failure::NotFound;
    QString reason;
};

// Runs the event loop until the keyring answers that request (at most 20 s).
KeyringOutcome waitForKeyring(Keyring &keyring, quint64 request);

// What `secret-tool lookup server SERVICE user USER` prints: the password, or nothing.
QByteArray secretToolLookup(const QString &service, const QString &user);

// A program run in another process, its standard output and error together.
struct ChildRun
{
    int exitCode = -1;
    QByteArray output;
};

enum class KeyringSession
{
    Same,      // this test's session: the next start of the program
    Locked,    // a new session on the same keyring files, not unlocked
    NoBus,     // no D-Bus session bus at all
    SilentBus, // a bus address whose socket never answers
};

// Runs `program` with `arguments` in that session, `input` on its standard input.
ChildRun runInKeyringSession(KeyringSession session, const QString &program,
                             const QStringList &arguments, const QByteArray &input = {});
