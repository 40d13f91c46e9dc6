// The settings store on real files: load cases, save order and the rewrite rules.
#include "settings/settingsstore.h"

#include "platform/exception.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QStringList sectionOrder(const QByteArray &content)
{
    QStringList names;
    for (const QByteArray &line : content.split('\n'))
        if (line.startsWith('['))
            names << QString::fromUtf8(line);
    return names;
}

SettingsStore loaded(const TempDir &dir, const QByteArray &content)
{
    SettingsStore store(dir.write("sitelark.ini", content));
    store.LoadSettings();
    return store;
}

} // namespace

TEST(SettingsStore, NoFileGivesDefaults)
{
    TempDir dir;
    SettingsStore store(dir.file("sitelark.ini"));
    store.URL = "stale";
    store.Hostlist = {"x"};
    store.LoadSettings();
    EXPECT_TRUE(store.URL.isEmpty());
    EXPECT_TRUE(store.Local.isEmpty());
    EXPECT_FALSE(store.Log);
    EXPECT_FALSE(store.remember);
    EXPECT_FALSE(store.UseProxy);
    EXPECT_FALSE(store.UseEquivalence);
    EXPECT_TRUE(store.Hostlist.isEmpty());
    EXPECT_EQ(store.Number, 0);
    EXPECT_EQ(store.SMTPPort.toByteArray(), "25");
}

namespace {

// A settings file as a user may have edited it, and what loading it gives.
struct LoadCase
{
    const char *name;
    QByteArray content;
    std::function<void(const SettingsStore &)> check;
};

const QByteArray Stored = PasswordCipher().EncipherPassword("s3cret").toByteArray();

const LoadCase LoadCases[] = {
    {"odd booleans",
     "[Main]\nLog=yes\n[Proxy Configuration]\nUseProxy=2\n[Equivalence]\nUse Equivalence=0x1\n",
     [](const SettingsStore &s) {
         EXPECT_FALSE(s.Log);
         EXPECT_TRUE(s.UseProxy);
         EXPECT_TRUE(s.UseEquivalence);
     }},
    {"minus one is true", "[Main]\nLog=-1\n",
     [](const SettingsStore &s) {
         EXPECT_TRUE(s.Log);
     }},
    {"hex count", "[Hostlist]\nNumber=0x0A\n",
     [](const SettingsStore &s) {
         EXPECT_EQ(s.Number, 10);
         EXPECT_EQ(s.Hostlist.size(), 10);
     }},
    {"sparse hotlist",
     "[Hostlist]\nNumber=3\nhost0=http://a/\nhost2=http://c/\nhost3=http://d/\nother=x\n",
     [](const SettingsStore &s) {
         ASSERT_EQ(s.Hostlist.size(), 3);
         EXPECT_EQ(s.Hostlist[0].toByteArray(), "http://a/");
         EXPECT_TRUE(s.Hostlist[1].isEmpty());
         EXPECT_EQ(s.Hostlist[2].toByteArray(), "http://c/");
     }},
    {"negative count reads nothing", "[Hostlist]\nNumber=-2\nhost0=a\n",
     [](const SettingsStore &s) {
         EXPECT_TRUE(s.Hostlist.isEmpty());
     }},
    {"hand-edited count is bounded", "[Hostlist]\nNumber=30000\n",
     [](const SettingsStore &s) {
         EXPECT_EQ(s.Number, SettingsStore::MaxHotlistEntries);
         EXPECT_EQ(s.Hostlist.size(), SettingsStore::MaxHotlistEntries);
     }},
    {"names without case", "[mail configuration]\nmail server=smtp.example.org\nsmtpport=2525\n",
     [](const SettingsStore &s) {
         EXPECT_EQ(s.MailServer.toByteArray(), "smtp.example.org");
         EXPECT_EQ(s.SMTPPort.toByteArray(), "2525");
     }},
    {"remembered password", "[Authentification]\nUser=alice\nremember=1\nPasswd=" + Stored + "\n",
     [](const SettingsStore &s) {
         EXPECT_EQ(s.User.toByteArray(), "alice");
         EXPECT_EQ(s.Passwd.toByteArray(), "s3cret");
     }},
    {"password ignored unless remembered",
     "[Authentification]\nremember=0\nPasswd=" + Stored + "\n",
     [](const SettingsStore &s) {
         EXPECT_TRUE(s.Passwd.isEmpty());
     }},
    {"long value cut", "[Main]\nURL=" + QByteArray(300, 'u') + "\n",
     [](const SettingsStore &s) {
         EXPECT_EQ(s.URL.length(), 255);
     }},
    {"garbled file", QByteArray("\x01\x02[[[\n=\n]]]\nno equals\n\xff\xfe", 25),
     [](const SettingsStore &s) {
         EXPECT_TRUE(s.URL.isEmpty());
         EXPECT_EQ(s.SMTPPort.toByteArray(), "25");
     }},
};

} // namespace

TEST(SettingsStore, LoadCases)
{
    for (const LoadCase &c : LoadCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.check(loaded(dir, c.content));
    }
}

