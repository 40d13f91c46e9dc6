// ProgramManager: Program Manager's commands as menu files that desktop-file-validate accepts and
// that GLib's launcher (gio) starts with the right arguments; a conversation as one change.
#include "platform/desktop/programmanager.h"

#include "tempdir.h"
#include "xdghomes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {
// A path as the installer sends it: quoted, a '"' doubled, when a comma would split it.
QString parameter(const QString &path)
{
    if (!path.contains(','))
        return path;
    QString quoted = path;
    return '"' + quoted.replace("\"", "\"\"") + '"';
}

// The installer's five commands for destination `d`.
QStringList installCommands(const QString &d)
{
    const QString program = parameter(d + "sitelark"), help = parameter(d + "sitelark.hlp");
    return {"[DeleteGroup(SiteLark)]", "[CreateGroup(SiteLark)]",
            "[AddItem(" + program + ",SiteLark," + program + ",0)]", "[CreateGroup(SiteLark)]",
            "[AddItem(" + help + ",Aide_SiteLark," + help + ",0)]"};
}

bool runAll(DdeConversation &conversation, const QStringList &commands)
{
    bool ok = true;
    for (const QString &command : commands)
        ok = conversation.execute(command.toUtf8()) && ok;
    return ok;
}

// One conversation: the commands, then its end; true when all went through.
bool converse(const QStringList &commands)
{
    const auto conversation = ProgramManager::connect("");
    if (!conversation)
        return false;
    const bool ok = runAll(*conversation, commands);
    return conversation->end() && ok;
}

// A program that writes its working folder and its arguments, one a line, to `record`.
void writeRecorder(const QString &path, const QString &record)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QString quoted = record;
    quoted.replace("'", "'\\''");
    file.write(("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                quoted + "'\n")
                   .toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Starts `launcher` with GLib's launcher and returns the working folder and the arguments the
// program received.
QStringList launch(const QString &launcher, const QString &record)
{
    QFile::remove(record);
    if (QProcess::execute("gio", {"launch", launcher}) != 0)
        return {"gio launch failed"};
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000))
        return {"the program did not start"};
    QTest::qWait(100); // the script closes the file after its last line
    QFile file(record);
    file.open(QIODevice::ReadOnly);
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    lines.removeLast();
    return lines;
}

// An installed program and its help in `dir`; the destination, ending with '/'.
QString writeInstall(const TempDir &dir)
{
    writeRecorder(dir.file("sitelark"), dir.file("args.txt"));
    dir.write("sitelark.hlp", "help");
    return dir.path() + '/';
}

struct Menu
{
    QStringList names, directories, filenames;
};

Menu readMenu(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&file);
    Menu menu;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"Name")
            menu.names << xml.readElementText();
        else if (xml.name() == u"Directory")
            menu.directories << xml.readElementText();
        else if (xml.name() == u"Filename")
            menu.filenames << xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return menu;
}

// The group's files are valid, and its launchers start the program and its help.
void expectInstalledGroup(const XdgHomes &homes, const QString &d, const QString &record)
{
    EXPECT_EQ(homes.directories(), QStringList{"progman-SiteLark.directory"});
    EXPECT_EQ(homes.menus(), QStringList{"progman-SiteLark.menu"});
    const QStringList launchers = {"progman-SiteLark-Aide_5FSiteLark.desktop",
                                   "progman-SiteLark-SiteLark.desktop"};
    ASSERT_EQ(homes.launchers(), launchers);
    for (const QString &launcher : launchers)
        EXPECT_EQ(XdgHomes::validate(homes.launcherPath(launcher)), "") << launcher.toStdString();
    EXPECT_EQ(
        XdgHomes::validate(homes.dataHome() + "/desktop-directories/progman-SiteLark.directory"),
        "");
    const Menu menu =
        readMenu(homes.configHome() + "/menus/applications-merged/progman-SiteLark.menu");
    EXPECT_EQ(menu.names, QStringList({"Applications", "SiteLark"}));
    EXPECT_EQ(menu.directories, QStringList{"progman-SiteLark.directory"});
    EXPECT_EQ(menu.filenames, launchers);

    EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath(launchers[1]), "Name"), "SiteLark");
    EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath(launchers[0]), "Name"), "Aide_SiteLark");
    // The program starts alone, in its folder; the help opens in the program beside it.
    const QString folder = d.chopped(1);
    EXPECT_EQ(launch(homes.launcherPath(launchers[1]), record), QStringList{folder});
    EXPECT_EQ(launch(homes.launcherPath(launchers[0]), record),
              QStringList({folder, d + "sitelark.hlp"}));
}
} // namespace

