// The main window under offscreen: start-up, the log panel, the resize rules, shutdown.
#include "app/sitelarkdlg.h"
#include "windowcontrols.h"

#include "platform/desktop/helpengine.h"

#include "modal.h"
#include "tempdir.h"
#include "xdghomes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A program folder with the help file beside the program, as installed.
class ProgramDir : public TempDir
{
public:
    // Copies the file named by SITELARK_HELP_FILE into the folder as sitelark.hlp, because a
    // window created without it stops at a message box. Passing false leaves the folder bare for
    // the test of that box.
    explicit ProgramDir(bool withHelp = true)
    {
        if (withHelp) {
            QFile help(QStringLiteral(SITELARK_HELP_FILE));
            help.open(QIODevice::ReadOnly);
            write("sitelark.hlp", help.readAll());
        }
    }
    // Only a name: no program is put there. The window takes the folder from it and looks for
    // sitelark.ini and sitelark.hlp in that folder.
    QString program() const { return file("sitelark"); }
};

// Shows the window and lets its first activation and posted messages run.
void start(TSitelarkDlg &window)
{
    window.show();
    // The wait runs the event loop for about 20 ms; the call after it handles what is still queued
    // when the wait ends.
    QTest::qWait(20);
    QCoreApplication::processEvents();
}

} // namespace

TEST(SitelarkDlg, MissingHelpFileIsReportedAndTheWindowStillOpens)
{
    ProgramDir dir(false);
    // The box opens while the window is being constructed, so the answerer has to exist first;
    // without it the constructor would not return from the box.
    ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok));
    TSitelarkDlg window(dir.program());
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(answer.text(),
              dir.file("sitelark.hlp") + "don't exist\n\rMust be in application directory");
    EXPECT_EQ(answer.title(), QStringLiteral("sitelark"));
    EXPECT_EQ(window.iniPath(), dir.file("sitelark.ini"));
    start(window);
    EXPECT_TRUE(window.isVisible());
}

TEST(SitelarkDlg, StartsWithTheLogHiddenAtHeight320)
{
    // No settings file is written here, so the store's defaults apply: Log is false and the window
    // size is 0, meaning that no run has set it yet.
    ProgramDir dir;
    TSitelarkDlg window(dir.program());
    start(window);
    EXPECT_FALSE(controls(window).Memo1->isVisible());
    EXPECT_TRUE(controls(window).Status->isVisible());
    EXPECT_FALSE(controls(window).Log->isChecked());
    EXPECT_FALSE(controls(window).Busy->isVisible());
    EXPECT_EQ(window.outerSize(), QSize(494, 320));
}

