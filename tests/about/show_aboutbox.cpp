// A manual tool: opens the About box, with the real figures or with three given percentages, and
// a settings file's name under it.
#include "about/aboutbox.h"

#include "platform/desktop/application.h"

#include <QStringList>

int main(int argc, char **argv)
{
    Application app(argc, argv);
    app.setApplicationDisplayName(QStringLiteral("Sitelark"));
    const QStringList args = app.arguments().mid(1);
    const QString settingsFile = QStringLiteral("/home/me/SiteLark/sitelark.ini");
    if (args.size() == 3) {
        const int figures[] = {args[0].toInt(), args[1].toInt(), args[2].toInt()};
        TAboutBox::execute(nullptr, settingsFile, [figures](int which) { return figures[which]; });
    } else {
        TAboutBox::execute(nullptr, settingsFile);
    }
    return 0;
}