TEST(ProgramManager, InstallCommandsMakeAValidGroupWhoseLaunchersStartTheInstalledFiles)
{
    const QString destinations[] = {
        "SiteLark/",
        "My Sites (2026)/",
        "we\"ird $HOME `id` \\ dir/",
        "100% sure/%u %f %%/",
        "a, \"quoted\" and, more/",
        "tab\\t and ; = ' [x] {y} é/",
        QString(200, 'd') + "/" + QString(60, 'e') + "/", // commands well past 255 bytes
    };
    for (const QString &name : destinations) {
        SCOPED_TRACE(name.toStdString());
        XdgHomes homes;
        TempDir dir;
        const QString d = dir.mkdir(name.chopped(1)) + '/';
        const QString record = dir.file("args.txt");
        writeRecorder(d + "sitelark", record);
        dir.write(name + "sitelark.hlp", "<html><body id=\"INDEX\">Help</body></html>");

        const auto conversation = ProgramManager::connect("");
        ASSERT_TRUE(conversation);
        EXPECT_TRUE(runAll(*conversation, installCommands(d)));
        // Nothing shows until the conversation ends.
        EXPECT_TRUE(homes.launchers().isEmpty());
        EXPECT_TRUE(homes.menus().isEmpty());
        EXPECT_TRUE(conversation->end());
        expectInstalledGroup(homes, d, record);
    }
}

TEST(ProgramManager, DeleteGroupRemovesOnlyItsGroupSoARepeatReplacesIt)
{
    XdgHomes homes;
    TempDir dir;
    const QString d = writeInstall(dir);
    ASSERT_TRUE(converse({"[CreateGroup(Other)][AddItem(" + d + "sitelark,Mine)]"}));
    ASSERT_TRUE(converse(installCommands(d)));
    ASSERT_TRUE(converse(installCommands(d)));
    EXPECT_EQ(homes.launchers().size(), 3);
    EXPECT_EQ(homes.menus().size(), 2);

    // An item no longer in the group list goes with the group it was in.
    ASSERT_TRUE(converse({"[CreateGroup(SiteLark)][AddItem(" + d + "sitelark,Old)]"}));
    EXPECT_EQ(homes.launchers().size(), 4);
    ASSERT_TRUE(converse(installCommands(d)));
    EXPECT_EQ(homes.launchers().size(), 3);

    ASSERT_TRUE(converse({"[DeleteGroup(SiteLark)]"}));
    EXPECT_EQ(homes.launchers(), QStringList{"progman-Other-Mine.desktop"});
    EXPECT_EQ(homes.menus(), QStringList{"progman-Other.menu"});
    EXPECT_EQ(homes.directories(), QStringList{"progman-Other.directory"});
    // Deleting a group that is not there is no failure: a first install starts with it.
    EXPECT_TRUE(converse({"[DeleteGroup(Nothing)]"}));
}