TEST(SitelarkDlg, StartsWithTheLogShownWhenTheSettingSaysSo)
{
    ProgramDir dir;
    dir.write("sitelark.ini", "[Main]\nLog=1\n");
    TSitelarkDlg window(dir.program());
    start(window);
    EXPECT_TRUE(controls(window).Memo1->isVisible());
    EXPECT_FALSE(controls(window).Status->isVisible());
    EXPECT_TRUE(controls(window).Log->isChecked());
    // The memo starts at 0,0 and has the panel's full size, so the shown log covers the whole
    // panel.
    EXPECT_EQ(controls(window).Memo1->geometry(), controls(window).Pcomment->rect());
    EXPECT_EQ(controls(window).Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(SitelarkDlg, LogToggleWritesTheSettingsAtOnceAndEmptiesTheLog)
{
    ProgramDir dir;
    TSitelarkDlg window(dir.program());
    start(window);
    window.log().add("old line");
    // Flushed so that the line has reached the memo before the toggle; an empty memo afterwards
    // then proves that the toggle cleared it.
    window.log().flush();
    controls(window).Log->trigger();
    // Read while the window is still open, so it is the toggle that saved, not the close. The file
    // did not exist before, and the save adds every key it lacks, hence the empty URL and Local
    // ahead of Log.
    EXPECT_TRUE(dir.read("sitelark.ini").contains("[Main]\nURL=\nLocal=\nLog=1\n"));
    EXPECT_TRUE(controls(window).Memo1->toPlainText().isEmpty());
    EXPECT_EQ(window.log().lineCount(), 0);
    EXPECT_TRUE(controls(window).Memo1->isVisible());
    EXPECT_TRUE(controls(window).Log->isChecked());

    // Not flushed this time: a line still waiting in the log must not turn up in the memo after
    // the toggle either.
    window.log().add("another");
    controls(window).Log->trigger();
    EXPECT_TRUE(dir.read("sitelark.ini").contains("Log=0\n"));
    EXPECT_TRUE(controls(window).Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(controls(window).Memo1->isVisible());
    EXPECT_TRUE(controls(window).Status->isVisible());
}

TEST(SitelarkDlg, LogToggleThatCannotSaveIsReportedAndStillSwitches)
{
    ProgramDir dir;
    TSitelarkDlg window(dir.program());
    start(window);
    // Made after the window has loaded its settings, so the start goes through and the save made
    // by the toggle is the first thing to meet the folder.
    QDir().mkpath(window.iniPath()); // a folder where the file should be
    ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok));
    controls(window).Log->trigger();
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(answer.text(),
              "Unable to write to " + window.iniPath() + ": it is not a regular file");
    EXPECT_TRUE(controls(window).Memo1->isVisible());
    // The answerer is destroyed before the window, being declared after it. Taking the folder away
    // first keeps a save made as the window goes from failing with a box that the answerer is no
    // longer there for.
    QDir().rmdir(window.iniPath());
}

TEST(SitelarkDlg, ResizeRules)
{
    struct Case
    {
        const char *name;
        bool log;
        QSize requested;
        QSize settled;
    };
    // With the log hidden the height is fixed at 320 whatever is asked, and the width has a least
    // value of 494. With the log shown the height is free above a least value that depends on the
    // font.
    const Case cases[] = {
        {"log hidden holds the height", false, QSize(700, 500), QSize(700, 320)},
        {"log hidden, too small", false, QSize(300, 100), QSize(494, 320)},
        {"log shown grows", true, QSize(600, 500), QSize(600, 500)},
        // A height of 0: the least that shows ten lines of the log.
        {"log shown, too low", true, QSize(600, 200), QSize(600, 0)},
        {"log shown, too narrow", true, QSize(400, 400), QSize(494, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        dir.write("sitelark.ini", c.log ? "[Main]\nLog=1\n" : "[Main]\nLog=0\n");
        TSitelarkDlg window(dir.program());
        start(window);
        window.setOuterSize(c.requested.width(), c.requested.height());
        QTest::qWait(20);
        // A settled height of 0 is replaced by the window's own minimum. The cases need that
        // minimum to lie from 400 to 500: a request for 500 is kept as it is, while one for 400
        // has to end at the minimum.
        const QSize settled(c.settled.width(),
                            c.settled.height() ? c.settled.height() : window.logMinimumHeight());
        EXPECT_EQ(window.outerSize(), settled);
        // Everything outside the panel takes 280 of the outer height, so the panel has 40 at the
        // hidden log's 320 and 220 at a height of 500.
        EXPECT_EQ(controls(window).Pcomment->height(), settled.height() - 280);
    }
}

// The log shown has room for ten lines of its font, whether shown from the start or by the menu,
// and comes back at the height it had.
TEST(SitelarkDlg, TheLogShownHasRoomForTenLines)
{
    ProgramDir dir;
    dir.write("sitelark.ini", "[Main]\nLog=1\n");
    TSitelarkDlg window(dir.program());
    start(window);
    const WindowControls ui = controls(window);
    // Waits for the layout to settle, then counts whole lines: the viewport's height less the
    // document margin at top and bottom, divided by the line spacing. A height of 168 with a
    // margin of 4 and a spacing of 16 gives (168 - 8) / 16 = 10; a partly visible line is dropped
    // by the integer division.
    const auto lines = [&] {
        QTest::qWait(20);
        return (ui.Memo1->viewport()->height() - 2 * int(ui.Memo1->document()->documentMargin())) /
               QFontMetrics(ui.Memo1->font()).lineSpacing();
    };
    EXPECT_GE(lines(), 10) << "from the start";
    EXPECT_GT(window.logMinimumHeight(), 339) << "the designed height shows fewer";
    window.setOuterSize(600, 520);
    ui.Log->trigger(); // hidden
    QTest::qWait(20);
    // Hiding the log changes the height alone; the width of 600 stays.
    EXPECT_EQ(window.outerSize(), QSize(600, 320));
    ui.Log->trigger(); // shown again, at the height it had
    // Comes before the size check because lines() also waits, which gives the window time to get
    // its height back.
    EXPECT_GE(lines(), 10);
    EXPECT_EQ(window.outerSize(), QSize(600, 520));
}

// The window opens at the size the last run left, the height only as the log's; a size too large
// for the screen is brought onto it.
TEST(SitelarkDlg, TheWindowOpensAtTheSizeTheLastRunLeft)
{
    ProgramDir dir;
    dir.write("sitelark.ini", "[Main]\nLog=1\n");
    {
        TSitelarkDlg window(dir.program());
        start(window);
        window.setOuterSize(640, 500);
        QTest::qWait(20);
        // Closing writes the size to the file, and the end of the block destroys this window
        // before the file is read and the next window is made.
        window.close();
    }
    EXPECT_TRUE(dir.read("sitelark.ini").contains("[Window]\nWidth=640\nLogHeight=500\n"))
        << dir.read("sitelark.ini").toStdString();
    const struct
    {
        const char *name;
        QByteArray log;
        QSize opened;
    } cases[] = {{"log shown", "1", QSize(640, 500)}, {"log hidden", "0", QSize(640, 320)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray ini = dir.read("sitelark.ini");
        // Turns the opposite value into the wanted one. In the first round the file already says
        // Log=1, so Log=0 is not found and nothing changes; in the second Log=1 becomes Log=0.
        // LogHeight= does not match, as the equals sign must follow Log directly.
        ini.replace(QByteArray("Log=") + (c.log == "1" ? "0" : "1"), "Log=" + c.log);
        dir.write("sitelark.ini", ini);
        TSitelarkDlg window(dir.program());
        start(window);
        // The hidden log opens at 320 although the file holds LogHeight=500, while the width of
        // 640 is used in both rounds.
        EXPECT_EQ(window.outerSize(), c.opened);
    }
    // Both numbers lie above SettingsStore::MaxWindowSize, so they are read as 16384, which still
    // has to be brought down to the screen.
    dir.write("sitelark.ini", "[Main]\nLog=1\n[Window]\nWidth=99999\nLogHeight=99999\n");
    TSitelarkDlg window(dir.program());
    start(window);
    const QSize screen = window.screen()->availableGeometry().size();
    // The bound is the larger of 494 and the screen's width, since the window does not go below
    // its least width even on a narrower screen.
    EXPECT_LE(window.outerSize().width(), std::max(494, screen.width()));
    EXPECT_LE(window.outerSize().height(), std::max(320, screen.height()));
}

TEST(SitelarkDlg, RightColumnFollowsTheWidth)
{
    ProgramDir dir;
    TSitelarkDlg window(dir.program());
    start(window);
    // 320 is already the height while the log is hidden, so the width is all that this changes.
    window.setOuterSize(600, 320);
    QTest::qWait(20);
    const WindowControls ui = controls(window);
    // The five buttons share one left edge, 118 short of the outer width: 600 - 118 = 482.
    for (QWidget *button : std::initializer_list<QWidget *>{
             ui.Busy, ui.BrwBrowse1, ui.BComputeLocal, ui.BHostList, ui.BComputeURL})
        EXPECT_EQ(button->x(), 482) << button->objectName().toStdString();
    EXPECT_EQ(ui.SendURL->x(), 386);
    EXPECT_EQ(ui.TLocal->width(), 384);
    EXPECT_EQ(ui.TUrl->width(), 384);
}

TEST(SitelarkDlg, NameFieldsComeBackAtTheNextStartWithTheirCase)
{
    ProgramDir dir;
    {
        TSitelarkDlg window(dir.program());
        start(window);
        // Typed key by key, as a user would, so the fields count as edited and their capitals have
        // to pass through the file unchanged.
        QTest::keyClicks(controls(window).TUrl, "http://Srv/Docs/A.htm");
        QTest::keyClicks(controls(window).TLocal, "/Site/Docs/A.htm");
        window.close();
    }
    EXPECT_TRUE(
        dir.read("sitelark.ini").contains("URL=http://Srv/Docs/A.htm\nLocal=/Site/Docs/A.htm\n"));
    TSitelarkDlg again(dir.program());
    start(again);
    EXPECT_EQ(controls(again).TUrl->text(), QStringLiteral("http://Srv/Docs/A.htm"));
    EXPECT_EQ(controls(again).TLocal->text(), QStringLiteral("/Site/Docs/A.htm"));
}

TEST(SitelarkDlg, APackagesProgramKeepsItsSettingsInTheUsersConfigFolder)
{
    // Set up before the window, which has settled its settings path by the time its constructor
    // returns.
    XdgHomes homes;
    // Nothing is installed by the test; the path is just a name under /usr/bin, which is enough to
    // send the settings to the user's config folder and the help lookup to /usr/share/sitelark.
    const QString program = QStringLiteral("/usr/bin/sitelark");
    {
        // The help box appears unless a package has put the help file in place.
        ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::Ok));
        TSitelarkDlg window(program);
        EXPECT_EQ(window.iniPath(), homes.configHome() + "/sitelark/sitelark.ini");
        EXPECT_EQ(window.helpPath(), QStringLiteral("/usr/share/sitelark/sitelark.hlp"));
        start(window);
        QTest::keyClicks(controls(window).TUrl, "http://srv/kept.htm");
        window.close();
    }
    QFile settings(homes.configHome() + "/sitelark/sitelark.ini");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("URL=http://srv/kept.htm\n"));
    // The settings must not have been written beside the program as well, where a window started
    // from a folder of its own keeps them.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/usr/bin/sitelark.ini")));
}

TEST(SitelarkDlg, NameFieldsLeftAloneKeepBytesTheyCannotShow)
{
    ProgramDir dir;
    // The byte E9 followed by a plain ASCII character is not valid UTF-8, so the field cannot
    // stand for it faithfully. Saving the field's text would change the name, and with it the page
    // or file it points to.
    const QByteArray url = "http://srv/caf\xe9.htm";
    const QByteArray local = "/site/r\xe9sum\xe9.htm";
    dir.write("sitelark.ini", "[Main]\nURL=" + url + "\nLocal=" + local + "\n");
    {
        TSitelarkDlg window(dir.program());
        start(window);
        window.close();
    }
    EXPECT_TRUE(dir.read("sitelark.ini").contains("URL=" + url + "\nLocal=" + local + "\n"));
    {
        TSitelarkDlg window(dir.program());
        start(window);
        // Local alone is edited. The same save must write it as UTF-8, where the accented letter
        // takes the two bytes C3 A9, and still leave the single byte in URL as it was.
        controls(window).TLocal->setText(QStringLiteral("/site/r\u00e9sum\u00e9.htm"));
        window.close();
    }
    EXPECT_TRUE(dir.read("sitelark.ini")
                    .contains("URL=" + url + "\nLocal=/site/r\xc3\xa9sum\xc3\xa9.htm\n"))
        << "an edited field is written as typed";
}

TEST(SitelarkDlg, HelpIndexOpensTheHelpFileAtItsIndex)
{
    ProgramDir dir;
    TSitelarkDlg window(dir.program());
    start(window);
    controls(window).HelpIndex1->trigger();
    // The help window belongs to the shared HelpEngine instance and not to this main window, so
    // the test closes it itself at the end.
    QTextBrowser *help = HelpEngine::instance().window();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->source(), QUrl::fromLocalFile(dir.file("sitelark.hlp")));
    EXPECT_TRUE(help->toPlainText().contains("Equivalences between folders and URLs"));
    help->close();
}

