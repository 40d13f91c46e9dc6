// TIniFile: the profile semantics on real files, atomic replacement and its failure.
#include "platform/exception.h"
#include "platform/inifile.h"

#include "tempdir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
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
    ini.WriteString("MAIN", "URL", "new");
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
    EXPECT_EQ(TIniFile(path).ReadString("S", "k", "").length(), 255);
}

TEST(IniFile, PrivateFileIsOwnerOnlyAndOthersKeepTheirMode)
{
    TempDir dir;
    TIniFile secret(dir.file("p.ini"));
    secret.setPrivate(true);
    secret.WriteString("Authentification", "Passwd", "0123456789ABCDEF");
    secret.UpdateFile();
    EXPECT_EQ(modeOf(dir.file("p.ini")), mode_t(0600));

    const QString plain = dir.write("q.ini", "[S]\n");
    ::chmod(QFile::encodeName(plain).constData(), 0640);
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
    ini.WriteString("S", "k", "v");
    try {
        ini.UpdateFile();
        FAIL() << "no error raised";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unable to write to ") + blocked);
    }
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);

    TIniFile nowhere(dir.file("missing/dir/x.ini"));
    nowhere.WriteString("S", "k", "v");
    EXPECT_THROW(nowhere.UpdateFile(), EInOutError);
}
