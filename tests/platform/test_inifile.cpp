// TIniFile: the profile semantics on real files, atomic replacement and its failure.
#include "platform/core/exception.h"
#include "platform/files/inifile.h"

#include "filesizelimit.h"
#include "syncwatch.h"
#include "tempdir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace {
// Runs TIniFile on real files in a temporary folder, and compares what it reads and the exact
// bytes it leaves after UpdateFile. Writes are collected in the object and reach the disk in
// UpdateFile, which is where the failure tests expect the error. A save goes to a temporary file
// that then takes the real name, so the tests also look at permissions, links, leftover
// temporaries, the order of syncs and the save lock. This helper gives only the permission bits of
// a file, following links.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}
} // namespace

TEST(IniFile, NamesMatchWithoutCaseAndWhiteSpaceIsTrimmed)
{
    TempDir dir;
    const QString path =
        dir.write("a.ini", "[mail configuration]\r\n  mail server =  smtp.example.org  \r\n"
                           "Number=0x0A\n[Other]\nkey=v=w\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Mail Configuration", "Mail Server", "").toByteArray(),
              QByteArray("smtp.example.org"));
    EXPECT_EQ(ini.ReadInteger("MAIL CONFIGURATION", "number", 0), 10);
    EXPECT_EQ(ini.ReadString("other", "KEY", "").toByteArray(), QByteArray("v=w"));
    EXPECT_EQ(ini.ReadString("Missing", "key", "dflt").toByteArray(), QByteArray("dflt"));
}

TEST(IniFile, IntegersAndBooleans)
{
    struct Case
    {
        const char *text;
        int integer;  // with default -7
        bool boolean; // with default false
    };
    // A number must fill the whole value once blanks are trimmed: "12abc" and a bare "0x" give the
    // default, as does 99999999999, which does not fit an int. Booleans are read as numbers, any
    // nonzero one being true, so "yes" gives the default false.
    const Case cases[] = {
        {"1", 1, true},
        {"0", 0, false},
        {"2", 2, true},
        {"-1", -1, true},
        {"0x1", 1, true},
        {"0X0a", 10, true},
        {"yes", -7, false},
        {"", -7, false},
        {"12abc", -7, false},
        {"0x", -7, false},
        {" 42 ", 42, true},
        {"+3", 3, true},
        {"99999999999", -7, false},
    };
    TempDir dir;
    for (const Case &c : cases) {
        const QString path = dir.write("n.ini", QByteArray("[S]\nk=") + c.text + "\n");
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("S", "k", -7), c.integer) << c.text;
        EXPECT_EQ(ini.ReadBool("S", "k", false), c.boolean) << c.text;
    }
}

TEST(IniFile, WritesPlaceNewSectionsLastNewKeysLastAndOldKeysInPlace)
{
    TempDir dir;
    const QString path = dir.write("w.ini", "; kept\n[Main]\nurl=old\nLog=0\n\n[Foreign]\nx=1\n");
    TIniFile ini(path);
    // The key is found without regard to case, and the line keeps its old spelling: the result
    // holds url=new, not URL=new.
    ini.WriteString("MAIN", "URL", "new");
    // A new key goes after the section's last key and before the blank line that ends the section,
    // so Local follows Log=0.
    ini.WriteString("Main", "Local", "/site/a.htm");
    ini.WriteBool("Equivalence", "Use Equivalence", true);
    ini.WriteInteger("Hostlist", "Number", 2);
    ini.EraseSection("foreign");
    ini.UpdateFile();
    EXPECT_EQ(dir.read("w.ini"), QByteArray("; kept\n[Main]\nurl=new\nLog=0\nLocal=/site/a.htm\n\n"
                                            "[Equivalence]\nUse Equivalence=1\n\n"
                                            "[Hostlist]\nNumber=2\n"));
}

TEST(IniFile, LongValuesAreCut)
{
    TempDir dir;
    const QString path = dir.write("l.ini", "[S]\nk=" + QByteArray(300, 'v') + "\n");
    // The value has 300 characters, of which the first 255 are kept.
    EXPECT_EQ(TIniFile(path).ReadString("S", "k", "").length(), 255);

    // Cut at a blank: what is read is what a save writes and the next load reads.
    const QString blank =
        dir.write("b.ini", "[S]\nk=" + QByteArray(254, 'v') + ' ' + QByteArray(40, 'w') + "\n");
    // The cut at 255 leaves 254 letters and a blank. That blank must be trimmed after the cut as
    // well, or the value in memory would be one character longer than the one the next load reads.
    TIniFile ini(blank);
    const ShortString value = ini.ReadString("S", "k", "");
    EXPECT_EQ(value.toByteArray(), QByteArray(254, 'v'));
    ini.WriteString("S", "k", value);
    ini.UpdateFile();
    EXPECT_EQ(TIniFile(blank).ReadString("S", "k", "").toByteArray(), QByteArray(254, 'v'));
}

