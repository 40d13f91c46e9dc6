// Starting a program detached, without a shell.
#include "winexec.h"

#include <QProcess>
#include <QStringList>

bool WinExec(const QString &programSetting, const QString &name)
{
    QStringList arguments = QProcess::splitCommand(programSetting);
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    // A name that starts with '-' would be read as an option: "./-x" names the same file.
    if (!name.isEmpty())
        arguments << (name.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + name : name);
    return QProcess::startDetached(program, arguments);
}