TEST(SitelarkDlg, AccessibleNames)
{
    ProgramDir dir;
    // The window is not shown here: buddies, names and tool tips have to be in place once the
    // constructor returns.
    TSitelarkDlg window(dir.program());
    const WindowControls ui = controls(window);
    // A label's buddy is the field that gets the focus when the label's Alt key is pressed.
    EXPECT_EQ(ui.Label1->buddy(), ui.TLocal);
    EXPECT_EQ(ui.Label2->buddy(), ui.TUrl);
    EXPECT_EQ(ui.ReceiveURL->accessibleName(), QStringLiteral("Receive"));
    EXPECT_EQ(ui.SendURL->accessibleName(), QStringLiteral("Send"));
    EXPECT_EQ(ui.Status->accessibleDescription(), QStringLiteral("Status line"));
    EXPECT_EQ(ui.Memo1->accessibleDescription(), QStringLiteral("Log"));
    for (QPushButton *arrow : {ui.ReceiveURL, ui.SendURL})
        EXPECT_EQ(arrow->toolTip(), arrow->accessibleDescription());
    EXPECT_EQ(ui.ReceiveURL->toolTip(), "Receive: fetch the URL into the local file (Alt+R)");
    EXPECT_EQ(ui.SendURL->toolTip(), "Send: put the local file to the URL (Alt+S)");
}

