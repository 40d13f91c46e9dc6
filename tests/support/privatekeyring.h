// Whether a test program runs beside a keyring of its own, and how the others are kept off the
// user's desktop session: no D-Bus session bus to reach its keyring, no proxy of its own.
#pragma once

// Only true inside keyringsession.sh: HOME is its temporary folder. A test checks it before
// touching a keyring, so that the user's keyring is never written.
bool inPrivateKeyringSession();

// Outside a private keyring session, the session bus is one that does not exist (a keyring
// then answers "no keyring" at once, as on a machine without D-Bus), so neither the test
// program nor the programs it starts reach the user's keyring; and the proxy variables go, as a
// test's requests are for 127.0.0.1 alone. Called by every test program's main().
void isolateFromTheUsersSession();
