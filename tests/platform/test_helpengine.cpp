// The help engine: the one help window, its topic, and its part in the program's end.
#include "platform/desktop/helpengine.h"

#include "tempdir.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

TEST(HelpEngine, OpenHelpWindowDoesNotKeepTheProgramRunning)
{
    TempDir dir;
    HelpEngine &help = HelpEngine::instance();
    help.setHelpFile(dir.write("x.hlp", "<html><title>Help</title><body><a name=\"INDEX\">Index</a>"
                                        "</body></html>"));
    auto main = std::make_unique<QWidget>();
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, main.get(), [&] {
        main->show();
        help.showTopic(QStringLiteral("INDEX"));
        ASSERT_TRUE(help.window() && help.window()->isVisible());
        main->close();
    });
    // Should the help window keep the loop running, this ends it with a failure code.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safety.start(3000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(lastClosed.count(), 1);
    EXPECT_TRUE(!help.window() || !help.window()->isVisible()) << "closed as the program quits";
    help.setHelpFile({});
}