// Quitting when the settings file cannot be written says so once, with the path and the reason,
// not once for the close and again as the window goes.
TEST(SitelarkDlg, QuitWithAnUnwritableSettingsFileSaysSoOnce)
{
    ProgramDir dir;
    QStringList reports;
    // Declared outside the block so that it still runs while the window is being destroyed; a
    // second box opened then would be recorded too, and would not hold up the test.
    QTimer poll; // answers the boxes of the close and of the window's end alike
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // The text is taken before the box is accepted, and each box adds an entry, so a
            // repeated report makes the list longer than the expected one.
            reports << box->text();
            box->accept();
        }
    });
    poll.start(10);
    {
        TSitelarkDlg window(dir.program());
        start(window);
        // The folder appears after the settings were loaded, so the start succeeds and the save at
        // the close is what fails.
        QDir().mkpath(window.iniPath()); // a folder where the file should be
        window.close();
        QTest::qWait(50);
    }
    QTest::qWait(50);
    EXPECT_EQ(reports, QStringList{"Unable to write to " + dir.file("sitelark.ini") +
                                   ": it is not a regular file"});
}

TEST(SitelarkDlg, F1OpensTheHelpAndCtrlQQuitsSavingTheNames)
{
    ProgramDir dir;
    TSitelarkDlg window(dir.program());
    start(window);
    window.activateWindow();
    // Shortcuts reach the window only while it is active, so a key sent before the activation has
    // arrived could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
    QTextBrowser *help = HelpEngine::instance().window();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    help->close();

    // The help window may have taken the activation when it opened, so the main window needs it
    // back before Ctrl+Q.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    controls(window).TUrl->setText("http://quit.example/");
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
    // Read while the window object still exists: quitting has to save by itself, without waiting
    // for the destructor.
    EXPECT_TRUE(dir.read("sitelark.ini").contains("URL=http://quit.example/"));
}

