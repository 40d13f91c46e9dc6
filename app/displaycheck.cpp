// Whether the window has a display to open on, told before Qt would abort the program.
#include "displaycheck.h"

#include "cli/commandline.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Kept at file level because a Qt message handler is a plain function and carries no state of its
// own. Set only while a guard lives.
QtMessageHandler previousHandler = nullptr;

QString withoutDisplayAdvice()
{
    return QStringLiteral("The command words need no display:\n") + CommandLine::usage();
}

void endOnFatal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Warnings and other messages that are not fatal go on to the handler the guard replaced, so
    // they are reported as before.
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, message);
        return;
    }
    const QString text = QStringLiteral("sitelark: the window cannot open: ") + message.trimmed() +
                         QLatin1Char('\n') + withoutDisplayAdvice();
    std::fputs(qPrintable(text), stderr);
    // _exit runs no destructors and flushes no streams, so the text has to be out before it.
    std::fflush(stderr);
    ::_exit(1);
}

// Only the option's presence counts: "-platform offscreen" matches on its first word,
// "-platform=offscreen" on its prefix, and "-platformtheme" on neither.
bool namesPlatform(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform") ||
            argument.startsWith(QLatin1String("-platform=")) ||
            argument.startsWith(QLatin1String("--platform=")))
            return true;
    }
    return false;
}

} // namespace

QString missingDisplay(const QProcessEnvironment &environment, const QStringList &arguments)
{
    // value() gives an empty string for an absent variable, so one that is set but empty counts as
    // missing too.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!environment.value(QString::fromLatin1(name)).isEmpty())
            return {};
    }
    if (namesPlatform(arguments))
        return {};
    return QStringLiteral("sitelark: no display to open the window on (neither DISPLAY nor "
                          "WAYLAND_DISPLAY is set).\n") +
           withoutDisplayAdvice();
}

DisplayFailureGuard::DisplayFailureGuard()
{
    previousHandler = qInstallMessageHandler(endOnFatal);
}

DisplayFailureGuard::~DisplayFailureGuard()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}
