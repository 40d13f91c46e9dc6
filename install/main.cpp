// The installer's entry: the application title, the setup window and the message loop.
#include "formsetup.h"

#include "platform/desktop/application.h"
#include "platform/desktop/runtimedir.h"

#include <csignal>

int main(int argc, char **argv)
{
    prepareRuntimeDir(); // a plain X session announces none, and Qt would warn at every start
    // A file-size limit then fails the write, reported as a full disk, instead of ending us.
    std::signal(SIGXFSZ, SIG_IGN);
    Application app(argc, argv);
    Application::setTitle(QStringLiteral("SiteLark Setup"));
    TFormSetup window;
    window.show();
    // 2 when a file could not be opened or created, which ends the program at once; otherwise,
    // when the window is closed, 2 after a run that failed and 0 after one that did not.
    const int code = app.exec();
    return code != 0 ? code : window.exitCode();
}