TEST(SitelarkDlg, AboutCommandOpensTheAboutBoxModally)
{
    ProgramDir dir;
    TSitelarkDlg window(dir.program());
    start(window);
    QString caption, settingsFile;
    // Runs while the box is open. What the test needs is copied out before the box is rejected,
    // because trigger() returns only after the box has closed.
    ModalAnswerer answer([&](QWidget *modal) {
        caption = modal->windowTitle();
        settingsFile = modal->findChild<QLabel *>("SettingsFile")->toolTip();
        ModalAnswerer::reject()(modal);
    });
    controls(window).AboutSITElark2->trigger();
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(caption, QStringLiteral("About Sitelark"));
    EXPECT_EQ(settingsFile, "Settings file: " + dir.file("sitelark.ini"));
}

TEST(SitelarkDlg, DialogCommandsOpenTheirDialogs)
{
    ProgramDir dir;
    TSitelarkDlg window(dir.program());
    start(window);
    const WindowControls ui = controls(window);
    const std::pair<QAction *, const char *> commands[] = {
        {ui.Proxies1, "Proxy configuration"},
        {ui.Equivalences1, "Equivalences configuration"},
        {ui.BrowserandEditor1, "Browser and editor"},
        {ui.Authentifition1, "Authentication"},
        {ui.SecureConnections1, "Secure connections"},
        {ui.MailBugs1, "Bug Report ... Contact authors"},
    };
    for (const auto &[action, title] : commands) {
        SCOPED_TRACE(title);
        EXPECT_TRUE(action->isEnabled());
        QString caption, prompt;
        ModalAnswerer answer([&](QWidget *modal) {
            caption = modal->windowTitle();
            // A dialog without an LPlease label leaves the prompt empty; the text is compared for
            // the authentication dialog alone.
            if (auto *label = modal->findChild<QLabel *>("LPlease"))
                prompt = label->text();
            // Rejecting ends the dialog's loop, so trigger() returns and the next command finds no
            // modal dialog in its way.
            ModalAnswerer::reject()(modal);
        });
        action->trigger();
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(caption, QString::fromLatin1(title));
        if (action == ui.Authentifition1) {
            EXPECT_EQ(prompt, "Please enter account and Password") << "the menu adds nothing";
        }
    }
}

