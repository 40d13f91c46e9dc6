// The sitelark program run as a script or a cron job runs it: a process of its own, no display,
// HOME in a temporary folder, and a settings file of the test's beside a copy of the program.
#pragma once

#include "tempdir.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class SitelarkProgram
{
public:
    struct Outcome
    {
        int exitCode = -1;
        int signal = 0;        // the signal that ended it, 0 when it exited
        bool finished = false; // ended within the time given
        QByteArray out, err;
        // On a terminal: everything the terminal showed (prompts, echo, progress), and whether
        // it echoes what is typed once the program has ended.
        QByteArray terminal;
        bool echoAfter = false;
    };

    // What the test types on the terminal: once `prompt` has shown, `typed` is written.
    struct Exchange
    {
        QByteArray prompt;
        QByteArray typed;
    };

    // Copies the built program (`programPath`) into a folder of its own: a program keeps its
    // settings file beside itself, and the build folder's is nobody's to write.
    explicit SitelarkProgram(const QString &programPath);

    bool ok() const { return m_ok; }
    const QString &program() const { return m_program; }
    // sitelark.ini beside the copy.
    QString settingsPath() const;
    void writeSettings(const QByteArray &ini) const;
    const TempDir &home() const { return m_home; }
    // HOME and the XDG folders in the temporary home, no display, no Qt platform chosen.
    QProcessEnvironment environment() const;

    // Runs it with standard input from /dev/null and standard output and error to pipes.
    Outcome run(const QStringList &arguments, int timeoutMs = 120000) const;
    // The same with `variables` added to its environment.
    Outcome run(const QStringList &arguments, const QProcessEnvironment &variables,
                int timeoutMs = 120000) const;
    // The same with standard input (and, when `errorOnTerminal`, standard error) on a
    // pseudo-terminal that is the program's controlling terminal (its /dev/tty). Each exchange
    // waits for its prompt to show on the terminal before typing.
    Outcome runOnTerminal(const QStringList &arguments, const QList<Exchange> &exchanges,
                          bool errorOnTerminal = false, int timeoutMs = 60000) const;
    // Starts it and calls `during` with its process id once it runs; then waits for its end.
    Outcome runWhile(const QStringList &arguments, const std::function<void(qint64)> &during,
                     int timeoutMs = 60000) const;

private:
    TempDir m_folder;
    TempDir m_home;
    QString m_program;
    bool m_ok = false;
};
