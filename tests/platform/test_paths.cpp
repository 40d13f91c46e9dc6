// Where the program keeps its files: beside itself, or for a package's program in the user's
// config folder and the share folder; and the first start's copy of the packaged settings.
#include "platform/files/paths.h"

#include "tempdir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the object's life, or unsets it with a null value.
class EnvValue
{
public:
    // The initialisers read the old value before the body changes it, so the destructor can put it
    // back. m_had is kept apart from m_old so that a variable that was unset is unset again, not
    // left set to an empty text.
    EnvValue(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        // Null and empty differ here: QByteArray() removes the variable, while "" leaves it set
        // with an empty value.
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~EnvValue() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }
    // A copy would restore the variable a second time, perhaps after another object had set it.
    EnvValue(const EnvValue &) = delete;
    EnvValue &operator=(const EnvValue &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

// QFileInfo reports the current user's rights beside the owner's, so a folder of mode 0700 that we
// own gives both sets of flags. Any group or other bit makes the comparison fail.
QFile::Permissions privateFolder()
{
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
           QFile::WriteUser | QFile::ExeUser;
}

} // namespace

TEST(Paths, ProgramFilesSitBesideTheProgramUnlessAPackageInstalledIt)
{
    // The config folder is handed in as text, so the table depends neither on the environment nor
    // on files that exist.
    const QString config = QStringLiteral("/home/me/.config");
    const struct
    {
        const char *program;
        // An empty defaultSettings goes with every row whose files sit beside the program. The
        // rows also show that a suffix such as .bin is replaced, that a dot in the folder's name
        // is left alone, and that /usr/binaries does not count as /usr/bin although it begins with
        // the same letters.
        const char *settings, *key, *help, *defaultSettings;
    } cases[] = {
        {"/home/me/SiteLark/sitelark", "/home/me/SiteLark/sitelark.ini",
         "/home/me/SiteLark/sitelark.key", "/home/me/SiteLark/sitelark.hlp", ""},
        {"/home/me/site.lark/sitelark.bin", "/home/me/site.lark/sitelark.ini",
         "/home/me/site.lark/sitelark.key", "/home/me/site.lark/sitelark.hlp", ""},
        {"/usr/bin/sitelark", "/home/me/.config/sitelark/sitelark.ini",
         "/home/me/.config/sitelark/sitelark.key", "/usr/share/sitelark/sitelark.hlp",
         "/usr/share/sitelark/sitelark.ini"},
        {"/usr/local/bin/sitelark", "/home/me/.config/sitelark/sitelark.ini",
         "/home/me/.config/sitelark/sitelark.key", "/usr/local/share/sitelark/sitelark.hlp",
         "/usr/local/share/sitelark/sitelark.ini"},
        // A build folder that happens to lie under /usr is not a package's.
        {"/usr/src/sitelark/build/bin/sitelark", "/usr/src/sitelark/build/bin/sitelark.ini",
         "/usr/src/sitelark/build/bin/sitelark.key", "/usr/src/sitelark/build/bin/sitelark.hlp",
         ""},
        {"/usr/binaries/sitelark", "/usr/binaries/sitelark.ini", "/usr/binaries/sitelark.key",
         "/usr/binaries/sitelark.hlp", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        const ProgramFiles files = programFiles(QString::fromUtf8(c.program), config);
        EXPECT_EQ(files.settings, QString::fromUtf8(c.settings));
        EXPECT_EQ(files.key, QString::fromUtf8(c.key));
        EXPECT_EQ(files.help, QString::fromUtf8(c.help));
        EXPECT_EQ(files.defaultSettings, QString::fromUtf8(c.defaultSettings));
    }
}

TEST(Paths, ConfigHomeIsTheAbsoluteXdgValueOrTheHomesConfigFolder)
{
    // HOME is fixed for the whole table, so the fallback is the same on every machine.
    const EnvValue home("HOME", "/home/me");
    const struct
    {
        QByteArray value; // null: unset
        const char *expected;
    } cases[] = {
        {"/srv/me/conf/", "/srv/me/conf"},
        {QByteArray(), "/home/me/.config"},
        {"", "/home/me/.config"},
        {"relative/conf", "/home/me/.config"},
    };
    for (const auto &c : cases) {
        // Made anew in each round and destroyed at its end, so no row sees the value of the one
        // before.
        const EnvValue config("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(xdgConfigHome(), QString::fromUtf8(c.expected)) << c.value.constData();
    }
}

TEST(Paths, FirstStartCopiesThePackagedSettingsIntoAPrivateFolder)
{
    TempDir dir;
    const QByteArray packaged = "; packaged\n[Mail Configuration]\nSMTPPort=25\n";
    // write() creates the packaged file and returns its path, which becomes the default to copy
    // from. Nothing has been created under config yet.
    const ProgramFiles files{dir.file("config/sitelark/sitelark.ini"),
                             {},
                             {},
                             dir.write("share/sitelark.ini", packaged)};
    ASSERT_TRUE(provideSettings(files));
    EXPECT_EQ(dir.read("config/sitelark/sitelark.ini"), packaged);
    // Both levels were missing, so the parent must come out private too, not just the innermost
    // folder.
    for (const char *folder : {"config", "config/sitelark"})
        EXPECT_EQ(QFileInfo(dir.file(folder)).permissions(), privateFolder()) << folder;
    EXPECT_TRUE(QFileInfo(files.settings).isWritable());
}

TEST(Paths, AnExistingSettingsFileOrLinkIsNeverReplaced)
{
    const struct
    {
        const char *name;
        bool link; // a link to a file not there yet
    } cases[] = {{"a file", false}, {"a dangling link", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString settings = dir.file("config/sitelark/sitelark.ini");
        if (c.link) {
            // The link needs its folder to exist, while the folder of its target is deliberately
            // not made, so the link dangles.
            dir.mkdir("config/sitelark");
            ASSERT_TRUE(QFile::link(dir.file("dotfiles/sitelark.ini"), settings));
        } else {
            dir.write("config/sitelark/sitelark.ini", "[Main]\nURL=http://mine/\n");
        }
        const ProgramFiles files{settings, {}, {}, dir.write("share/sitelark.ini", "[Main]\n")};
        EXPECT_TRUE(provideSettings(files));
        // isSymLink looks at the link itself. A plain existence check follows it and would report
        // a dangling link as missing, as if a copy were due.
        EXPECT_EQ(QFileInfo(settings).isSymLink(), c.link);
        // Nothing may be created through the link at the place it points to.
        EXPECT_FALSE(dir.exists("dotfiles/sitelark.ini"));
        if (!c.link) {
            EXPECT_EQ(dir.read("config/sitelark/sitelark.ini"), "[Main]\nURL=http://mine/\n");
        }
    }
}

TEST(Paths, WithoutAPackagedDefaultOnlyTheFolderIsMadeAndAFolderThatCannotBeMadeFails)
{
    TempDir dir;
    const QString settings = dir.file("config/sitelark/sitelark.ini");
    // An empty default returns true before any folder is made; a default that is named but
    // missing, as below, still makes the folder.
    EXPECT_TRUE(provideSettings({settings, {}, {}, {}})) << "beside the program: nothing to do";
    EXPECT_FALSE(dir.exists("config"));
    EXPECT_TRUE(provideSettings({settings, {}, {}, dir.file("share/missing.ini")}));
    EXPECT_TRUE(QFileInfo(dir.file("config/sitelark")).isDir()) << "for the first save";
    EXPECT_FALSE(dir.exists("config/sitelark/sitelark.ini"));

    const QString packaged = dir.write("share/sitelark.ini", "[Main]\n");
    // A plain file stands where a parent folder is needed, so the folder cannot be created and the
    // call reports false.
    const QString underAFile = dir.write("plain-file", "not a folder") + "/sitelark/sitelark.ini";
    EXPECT_FALSE(provideSettings({underAFile, {}, {}, packaged}));
}