TEST(SitelarkDlg, HotListFromTheButtonAndTheMenuFillsTheUrlField)
{
    ProgramDir dir;
    TSitelarkDlg window(dir.program());
    start(window);
    const WindowControls ui = controls(window);
    // The button adds b.example first and the menu adds a.example second. The list expected at the
    // end is a, b, so its order is not simply that of adding.
    const std::pair<std::function<void()>, QString> openers[] = {
        {[&] { QTest::mouseClick(ui.BHostList, Qt::LeftButton); }, "http://b.example/"},
        {[&] { ui.Hostlist1->trigger(); }, "http://a.example/"},
    };
    for (const auto &[open, url] : openers) {
        SCOPED_TRACE(url.toStdString());
        QString caption;
        // The url is copied by an init capture because it is a structured binding, which C++17
        // does not let a lambda capture directly.
        ModalAnswerer answer([&, url = url](QWidget *modal) {
            caption = modal->windowTitle();
            modal->findChild<QLineEdit *>("NewURL")->setText(url);
            modal->findChild<QPushButton *>("BURLADD")->click();
            modal->findChild<QPushButton *>("BURLOK")->click();
        });
        open();
        EXPECT_TRUE(answer.answered());
        EXPECT_EQ(caption, QStringLiteral("Select URL in hotlist"));
        EXPECT_EQ(ui.TUrl->text(), url);
    }
    EXPECT_EQ(window.settings().Hostlist,
              (QList<QByteArray>{"http://a.example/", "http://b.example/"}));
    EXPECT_TRUE(dir.read("sitelark.ini").contains("http://b.example/"));
}

// The captions and hints the window sets when it is created, replacing the designed ones.
TEST(SitelarkDlg, CreationSetsCaptionsAndHints)
{
    ProgramDir dir;
    // Not shown either: the texts are checked as the constructor leaves them.
    TSitelarkDlg window(dir.program());
    const WindowControls ui = controls(window);
    const struct
    {
        QString shown, expected;
    } menus[] = {
        // The designed captions; a command that opens a dialog ends with "...".
        {ui.Fichiers1->title(), "&File"},
        {ui.PublishSite1->text(), "&Publish Site..."},
        {ui.Quit1->text(), "&Quit"},
        {ui.Options1->title(), "&Options"},
        {ui.Proxies1->text(), "&Proxies..."},
        {ui.Equivalences1->text(), "&Equivalences..."},
        {ui.Hostlist1->text(), "&HotList..."},
        {ui.Log->text(), "&Show Log"},
        {ui.BrowserandEditor1->text(), "B&rowser and Editor..."},
        {ui.Authentifition1->text(), "&Authentication..."},
        {ui.Help1->title(), "?"},
        {ui.AboutSITElark2->text(), "&About Sitelark..."},
        {ui.HelpIndex1->text(), "&Help Index"},
        {ui.MailBugs1->text(), "&Bug Reports, Mail to Authors..."},
    };
    for (const auto &m : menus)
        EXPECT_EQ(m.shown, m.expected);
    // Texts are compared exactly, so the blank at the end of some hints counts, and Busy must have
    // no hint at all. The & marks the Alt key: C and U keep the two Compute buttons apart.
    const struct
    {
        QPushButton *button;
        const char *caption, *hint;
    } buttons[] = {
        {ui.BEditLocal, "&Edit", "Call HTML Editor"},
        {ui.BviewLocal, "View", "Call HTLML Viewer"},
        {ui.BViewURL, "View", "Call HTLML Viewer"},
        {ui.BrwBrowse1, "&Browse", "Select local file"},
        {ui.BComputeLocal, "&Compute", "Compute local name from URL "},
        {ui.BComputeURL, "Comp&ute", "Compute URL from local name "},
        {ui.BHostList, "&HotList", "Add/Select a bookmark "},
        {ui.Busy, "&Abort", ""},
    };
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.caption);
        EXPECT_EQ(b.button->text(), QString::fromLatin1(b.caption));
        EXPECT_EQ(b.button->toolTip(), QString::fromLatin1(b.hint));
    }
}

namespace {

// The window, active, on a program folder whose equivalence pairs `site/` with
// http://www.example.org/.
struct ActiveWindow
{
    // Declared before the window and so destroyed after it: the folder is still there for whatever
    // the window saves as it goes.
    ProgramDir dir;
    std::unique_ptr<TSitelarkDlg> window;

