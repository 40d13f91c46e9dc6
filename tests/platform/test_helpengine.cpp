// The help engine: the one help window, its topic, and its part in the program's end.
#include "platform/desktop/helpengine.h"

#include "tempdir.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTextBlock>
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

// Every topic comes to the top of the window, the last ones too, though their text is shorter
// than the window; one jump's room after the text does not stay for the next.
TEST(HelpEngine, EveryTopicComesToTheTopOfTheWindow)
{
    QByteArray html = "<html><title>Help</title><body>";
    const int paragraphs[] = {20, 20, 3, 1}; // the last topics shorter than the window
    for (int topic = 0; topic < 4; ++topic) {
        html += "<h2><a name=\"T" + QByteArray::number(topic) + "\"></a>Topic " +
                QByteArray::number(topic) + "</h2>";
        for (int i = 0; i < paragraphs[topic]; ++i)
            html += "<p>Some words of help, again and again, about this topic.</p>";
    }
    TempDir dir;
    HelpEngine &help = HelpEngine::instance();
    help.setHelpFile(dir.write("x.hlp", html + "</body></html>"));
    for (const char *topic : {"T3", "T0", "T2", "T1", "T3"}) {
        help.showTopic(QString::fromLatin1(topic));
        ASSERT_TRUE(help.window());
        QTextBrowser &window = *help.window();
        const QString first = window.cursorForPosition(QPoint(10, 10)).block().text();
        EXPECT_EQ(first, "Topic " + QString::fromLatin1(topic + 1)) << topic;
    }
    help.window()->close();
    help.setHelpFile({});
}