TEST(SettingsStore, FirstSaveWritesSectionsInOrderAndTheSecondMovesHostlistLast)
{
    TempDir dir;
    SettingsStore store(dir.file("sitelark.ini"));
    store.LoadSettings();
    store.Hostlist = {"b", "A"};
    store.Number = 2;
    store.SaveSettings();
    const QByteArray first = dir.read("sitelark.ini");
    EXPECT_EQ(sectionOrder(first),
              QStringList({"[Main]", "[Authentification]", "[Browse and Edit]", "[Hostlist]",
                           "[Proxy Configuration]", "[Equivalence]", "[Mail Configuration]"}));
    EXPECT_TRUE(first.contains("[Main]\nURL=\nLocal=\nLog=0\n"));
    EXPECT_TRUE(first.contains("[Hostlist]\nNumber=2\nhost0=b\nhost1=A\n"));
    EXPECT_TRUE(
        first.contains("[Mail Configuration]\nMail server=\nEmail=\nUser_Name=\nSMTPPort=25\n"));

    store.SaveSettings();
    EXPECT_EQ(sectionOrder(dir.read("sitelark.ini")).last(), "[Hostlist]");
}

TEST(SettingsStore, SaveRewritesHostlistAndKeepsForeignSections)
{
    TempDir dir;
    SettingsStore store = loaded(dir, "[Hostlist]\nNumber=1\nhost0=a\nhost5=stale\nforeign=x\n"
                                      "[Mine]\nkept=yes\n[Mail Configuration]\nMail Server=m\n");
    store.SaveSettings();
    const QByteArray saved = dir.read("sitelark.ini");
    EXPECT_TRUE(saved.contains("[Mine]\nkept=yes\n"));
    EXPECT_TRUE(saved.contains("[Hostlist]\nNumber=1\nhost0=a\n\n"));
    EXPECT_GT(saved.indexOf("[Hostlist]"), saved.indexOf("[Mail Configuration]"));
    EXPECT_FALSE(saved.contains("stale"));
    EXPECT_FALSE(saved.contains("foreign"));
    // The key keeps the spelling the file had.
    EXPECT_TRUE(saved.contains("Mail Server=m\n"));
}

// The extra CA file is read, relative to the settings file's folder, and kept by a save as it was;
// a file without it never gains it (the first save's sections above).
TEST(SettingsStore, CAFileIsReadAndLeftAsWritten)
{
    TempDir dir;
    const struct
    {
        QByteArray written;
        QString read;
    } cases[] = {
        {"certs/company.pem", dir.file("certs/company.pem")},
        {"/etc/ssl/company.pem", "/etc/ssl/company.pem"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SettingsStore store = loaded(dir, "[Main]\nURL=u\n[TLS]\nCAFile=" + c.written + "\n");
        EXPECT_EQ(store.caFile, c.read);
        store.SaveSettings();
        EXPECT_TRUE(dir.read("sitelark.ini").contains("[TLS]\nCAFile=" + c.written + "\n"));
    }
}

// The publisher's exclude list: absent, empty and set are three different settings.
TEST(SettingsStore, PublishExcludeIsReadAndLeftAsWritten)
{
    TempDir dir;
    const struct
    {
        QByteArray file;
        bool present;
        QString read;
    } cases[] = {
        {"[Main]\nURL=u\n", false, ""},
        {"[Main]\nURL=u\n[Publish]\nExclude=\n", true, ""},
        {"[Main]\nURL=u\n[Publish]\nExclude= *~ ; drafts/* \n", true, "*~ ; drafts/*"},
    };
    for (const auto &c : cases) {
        SettingsStore store = loaded(dir, c.file);
        EXPECT_EQ(store.hasPublishExclude, c.present) << c.file.toStdString();
        EXPECT_EQ(store.publishExclude, c.read);
        store.SaveSettings();
        EXPECT_EQ(dir.read("sitelark.ini").contains("[Publish]"), c.present);
    }
}

TEST(SettingsStore, PasswordIsStoredOnlyWhileRememberedAndOwnerOnly)
{
    TempDir dir;
    SettingsStore store(dir.file("sitelark.ini"));
    store.User = "alice";
    store.Passwd = "s3cret";
    store.remember = true;
    store.SaveSettings();
    const QByteArray saved = dir.read("sitelark.ini");
    EXPECT_TRUE(saved.contains(
        "Passwd=" + PasswordCipher().EncipherPassword("s3cret").toByteArray() + "\n"));
    EXPECT_FALSE(saved.contains("s3cret"));
    struct stat info
    {
    };
    ::stat(QFile::encodeName(dir.file("sitelark.ini")).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, mode_t(0600));

    SettingsStore next(dir.file("sitelark.ini"));
    next.LoadSettings();
    EXPECT_EQ(next.Passwd.toByteArray(), "s3cret");

    next.remember = false; // the run keeps the password, the file forgets it
    next.SaveSettings();
    EXPECT_TRUE(dir.read("sitelark.ini").contains("Passwd=\n"));
    EXPECT_EQ(next.Passwd.toByteArray(), "s3cret");
}

TEST(SettingsStore, PasswordTooLongForItsStoredFormIsNotStored)
{
    TempDir dir;
    SettingsStore store(dir.file("sitelark.ini"));
    store.remember = true;
    store.Passwd = ShortString(std::string(121, 'p'));
    store.SaveSettings();
    EXPECT_TRUE(dir.read("sitelark.ini").contains("Passwd=\n"));
    store.Passwd = ShortString(std::string(120, 'p'));
    store.SaveSettings();
    SettingsStore next(dir.file("sitelark.ini"));
    next.LoadSettings();
    EXPECT_EQ(next.Passwd, store.Passwd);
}

TEST(SettingsStore, UnwritableFileRaisesAndStaysAsItWas)
{
    TempDir dir;
    const QString blocked = dir.mkdir("sitelark.ini"); // a folder in the file's place
    SettingsStore store(blocked);
    store.URL = "http://srv/";
    try {
        store.SaveSettings();
        FAIL() << "no error";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.message(), "Unable to write to " + blocked);
    }
    EXPECT_EQ(store.URL.toByteArray(), "http://srv/");
}
