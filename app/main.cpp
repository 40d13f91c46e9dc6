// The program's entry: the application title, the main window and the message loop; or, started
// with a help file (the menu's help item), that help alone in the help window.
#include "sitelarkdlg.h"

#include "platform/application.h"
#include "platform/helpengine.h"
#include "platform/runtimedir.h"

#include <QFileInfo>
#include <QMessageBox>

#include <csignal>

int main(int argc, char **argv)
{
    prepareRuntimeDir(); // a plain X session announces none, and Qt would warn at every start
    // A file-size limit then fails the write, which the transfer reports and survives, instead of
    // killing the program with the local file's temporary half written.
    std::signal(SIGXFSZ, SIG_IGN);
    Application app(argc, argv);
    Application::setTitle(QStringLiteral("Sitelark"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2 &&
        arguments[1].endsWith(QLatin1String(".hlp"), Qt::CaseInsensitive)) {
        const QString helpFile = arguments[1];
        if (!QFileInfo(helpFile).isFile()) {
            QMessageBox::critical(nullptr, Application::title(),
                                  helpFile + QStringLiteral(" cannot be opened."));
            return 1;
        }
        HelpEngine::instance().setHelpFile(helpFile);
        HelpEngine::instance().showTopic(QStringLiteral("INDEX"));
        return app.exec();
    }
    TSitelarkDlg window;
    window.show();
    app.exec();
    return 0;
}
