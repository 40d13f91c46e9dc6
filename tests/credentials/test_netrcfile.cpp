// ~/.netrc: its grammar as ftp(1) and curl read it, the lookup, and a file others can read
// refused.
#include "credentials/netrcfile.h"

#include "tempdir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The login and password found for a host, "login:password", "login" without a password, "-"
// when nothing fits.
QByteArray found(const NetrcFile &file, const QByteArray &host, const QByteArray &login = {})
{
    // An empty login, the default, accepts the first entry that fits the host, whatever its login.
    const std::optional<NetrcFile::Entry> entry = file.lookup(host, login);
    if (!entry)
        return "-";
    // hasPassword tells an empty password from none: `password ""` gives "al:", a missing password
    // gives "al".
    return entry->hasPassword ? entry->login + ':' + entry->password : entry->login;
}

} // namespace

TEST(NetrcFile, ReadsTheGrammar)
{
    struct Case
    {
        const char *what;
        QByteArray text, host;
        QByteArray expected;
    } cases[] = {
        {"one line", "machine a.org login al password pw", "a.org", "al:pw"},
        {"over lines with tabs and CR LF", "machine a.org\r\n\tlogin al\r\n\tpassword pw\r\n",
         "a.org", "al:pw"},
        {"the host in any case", "machine A.Org login al password pw", "a.ORG", "al:pw"},
        {"the first of two entries",
         "machine a login one password 1 machine a login two password 2", "a", "one:1"},
        {"another machine does not fit", "machine b login al password pw", "a", "-"},
        {"default for any other host", "machine b login bl password b default login dl password d",
         "a", "dl:d"},
        {"a default before a machine wins, as ftp(1) reads it",
         "default login dl password d machine a login al password a", "a", "dl:d"},
        {"quoted tokens with blanks", R"(machine a login "al x" password "p w")", "a", "al x:p w"},
        {"escapes inside and outside quotes", R"(machine a login a\ l password "p\"w\\")", "a",
         R"(a l:p"w\)"},
        {"an empty quoted password", R"(machine a login al password "")", "a", "al:"},
        {"a login without password", "machine a login al", "a", "al"},
        {"account is skipped with its value", "machine a account acc login al password pw", "a",
         "al:pw"},
        {"words it does not know are skipped", "machine a port 21 login al password pw", "a",
         "al:pw"},
        {"a comment where a keyword is due",
         "# machine a login x password x\nmachine a login al "
         "password pw",
         "a", "al:pw"},
        {"'#' as a value is a value", "machine a login al password #pw", "a", "al:#pw"},
        {"a macro runs to the empty line",
         "macdef init\nmachine a login mac password mac\n\nmachine a login al password pw", "a",
         "al:pw"},
        {"a CR LF empty line ends a macro too",
         "macdef init\r\nmachine a login mac password m\r\n\r\nmachine a login al password pw", "a",
         "al:pw"},
        {"a macro to the end of the file", "machine a login al password pw\nmacdef x\nlogin no",
         "a", "al:pw"},
        {"what follows a macro belongs to no entry",
         "machine a login al\nmacdef x\ncd /\n\npassword stray", "a", "al"},
        {"a keyword at the end with no value", "machine a login al password", "a", "al:"},
        {"an unclosed quote ends with the file", "machine a login al password \"p w", "a",
         "al:p w"},
        {"empty", "", "a", "-"},
    };
    for (const Case &c : cases) {
        // Names the row in a failure, as the rows share one check.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(found(NetrcFile::parse(c.text), c.host), c.expected);
    }
}

TEST(NetrcFile, LooksUpTheLoginAskedFor)
{
    const NetrcFile file = NetrcFile::parse("machine a login one password 1\n"
                                            "machine a login two password 2\n"
                                            "default login any password 3\n");
    // The first entry for the host is passed over because its login differs; without a login asked
    // for, "one:1" would be found.
    EXPECT_EQ(found(file, "a", "two"), "two:2");
    // The default entry also serves a host that has entries of its own, when the login asked for
    // is the default's.
    EXPECT_EQ(found(file, "a", "any"), "any:3");
    EXPECT_EQ(found(file, "a", "three"), "-");
    // Only the default entry fits host b, and its login is "any": the password of another login
    // must not be handed out for "one".
    EXPECT_EQ(found(file, "b", "one"), "-");
}

