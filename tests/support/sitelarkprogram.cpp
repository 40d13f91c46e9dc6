// The sitelark program as a process of its own, with pipes, or with a pseudo-terminal for tty.
#include "sitelarkprogram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs a copy of the program as a child process and gathers its end and its output into an
// Outcome. The constructor makes the copy in a temporary folder, where the settings file lies
// beside it, and environment() prepares what a run starts from. The run methods start the child
// with pipes, while runOnTerminal() adds a pseudo-terminal on which it answers prompts. A started
// child ends in outcomeOf(), which kills one that outlived its time, so that no run leaves it
// behind.
SitelarkProgram::Outcome outcomeOf(QProcess &process, bool finished)
{
    SitelarkProgram::Outcome outcome;
    outcome.finished = finished;
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    // After a crash exit, QProcess on Unix gives the signal number as the exit code: a child
    // killed above gets signal 9, and its exitCode stays -1.
    if (process.exitStatus() == QProcess::CrashExit)
        outcome.signal = process.exitCode();
    else
        outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

// Reads what the terminal shows, without waiting when there is nothing.
void drain(int master, QByteArray &shown, int waitMs)
{
    pollfd watched{master, POLLIN, 0};
    while (::poll(&watched, 1, waitMs) > 0 && (watched.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            return;
        shown.append(buffer, got);
        // Only the first chunk is worth waiting for; after it the loop takes what is already there
        // and returns.
        waitMs = 0;
    }
}

} // namespace

SitelarkProgram::SitelarkProgram(const QString &programPath)
    : m_program(m_folder.file(QStringLiteral("sitelark")))
{
    m_ok = QFile::copy(programPath, m_program) &&
           QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString SitelarkProgram::settingsPath() const
{
    return m_folder.file(QStringLiteral("sitelark.ini"));
}

void SitelarkProgram::writeSettings(const QByteArray &ini) const
{
    m_folder.write(QStringLiteral("sitelark.ini"), ini);
}

QProcessEnvironment SitelarkProgram::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these, a run does not depend on the desktop or the proxies of the machine, and the
    // XDG configuration, data and state folders fall back to those under HOME.
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
          "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "http_proxy", "https_proxy", "all_proxy", "no_proxy",
          "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), m_home.path());
    return environment;
}

SitelarkProgram::Outcome SitelarkProgram::run(const QStringList &arguments, int timeoutMs) const
{
    return run(arguments, QProcessEnvironment(), timeoutMs);
}

SitelarkProgram::Outcome SitelarkProgram::run(const QStringList &arguments,
                                              const QProcessEnvironment &variables,
                                              int timeoutMs) const
{
    QProcessEnvironment withVariables = environment();
    // A variable given here replaces one of the same name, HOME included.
    withVariables.insert(variables);
    QProcess process;
    process.setProcessEnvironment(withVariables);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(m_program, arguments);
    return outcomeOf(process, process.waitForFinished(timeoutMs));
}

SitelarkProgram::Outcome SitelarkProgram::runWhile(const QStringList &arguments,
                                                   const std::function<void(qint64)> &during,
                                                   int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(m_program, arguments);
    // `during` is not called when the start failed, and the time limit counts only after it
    // returns.
    if (process.waitForStarted())
        during(process.processId());
    return outcomeOf(process, process.waitForFinished(timeoutMs));
}

SitelarkProgram::Outcome SitelarkProgram::runOnTerminal(const QStringList &arguments,
                                                        const QList<Exchange> &exchanges,
                                                        bool errorOnTerminal, int timeoutMs) const
{
    int master = -1, slave = -1;
    // Without a terminal nothing is started: the Outcome has finished false and exitCode -1.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    QProcess process;
    process.setProcessEnvironment(environment());
    // In the child: a session of its own whose controlling terminal is the pseudo-terminal.
    process.setChildProcessModifier([slave, errorOnTerminal] {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        if (errorOnTerminal)
            ::dup2(slave, STDERR_FILENO);
    });
    process.start(m_program, arguments);
    ::close(slave);
    QByteArray shown;
    qsizetype from = 0; // where the next prompt is looked for
    qsizetype next = 0;
    const QDeadlineTimer deadline(timeoutMs);
    bool finished = false;
    while (!finished && !deadline.hasExpired()) {
        drain(master, shown, 20);
        if (next < exchanges.size()) {
            // The search starts behind the last matched prompt, so that a prompt shown once is not
            // answered twice: with "Name: " found at 0, the next search starts at 6.
            const qsizetype at = shown.indexOf(exchanges[next].prompt, from);
            if (at >= 0) {
                from = at + exchanges[next].prompt.size();
                const QByteArray &typed = exchanges[next++].typed;
                [[maybe_unused]] const ssize_t written =
                    ::write(master, typed.constData(), size_t(typed.size()));
            }
        }
        // waitForFinished() also returns false for a process that has already ended or never
        // started; without the check of the state, the loop would then run on to the deadline.
        finished = process.waitForFinished(5) || process.state() == QProcess::NotRunning;
    }
    // Takes what the program wrote between the last pass and its end.
    drain(master, shown, 50);
    termios after{};
    // Read before the master closes, and before outcomeOf() can kill a program that ran out of
    // time.
    const bool echo = ::tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO);
    ::close(master);
    Outcome outcome = outcomeOf(process, finished);
    outcome.terminal = shown;
    outcome.echoAfter = echo;
    return outcome;
}