TEST(ProgramManager, AConversationWithAFailureLeavesEveryGroupAsItWas)
{
    XdgHomes homes;
    TempDir dir;
    const QString d = writeInstall(dir);
    ASSERT_TRUE(converse(installCommands(d)));
    const auto before = homes.menuFiles();
    ASSERT_EQ(before.size(), 4u);

    struct Case
    {
        const char *name;
        QStringList commands;
        bool blockLauncher; // a folder where the second launcher goes
    };
    QStringList commands = installCommands(d + "new/");
    const Case cases[] = {
        {"a command that does not read", commands + QStringList{"[AddItem("}, false},
        {"an unknown command", QStringList{commands[0], "[Frobnicate()]"} + commands.mid(1), false},
        {"a launcher that cannot be written", commands, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString blocked = homes.launcherPath("progman-SiteLark-Aide_5FSiteLark.desktop");
        if (c.blockLauncher) {
            QFile::remove(blocked);
            QDir().mkpath(blocked);
        }
        const auto conversation = ProgramManager::connect("");
        ASSERT_TRUE(conversation);
        EXPECT_FALSE(runAll(*conversation, c.commands));
        EXPECT_FALSE(conversation->end());
        if (c.blockLauncher) {
            QDir(blocked).removeRecursively();
            QFile file(blocked);
            file.open(QIODevice::WriteOnly);
            file.write(before.at(blocked));
        }
        EXPECT_EQ(homes.menuFiles(), before); // no staged file left behind either
    }

    // A conversation dropped without its end changes nothing.
    {
        const auto conversation = ProgramManager::connect("");
        ASSERT_TRUE(conversation);
        EXPECT_TRUE(runAll(*conversation, commands));
    }
    EXPECT_EQ(homes.menuFiles(), before);
}

TEST(ProgramManager, CommandsThatCannotBeCarriedOutFail)
{
    XdgHomes homes;
    const char *bad[] = {"[AddItem(/opt/prog,Prog)]", // no group yet
                         "",
                         "CreateGroup(G)",
                         "[CreateGroup(G)",
                         "[CreateGroup()]",
                         "[Frobnicate(G)]",
                         "[CreateGroup(\"G)]",
                         "[CreateGroup(\"G\"\")]",
                         "[CreateGroup(G)] junk",
                         "[CreateGroup(Line\tbreak)]"};
    for (const char *command : bad) {
        const auto conversation = ProgramManager::connect("");
        ASSERT_TRUE(conversation);
        EXPECT_FALSE(conversation->execute(command)) << command;
        EXPECT_FALSE(conversation->end()) << command;
    }
    EXPECT_TRUE(homes.launchers().isEmpty());
    EXPECT_TRUE(homes.menus().isEmpty());

    // Quoted parameters may hold commas, and quotes written twice; unquoted ones parentheses.
    ASSERT_TRUE(
        converse({"[CreateGroup(G)][AddItem(\"/opt/a,b/prog\",Comma)]"
                  "[AddItem(/opt/(x)/prog,Paren)][AddItem(\"/opt/\"\"q\"\",r/p\",Quote)]"}));
    EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath("progman-G-Comma.desktop"), "Exec"),
              "\"/opt/a,b/prog\"");
    EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath("progman-G-Paren.desktop"), "Exec"),
              "\"/opt/(x)/prog\"");
    EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath("progman-G-Quote.desktop"), "Exec"),
              "\"/opt/\\\\\"q\\\\\",r/p\"");
}

TEST(ProgramManager, UnwritableHomesMeanProgramManagerIsNotRunning)
{
    XdgHomes homes;
    homes.makeUnwritable();
    EXPECT_FALSE(ProgramManager::connect(""));
}

TEST(ProgramManager, IconsComeFromTheThemeAndDocumentsWithoutProgramUseTheOpener)
{
    XdgHomes homes;
    TempDir dir;
    const QString d = dir.path() + '/';
    dir.write("notes.txt", "text");
    const QString item = "[CreateGroup(G)][AddItem(" + d + "notes.txt,Notes,/nowhere/sitelark,0)]";
    ASSERT_TRUE(converse({item}));
    const QString notes = homes.launcherPath("progman-G-Notes.desktop");
    EXPECT_EQ(XdgHomes::entryValue(notes, "Exec"), "\"xdg-open\" \"" + d + "notes.txt\"");
    EXPECT_EQ(XdgHomes::entryValue(notes, "Icon"), "");
    EXPECT_EQ(XdgHomes::validate(notes), "");

    QDir().mkpath(homes.dataHome() + "/icons/hicolor/48x48/apps");
    QFile(homes.dataHome() + "/icons/hicolor/48x48/apps/sitelark.png").open(QIODevice::WriteOnly);
    ASSERT_TRUE(converse({item}));
    EXPECT_EQ(XdgHomes::entryValue(notes, "Icon"), "sitelark");
}