TEST(NetrcFile, ReadsAPrivateFileAndRefusesOneOthersCanRead)
{
    TempDir dir;
    const QString path = dir.write(".netrc", "machine a login al password pw\n");
    const QByteArray loginOnly = "machine a login al\n";
    // An empty `text` leaves the file as the row before left it, here with its password. The row
    // that writes loginOnly stands last because it takes that password away: a refusal expected
    // after it would not come.
    struct Case
    {
        // The first two modes give rights to the owner alone. Each of the next four adds a single
        // bit for the group or for others, and a bit to write or execute is refused like one to
        // read.
        mode_t mode;
        QByteArray text;
        bool used;
    } cases[] = {
        {0600, "", true},  {0400, "", true},  {0640, "", false},       {0604, "", false},
        {0620, "", false}, {0601, "", false}, {0644, loginOnly, true}, // no password: nothing to
                                                                       // keep private, as ftp(1)
                                                                       // has it
    };
    for (const Case &c : cases) {
        // The mode appears as a decimal number in a failure: 0640 is shown as 416.
        SCOPED_TRACE(c.mode);
        if (!c.text.isEmpty())
            dir.write(".netrc", c.text);
        // Set after the text is written, so the row's mode holds when the file is read.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        const NetrcFile file = NetrcFile::read(path);
        EXPECT_EQ(file.error().isEmpty(), c.used) << file.error().toStdString();
        // A refused file must give no entries either, so a caller that does not look at error()
        // still gets no password from it.
        EXPECT_EQ(found(file, "a") != "-", c.used);
        if (!c.used) {
            EXPECT_EQ(file.error(), path +
                                        " holds passwords and others can read it or it is not "
                                        "yours: not used (make it private with: chmod 600 " +
                                        path + ")");
        }
    }
}

TEST(NetrcFile, RefusesAFileOfAnotherUser)
{
    // Changing a file's owner takes root, so for other users the test is skipped and not failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    TempDir dir;
    const QString path = dir.write(".netrc", "machine a login al password pw\n");
    // With 0600 the mode is in order, which leaves the owner as the one reason to refuse. Root can
    // open the file all the same, so the refusal is no mere failure to read it.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    EXPECT_FALSE(NetrcFile::read(path).error().isEmpty());
    EXPECT_EQ(found(NetrcFile::read(path), "a"), "-");
}

TEST(NetrcFile, AMissingFileIsEmptyAndOtherFailuresAreSaid)
{
    TempDir dir;
    // Having no ~/.netrc is normal: the result is an empty list without an error, so nothing needs
    // to be said about it.
    const NetrcFile missing = NetrcFile::read(dir.file("none"));
    EXPECT_TRUE(missing.error().isEmpty());
    EXPECT_TRUE(missing.entries().isEmpty());

    // The path exists, so unlike a missing file this is reported, and the message names the path.
    EXPECT_EQ(NetrcFile::read(dir.mkdir("folder")).error(),
              dir.file("folder") + " is not a regular file of at most 1 MiB that can be read: not "
                                   "used");
    // One byte more than the limit. The file holds only blanks, which would otherwise read as no
    // entries and no error, so the error can come only from the size.
    const QString large = dir.write("large", QByteArray(NetrcFile::MaxSize + 1, ' '));
    EXPECT_FALSE(NetrcFile::read(large).error().isEmpty());
}

TEST(NetrcFile, TheDefaultPathIsInTheHomeFolder)
{
    // Built from the home folder of whoever runs the test, so the check does not depend on the
    // machine.
    EXPECT_EQ(NetrcFile::defaultPath(), QDir::homePath() + "/.netrc");
}
