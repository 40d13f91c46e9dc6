// The program's entry: the application title, the main window and the message loop.
#include "sitelarkdlg.h"

#include "platform/application.h"

int main(int argc, char **argv)
{
    Application app(argc, argv);
    Application::setTitle(QStringLiteral("Sitelark"));
    TSitelarkDlg window;
    window.show();
    app.exec();
    return 0;
}
