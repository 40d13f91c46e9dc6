// Starting a program detached, without a shell.
#include "winexec.h"

#include <QProcess>
#include <QStringList>

// Splits the setting into a program and its arguments, then appends a non-empty name as one
// argument, so blanks in it need no quoting.
bool WinExec(const QString &programSetting, const QString &name)
{
    QStringList arguments = QProcess::splitCommand(programSetting);
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    if (!name.isEmpty())
        arguments << name;
    return QProcess::startDetached(program, arguments);
}