TEST(IniFile, PrivateFileIsOwnerOnlyAndOthersKeepTheirMode)
{
    TempDir dir;
    TIniFile secret(dir.file("p.ini"));
    // Set before the save, since the file does not exist yet and UpdateFile creates it with this
    // mode.
    secret.setPrivate(true);
    secret.WriteString("Authentification", "Passwd", "0123456789ABCDEF");
    secret.UpdateFile();
    EXPECT_EQ(modeOf(dir.file("p.ini")), mode_t(0600));

    const QString plain = dir.write("q.ini", "[S]\n");
    ::chmod(QFile::encodeName(plain).constData(), 0640);
    // The save puts a new file in place of the old one, so the mode 0640 has to be carried over to
    // it.
    TIniFile other(plain);
    other.WriteString("S", "k", "v");
    other.UpdateFile();
    EXPECT_EQ(modeOf(plain), mode_t(0640));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left";
}

TEST(IniFile, FailedWriteRaisesAndLeavesNothingBehind)
{
    TempDir dir;
    // A directory where the file should be: no user, root included, can replace it.
    const QString blocked = dir.mkdir("blocked.ini");
    TIniFile ini(blocked);
    // Outside the try block: the write changes only memory and must not raise, even when the file
    // can never be saved.
    ini.WriteString("S", "k", "v");
    try {
        ini.UpdateFile();
        FAIL() << "no error raised";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Unable to write to ") + blocked + ": it is not a regular file");
    }
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);

    TIniFile nowhere(dir.file("missing/dir/x.ini"));
    nowhere.WriteString("S", "k", "v");
    try {
        nowhere.UpdateFile();
        FAIL() << "no error raised";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.message(), "Unable to write to " + dir.file("missing/dir/x.ini") +
                                       ": its folder " + dir.file("missing/dir") +
                                       " does not exist");
    }

    // A full disk (here a file size limit) leaves the old file whole.
    const QString full = dir.write("full.ini", "[S]\nk=old\n");
    TIniFile big(full);
    big.WriteString("S", "k", ShortString(QByteArray(200, 'v')));
    // With the value above, 101 values of 200 bytes make over 20000 bytes, far past the limit of
    // 1000 set below.
    for (int i = 0; i < 100; ++i)
        big.WriteString("S", "k" + QByteArray::number(i), ShortString(QByteArray(200, 'v')));
    try {
        // The limit lives only in the try block. It is lifted as the error leaves it, before the
        // message is compared and the file read back.
        FileSizeLimit limit(1000);
        big.UpdateFile();
        FAIL() << "no error raised";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.message(), "Unable to write to " + full + ": file too large");
    }
    EXPECT_EQ(dir.read("full.ini"), QByteArray("[S]\nk=old\n"));
}

TEST(IniFile, LinesKeepTheirCarriageReturnsThroughSaves)
{
    TempDir dir;
    const QByteArray original = "top\r\r\n[S]\r\nforeign=a\r\r\r\nk=v\r\r\n; note\r\n\r\n"
                                "[T]\r\nx=1\r\n";
    const QString path = dir.write("cr.ini", original);
    // Each round loads what the last one saved, so a carriage return gained or lost per save would
    // add up over the three rounds.
    for (int save = 0; save < 3; ++save) {
        TIniFile ini(path);
        // All three carriage returns before the line end are trimmed from the value, though the
        // line in the file keeps them.
        EXPECT_EQ(ini.ReadString("S", "foreign", "").toByteArray(), QByteArray("a"));
        ini.WriteString("S", "k", "w");
        ini.WriteString("T", "y", "2");
        ini.UpdateFile();
    }
    // Untouched lines such as foreign=a keep their returns exactly, while the added line y=2 ends
    // in a plain line feed.
    EXPECT_EQ(dir.read("cr.ini"), QByteArray("top\r\r\n[S]\nforeign=a\r\r\r\nk=w\r\n; note\r\n\r\n"
                                             "[T]\nx=1\r\ny=2\n"));
}

TEST(IniFile, SaveThroughASymbolicLinkReplacesItsTarget)
{
    struct Case
    {
        const char *name;
        const char *target; // as the link holds it, relative to the link's folder
        bool targetExists;
    };
    const Case cases[] = {
        {"beside", "real.ini", true},
        {"other folder", "elsewhere/real.ini", true},
        {"chain", "second.lnk", true},
        {"dangling", "elsewhere/new.ini", false},
    };
    for (const Case &c : cases) {
        TempDir dir;
        dir.mkdir("elsewhere");
        // In the chain, sitelark.ini leads to second.lnk and that to real.ini, so the file to
        // check is not the one the first link names.
        const QString real = dir.file(c.target == QByteArray("second.lnk") ? "real.ini" : c.target);
        if (c.targetExists)
            dir.write(QDir(dir.path()).relativeFilePath(real), "[S]\nold=1\n");
        if (c.target == QByteArray("second.lnk"))
            QFile::link("real.ini", dir.file("second.lnk"));
        // The target is stored as given, without a check that it exists, which is what makes the
        // dangling case possible.
        ASSERT_EQ(::symlink(c.target, QFile::encodeName(dir.file("sitelark.ini")).constData()), 0);

        TIniFile ini(dir.file("sitelark.ini"));
        ini.WriteString("S", "new", "2");
        ini.UpdateFile();

        // A rename onto the link's own name would turn it into a plain file and leave the target
        // unchanged.
        EXPECT_TRUE(QFileInfo(dir.file("sitelark.ini")).isSymLink()) << c.name;
        QFile file(real);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        // For the dangling link the save creates the target, which then holds only the new key.
        EXPECT_EQ(file.readAll(),
                  c.targetExists ? QByteArray("[S]\nold=1\nnew=2\n") : QByteArray("[S]\nnew=2\n"))
            << c.name;
        // Temporaries are looked for beside the real file, not beside the link, because a rename
        // only works within one file system.
        const QStringList left = QDir(QFileInfo(real).absolutePath()).entryList({"*.save-*"});
        EXPECT_TRUE(left.isEmpty()) << c.name << " " << left.join(' ').toStdString();
    }
}

