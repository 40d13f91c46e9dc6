// Keyring sessions for the tests: the private one keyringsession.sh made, and children in others.
#include "keyringsession.h"

#include "tempdir.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

KeyringOutcome waitForKeyring(Keyring &keyring, quint64 request)
{
    KeyringOutcome outcome;
    QEventLoop loop;
    // The request was made before this call, so the answer must come from the event loop: a signal
    // sent earlier would be missed. Answers to other requests are passed over by their number.
    const QMetaObject::Connection done =
        QObject::connect(&keyring, &Keyring::done, [&](quint64 r, const QByteArray &password) {
            if (r != request)
                return;
            outcome = {true, true, password, {}, {}};
            loop.quit();
        });
    const QMetaObject::Connection failed = QObject::connect(
        &keyring, &Keyring::failed, [&](quint64 r, Keyring::Failure failure, const QString &why) {
            if (r != request)
                return;
            outcome = {true, false, {}, failure, why};
            loop.quit();
        });
    // After 20 s without an answer the loop ends and the outcome keeps its default values. With
    // the loop as context, the timer cannot fire once this function has returned.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    // Both handlers write to local variables by reference, so they must be gone before the return;
    // the keyring lives on and may signal again.
    QObject::disconnect(done);
    QObject::disconnect(failed);
    return outcome;
}

QByteArray secretToolLookup(const QString &service, const QString &user)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"),
                                               service, QStringLiteral("user"), user});
    // A missing password and a tool that does not start both end in an empty array.
    tool.waitForFinished(20000);
    return tool.readAllStandardOutput();
}

namespace {

ChildRun run(const QString &program, const QStringList &arguments, const QByteArray &input,
             const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    child.write(input);
    // Gives the child an end of file, without which one that reads all its input would wait
    // forever.
    child.closeWriteChannel();
    ChildRun result;
    // False after 60 s and also when the program never started; the exit code then keeps its
    // default, and any output so far is still collected.
    if (child.waitForFinished(60000))
        result.exitCode = child.exitCode();
    else
        child.kill();
    result.output = child.readAll();
    return result;
}

// A socket that takes connections into its backlog and never reads them: a bus that hangs.
class SilentSocket
{
public:
    explicit SilentSocket(const QString &path)
    {
        // Close-on-exec keeps the child under test from inheriting the listening socket.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // At most one byte less than the field is copied; the address was zeroed, so the path
        // stays terminated.
        std::memcpy(address.sun_path, name.constData(),
                    std::min(sizeof address.sun_path - 1, std::size_t(name.size())));
        // Nothing calls accept(): the kernel completes the connection through the backlog, and the
        // client then waits for a reply.
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0) {
            ::close(m_fd);
            // Makes ok() false and keeps the destructor from closing the descriptor twice.
            m_fd = -1;
        }
    }
    ~SilentSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace

ChildRun runInKeyringSession(KeyringSession session, const QString &program,
                             const QStringList &arguments, const QByteArray &input)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Declared outside the switch because its paths have to exist for as long as the child runs.
    TempDir dir;
    switch (session) {
    case KeyringSession::Same:
        return run(program, arguments, input, environment);
    case KeyringSession::NoBus:
        // No socket is ever made at this path, so connecting fails at once, unlike with the silent
        // bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + dir.file(QStringLiteral("no-bus")));
        return run(program, arguments, input, environment);
    case KeyringSession::SilentBus: {
        // It has to listen until run() returns, so it lives in this block.
        const SilentSocket bus(dir.file(QStringLiteral("silent-bus")));
        if (!bus.ok())
            return {};
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + dir.file(QStringLiteral("silent-bus")));
        return run(program, arguments, input, environment);
    }
    case KeyringSession::Locked:
        break;
    }
    // The same keyring files, read by a daemon of a new session that nobody unlocks.
    const QString runtime = dir.mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A runtime directory of its own keeps the new daemon's sockets apart from those of the
    // session already running.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // dbus-run-session starts a new bus and gives its address to the child.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // After the script, "locked" becomes $0 and the program $1, so "$@" is the program with its
    // arguments. exec puts it in the shell's place, which lets its exit code through, and the
    // daemon's output is discarded to keep it out of the result.
    return run(QStringLiteral("dbus-run-session"),
               QStringList{QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("gnome-keyring-daemon --start --components=secrets "
                                          ">/dev/null 2>&1; exec \"$@\""),
                           QStringLiteral("locked"), program} +
                   arguments,
               input, environment);
}
