// ProgramManager: Program Manager's commands as menu files that desktop-file-validate accepts and
// that GLib's launcher (gio) starts with the right arguments.
#include "platform/programmanager.h"

#include "tempdir.h"
#include "xdghomes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {
// The installer's five commands for destination `d`.
QStringList installCommands(const QString &d)
{
    return {"[DeleteGroup(SiteLark)]", "[CreateGroup(SiteLark)]",
            "[AddItem(" + d + "sitelark,SiteLark," + d + "sitelark,0)]", "[CreateGroup(SiteLark)]",
            "[AddItem(" + d + "sitelark.hlp,Aide_SiteLark," + d + "sitelark.hlp,0)]"};
}

bool runAll(DdeConversation &conversation, const QStringList &commands)
{
    bool ok = true;
    for (const QString &command : commands)
        ok = conversation.execute(ShortString::fromQString(command)) && ok;
    return ok;
}

// A program that writes its arguments, one a line, to `record`.
void writeRecorder(const QString &path, const QString &record)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QString quoted = record;
    quoted.replace("'", "'\\''");
    file.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + quoted + "'\n")
                   .toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Starts `launcher` with GLib's launcher and returns the arguments the program received.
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
} // namespace

TEST(ProgramManager, InstallCommandsMakeAValidGroupWhoseLaunchersStartTheInstalledFiles)
{
    const QString destinations[] = {"SiteLark/", "My Sites (2026)/", "we\"ird $HOME `id` \\ dir/"};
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

        EXPECT_EQ(homes.directories(), QStringList{"progman-SiteLark.directory"});
        EXPECT_EQ(homes.menus(), QStringList{"progman-SiteLark.menu"});
        const QStringList launchers = {"progman-SiteLark-Aide_5FSiteLark.desktop",
                                       "progman-SiteLark-SiteLark.desktop"};
        ASSERT_EQ(homes.launchers(), launchers);
        for (const QString &launcher : launchers)
            EXPECT_EQ(XdgHomes::validate(homes.launcherPath(launcher)), "")
                << launcher.toStdString();
        EXPECT_EQ(XdgHomes::validate(homes.dataHome() +
                                     "/desktop-directories/progman-SiteLark.directory"),
                  "");

        const Menu menu =
            readMenu(homes.configHome() + "/menus/applications-merged/progman-SiteLark.menu");
        EXPECT_EQ(menu.names, QStringList({"Applications", "SiteLark"}));
        EXPECT_EQ(menu.directories, QStringList{"progman-SiteLark.directory"});
        EXPECT_EQ(menu.filenames, launchers);

        EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath(launchers[1]), "Name"), "SiteLark");
        EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath(launchers[0]), "Name"), "Aide_SiteLark");
        // The program starts alone; the help opens in the program beside it.
        EXPECT_EQ(launch(homes.launcherPath(launchers[1]), record), QStringList());
        EXPECT_EQ(launch(homes.launcherPath(launchers[0]), record),
                  QStringList{d + "sitelark.hlp"});
    }
}

TEST(ProgramManager, DeleteGroupRemovesOnlyItsGroupSoARepeatReplacesIt)
{
    XdgHomes homes;
    TempDir dir;
    const QString d = dir.path() + '/';
    writeRecorder(d + "sitelark", dir.file("args.txt"));
    dir.write("sitelark.hlp", "help");
    const auto conversation = ProgramManager::connect("");
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(runAll(*conversation, {"[CreateGroup(Other)][AddItem(" + d + "sitelark,Mine)]"}));
    ASSERT_TRUE(runAll(*conversation, installCommands(d)));
    ASSERT_TRUE(runAll(*conversation, installCommands(d)));
    EXPECT_EQ(homes.launchers().size(), 3);
    EXPECT_EQ(homes.menus().size(), 2);

    ASSERT_TRUE(conversation->execute("[DeleteGroup(SiteLark)]"));
    EXPECT_EQ(homes.launchers(), QStringList{"progman-Other-Mine.desktop"});
    EXPECT_EQ(homes.menus(), QStringList{"progman-Other.menu"});
    EXPECT_EQ(homes.directories(), QStringList{"progman-Other.directory"});
    // Deleting a group that is not there is no failure: a first install starts with it.
    EXPECT_TRUE(conversation->execute("[DeleteGroup(Nothing)]"));
}

TEST(ProgramManager, CommandsThatCannotBeCarriedOutFail)
{
    XdgHomes homes;
    const auto conversation = ProgramManager::connect("");
    ASSERT_TRUE(conversation);
    EXPECT_FALSE(conversation->execute("[AddItem(/opt/prog,Prog)]")); // no group yet
    const char *bad[] = {"",
                         "CreateGroup(G)",
                         "[CreateGroup(G)",
                         "[CreateGroup()]",
                         "[Frobnicate(G)]",
                         "[CreateGroup(\"G)]",
                         "[CreateGroup(G)] junk",
                         "[CreateGroup(Line\tbreak)]"};
    for (const char *command : bad)
        EXPECT_FALSE(conversation->execute(command)) << command;
    EXPECT_TRUE(homes.launchers().isEmpty());

    // Quoted parameters may hold commas; unquoted ones parentheses.
    ASSERT_TRUE(conversation->execute(
        "[CreateGroup(G)][AddItem(\"/opt/a,b/prog\",Comma)][AddItem(/opt/(x)/prog,Paren)]"));
    EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath("progman-G-Comma.desktop"), "Exec"),
              "\"/opt/a,b/prog\"");
    EXPECT_EQ(XdgHomes::entryValue(homes.launcherPath("progman-G-Paren.desktop"), "Exec"),
              "\"/opt/(x)/prog\"");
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
    const auto conversation = ProgramManager::connect("");
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(conversation->execute("[CreateGroup(G)][AddItem(" + ShortString::fromQString(d) +
                                      "notes.txt,Notes,/nowhere/sitelark,0)]"));
    const QString notes = homes.launcherPath("progman-G-Notes.desktop");
    EXPECT_EQ(XdgHomes::entryValue(notes, "Exec"), "\"xdg-open\" \"" + d + "notes.txt\"");
    EXPECT_EQ(XdgHomes::entryValue(notes, "Icon"), "");
    EXPECT_EQ(XdgHomes::validate(notes), "");

    QDir().mkpath(homes.dataHome() + "/icons/hicolor/48x48/apps");
    QFile(homes.dataHome() + "/icons/hicolor/48x48/apps/sitelark.png").open(QIODevice::WriteOnly);
    ASSERT_TRUE(conversation->execute("[AddItem(" + ShortString::fromQString(d) +
                                      "notes.txt,Notes,/nowhere/sitelark,0)]"));
    EXPECT_EQ(XdgHomes::entryValue(notes, "Icon"), "sitelark");
}