    ActiveWindow()
    {
        dir.write("sitelark.ini",
                  "[Main]\nLog=1\n[Equivalence]\nAbsolute=" + dir.file("site/").toUtf8() +
                      "\nURL=http://www.example.org/\n");
        // Built here and not as a plain member, because the settings file has to be written before
        // the constructor reads it.
        window = std::make_unique<TSitelarkDlg>(dir.program());
        start(*window);
        window->activateWindow();
        // EXPECT and not ASSERT, since a googletest ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    WindowControls ui() const { return controls(*window); }
};

// The text of the message box a key opened (answered No, or with its one button); empty when it
// opened none. An accelerator clicks its button as a mouse would, a moment later.
QString boxOpenedBy(const std::function<void()> &press)
{
    ModalAnswerer answer(ModalAnswerer::pressButton(QMessageBox::No), 1000);
    press();
    // Runs the event loop until the box is answered or a second has passed. The result is dropped
    // because the next line asks the answerer again.
    static_cast<void>(QTest::qWaitFor([&] { return answer.answered(); }, 1000));
    return answer.answered() ? answer.text() : QString();
}

} // namespace

// Each transfer button has its own accelerator, and Enter in the URL field repeats the direction
// last used (Receive at first); the questions they ask show which command ran.
TEST(SitelarkDlg, SendReceiveAndEnterInTheURLFieldByKey)
{
    ActiveWindow w;
    // One file exists and one does not, so each command gives itself away: receiving onto the
    // existing file asks whether to replace it, and sending the missing one says that it is
    // absent. Neither answer lets a transfer start.
    const QString existing = w.dir.write("page.htm", "mine");
    const QString missing = w.dir.file("missing.htm");
    const QString replace = "File " + existing + " already exist\n\rRemplace? ";
    const QString absent = "File " + missing + " don't exist (So quit)";
    const auto key = [&](QWidget *target, Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        // Captures by value, as the returned function runs long after the parameters of key are
        // gone.
        return [=] {
            QTest::keyClick(target, k, modifiers);
        };
    };
    // The order matters: each Enter row checks the direction left by the row before it, and the
    // first checks the one at start-up. Both Enter keys are covered, Key_Return and the keypad's
    // Key_Enter.
    const struct
    {
        const char *name;
        QString local;
        std::function<void()> press;
        QString box;
    } steps[] = {
        {"Enter receives at first", existing, key(w.ui().TUrl, Qt::Key_Return), replace},
        {"Alt+S sends", missing, key(w.window.get(), Qt::Key_S, Qt::AltModifier), absent},
        {"Enter sends after a send", missing, key(w.ui().TUrl, Qt::Key_Enter), absent},
        {"Alt+R receives", existing, key(w.window.get(), Qt::Key_R, Qt::AltModifier), replace},
        {"Enter receives after a receive", existing, key(w.ui().TUrl, Qt::Key_Return), replace},
    };
    w.ui().TUrl->setText("http://127.0.0.1:9/page.htm");
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        w.window->activateWindow(); // back from the last question's box
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        w.ui().TLocal->setText(step.local);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(boxOpenedBy(step.press).toStdString(), step.box.toStdString());
        EXPECT_TRUE(w.ui().SendURL->isEnabled()) << "nothing started";
    }
}

// The two Compute buttons answer to keys of their own (they shared Alt+C, which only moved the
// focus between them).
TEST(SitelarkDlg, EachComputeButtonHasItsOwnKey)
{
    ActiveWindow w;
    w.ui().TUrl->setText("http://www.example.org/docs/a.htm");
    w.ui().TLocal->clear();
    QTest::keyClick(w.window.get(), Qt::Key_C, Qt::AltModifier);
    // An accelerator clicks its button a moment after the key, so the field is waited for instead
    // of being read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.ui().TLocal->text().isEmpty(); }, 1000));
    EXPECT_EQ(w.ui().TLocal->text(), w.dir.file("site/docs/a.htm"));
    // Emptied so that a filled field can only come from Alt+U, which has to lead from the local
    // name just computed back to the URL of the start.
    w.ui().TUrl->clear();
    QTest::keyClick(w.window.get(), Qt::Key_U, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.ui().TUrl->text().isEmpty(); }, 1000));
    EXPECT_EQ(w.ui().TUrl->text(), "http://www.example.org/docs/a.htm");
}
