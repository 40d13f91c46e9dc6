// The program's entry: with a command word, that command without a window; otherwise the
// application title, the main window and the message loop, or, started with a help file (the
// menu's help item), that help alone in the help window.
#include "displaycheck.h"
#include "sitelarkdlg.h"

#include "cli/commandline.h"
#include "cli/commandprogram.h"

#include "platform/desktop/application.h"
#include "platform/desktop/helpengine.h"
#include "platform/desktop/runtimedir.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

QList<QByteArray> argumentsOf(int argc, char **argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return arguments;
}

int showHelpFile(Application &app, const QString &helpFile)
{
    if (!QFileInfo(helpFile).isFile()) {
        QMessageBox::critical(nullptr, Application::title(),
                              helpFile + QStringLiteral(" cannot be opened."));
        return 1;
    }
    HelpEngine::instance().setHelpFile(helpFile);
    HelpEngine::instance().showTopic(QStringLiteral("INDEX"));
    return app.exec();
}

// Said on standard error when the window has nowhere to open.
bool saidNoDisplay(int argc, char **argv)
{
    QStringList arguments;
    for (const QByteArray &argument : argumentsOf(argc, argv))
        arguments << QString::fromLocal8Bit(argument);
    const QString problem = missingDisplay(QProcessEnvironment::systemEnvironment(), arguments);
    if (!problem.isEmpty())
        std::fputs(qPrintable(problem), stderr);
    return !problem.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    // A file-size limit then fails the write, which the transfer reports and survives, instead of
    // killing the program with the local file's temporary half written.
    std::signal(SIGXFSZ, SIG_IGN);
    // Decided before any application object: a command needs no display and loads no widget.
    const Command command = CommandLine::parse(argumentsOf(argc, argv));
    if (command.kind != Command::Kind::Window && command.kind != Command::Kind::HelpFile)
        return CommandProgram::run(command, argc, argv);

    if (saidNoDisplay(argc, argv))
        return 1;
    prepareRuntimeDir(); // a plain X session announces none, and Qt would warn at every start
    std::unique_ptr<DisplayFailureGuard> displayGuard = std::make_unique<DisplayFailureGuard>();
    Application app(argc, argv);
    displayGuard.reset();
    Application::setTitle(QStringLiteral("Sitelark"));
    // Qt has taken its own options: what is left must still be nothing, or a help file.
    QList<QByteArray> left;
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        left << argument.toLocal8Bit();
    const Command rest = CommandLine::parse(left);
    if (rest.kind == Command::Kind::HelpFile)
        return showHelpFile(app, QCoreApplication::arguments().at(1));
    if (!left.isEmpty()) {
        const QString problem =
            rest.kind == Command::Kind::Usage ? rest.problem
            : rest.kind == Command::Kind::Window
                ? QStringLiteral("unknown option \"") + QString::fromLocal8Bit(left[0]) +
                      QLatin1Char('"')
                : QStringLiteral("a command word comes first, before the window's options");
        std::fputs(qPrintable(QStringLiteral("sitelark: ") + problem + QLatin1Char('\n') +
                              CommandLine::usage()),
                   stderr);
        return 2;
    }
    TSitelarkDlg window;
    window.show();
    app.exec();
    return 0;
}