TEST(IniFile, SaveRemovesTemporariesOfKilledSavesOnly)
{
    TempDir dir;
    const QString path = dir.write("s.ini", "[S]\n");
    // A process that has ended: its pid names no running save.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const QString dead = QStringLiteral("s.ini.save-%1-aB3xYz").arg(child);
    // The parent of the test program is alive, so this temporary looks like a save in progress and
    // must stay.
    const QString running = QStringLiteral("s.ini.save-%1-Qw9rTy").arg(::getppid());
    dir.write(dead, "half");
    dir.write(running, "in progress");
    // No pid follows "save-" here, and the next name has a pid but belongs to t.ini, so neither
    // may be removed by a save of s.ini.
    dir.write("s.ini.save-notes", "mine");
    dir.write("t.ini.save-1-aaaaaa", "another file's");

    TIniFile ini(path);
    ini.WriteString("S", "k", "v");
    ini.UpdateFile();

    EXPECT_FALSE(dir.exists(dead));
    EXPECT_TRUE(dir.exists(running));
    EXPECT_TRUE(dir.exists("s.ini.save-notes"));
    EXPECT_TRUE(dir.exists("t.ini.save-1-aaaaaa"));
    EXPECT_EQ(dir.read("s.ini"), QByteArray("[S]\nk=v\n"));
}

TEST(IniFile, SaveSyncsTheFileAndThenItsFolderAfterTheRename)
{
    TempDir dir;
    const QString path = dir.write("f.ini", "[S]\nk=old\n");
    TIniFile ini(path);
    ini.WriteString("S", "k", "new");
    // Watches the real name from after the setup write, so the only syncs recorded are those of
    // the save.
    SyncWatch watch(path);
    ini.UpdateFile();
    const auto &syncs = watch.syncs();
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_FALSE(syncs[0].folder);
    // At the first sync the real name still has the old content, so a crash at this point loses
    // nothing.
    EXPECT_EQ(syncs[0].watchedContent, QByteArray("[S]\nk=old\n"))
        << "the temporary is synced first";
    EXPECT_TRUE(syncs[1].folder);
    EXPECT_EQ(syncs[1].watchedContent, QByteArray("[S]\nk=new\n")) << "the folder after the rename";
}

// An update that cannot have the file's save lock writes nothing and says so: another program's
// update that does not end, or a link put where the lock goes (it is not followed).
TEST(IniFile, UpdateWithoutTheSaveLockFailsAndChangesNothing)
{
    const struct
    {
        const char *name;
        QString why; // after "Unable to write to PATH: "
        // Sets up the obstacle and returns whatever has to stay alive to keep it there, or null
        // when the folder's content is enough.
        std::function<std::unique_ptr<TIniFile>(const TempDir &)> block;
    } cases[] = {
        {"another update holds it", "another program is saving it",
         [](const TempDir &dir) {
             // This object never writes. Opening it for update is enough to take the lock, and it
             // holds the lock while it lives.
             return std::make_unique<TIniFile>(dir.file("s.ini"), TIniFile::ForUpdate);
         }},
        {"a link in the lock's place", "its save lock {dir}/s.ini.lock is a symbolic link",
         [](const TempDir &dir) {
             QFile::link(dir.file("elsewhere"), dir.file("s.ini.lock"));
             return std::unique_ptr<TIniFile>();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = dir.write("s.ini", "[S]\nk=old\n");
        // Kept until the end of the round, since destroying it earlier would free the lock before
        // the second update tries.
        const std::unique_ptr<TIniFile> holder = c.block(dir);
        // The constructor is inside the block too, so the error may come from opening for update
        // or from saving.
        try {
            TIniFile ini(path, TIniFile::ForUpdate);
            ini.WriteString("S", "k", "new");
            ini.UpdateFile();
            // Unlike FAIL, this does not return, so the checks on the files below still run.
            ADD_FAILURE() << "no error raised";
        } catch (const EInOutError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Unable to write to ") + path + ": " +
                                           QString(c.why).replace("{dir}", dir.path()));
        }
        EXPECT_EQ(dir.read("s.ini"), QByteArray("[S]\nk=old\n"));
        // The link points here. Opening the lock through it would have created this file.
        EXPECT_FALSE(dir.exists("elsewhere"));
    }
}
