// The settings store on real files: load cases, save order and the rewrite rules.
#include "settings/settingsstore.h"

#include "platform/core/exception.h"
#include "platform/files/inifile.h"

#include "tempdir.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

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
         EXPECT_EQ(s.Hostlist[0], "http://a/");
         EXPECT_TRUE(s.Hostlist[1].isEmpty());
         EXPECT_EQ(s.Hostlist[2], "http://c/");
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
    {"long names and prefixes kept whole, other long values cut",
     "[Main]\nURL=" + QByteArray(300, 'u') + "\nLocal=" + QByteArray(300, 'l') +
         "\n[Browse and Edit]\nEditor=" + QByteArray(300, 'e') + "\n[Hostlist]\nNumber=1\nhost0=" +
         QByteArray(300, 'h') + "\n[Equivalence]\nAbsolute=" + QByteArray(300, 'a') +
         "\nURL=" + QByteArray(300, 'q') + "\n",
     [](const SettingsStore &s) {
         EXPECT_EQ(s.URL, QByteArray(300, 'u'));
         EXPECT_EQ(s.Local, QByteArray(300, 'l'));
         EXPECT_EQ(s.Hostlist, QList<QByteArray>{QByteArray(300, 'h')});
         EXPECT_EQ(s.Absolute, QByteArray(300, 'a'));
         EXPECT_EQ(s.EquivalenceURL, QByteArray(300, 'q'));
         EXPECT_EQ(s.Editor.length(), 255);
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
        EXPECT_EQ(store.caFilePath(), c.read);
        store.SaveSettings();
        EXPECT_TRUE(dir.read("sitelark.ini").contains("[TLS]\nCAFile=" + c.written + "\n"));
    }
}

// The window's size is written once the window set it, and read back within bounds.
TEST(SettingsStore, WindowSizeIsWrittenOnceSetAndReadWithinBounds)
{
    TempDir dir;
    SettingsStore store = loaded(dir, "[Main]\nURL=u\n");
    store.SaveSettings();
    EXPECT_FALSE(dir.read("sitelark.ini").contains("[Window]")) << "never set, never written";
    store.WindowWidth = 700;
    store.SaveSettings();
    EXPECT_TRUE(dir.read("sitelark.ini").endsWith("[Window]\nWidth=700\n"))
        << dir.read("sitelark.ini").toStdString();
    store.WindowLogHeight = 480;
    store.SaveSettings();
    EXPECT_EQ(loaded(dir, dir.read("sitelark.ini")).WindowLogHeight, 480);
    const struct
    {
        QByteArray written;
        int read;
    } cases[] = {{"640", 640}, {"0x200", 512}, {"-3", 0}, {"99999", 16384}, {"wide", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written.constData());
        EXPECT_EQ(loaded(dir, "[Window]\nWidth=" + c.written + "\n").WindowWidth, c.read);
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

// The Publish Site dialog's options: written once the dialog set them, beside a hand-written
// exclude list, and read back within the publisher's bounds.
TEST(SettingsStore, PublishOptionsAreWrittenOnceSetAndReadWithinBounds)
{
    TempDir dir;
    SettingsStore store = loaded(dir, "[Main]\nURL=u\n[Publish]\nExclude=*~\n");
    store.SaveSettings();
    EXPECT_TRUE(dir.read("sitelark.ini").contains("[Publish]\nExclude=*~\n\n"));
    store.publishJobs = 7;
    store.publishDelete = true;
    store.SaveSettings();
    EXPECT_TRUE(dir.read("sitelark.ini").contains("[Publish]\nExclude=*~\nDelete=1\nJobs=7\n"))
        << dir.read("sitelark.ini").toStdString();
    const struct
    {
        QByteArray written;
        int read;
    } cases[] = {{"16", 16}, {"0", 1}, {"99", 16}, {"many", 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written.constData());
        EXPECT_EQ(loaded(dir, "[Publish]\nJobs=" + c.written + "\n").publishJobs, c.read);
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

// A URL typed with its credentials is refused at the transfer; what is kept of it at the save
// holds the user name, never the password.
TEST(SettingsStore, PasswordTypedIntoAUrlIsNeverSaved)
{
    TempDir dir;
    SettingsStore store(dir.file("sitelark.ini"));
    store.URL = "http://alice:s3cret@srv/a.htm";
    store.EquivalenceURL = "http://alice:s3cret@srv/";
    store.Hostlist = {"https://bob:hunter2@srv/b.htm", "http://srv/c.htm"};
    store.Number = 2;
    store.SaveSettings();
    const QByteArray saved = dir.read("sitelark.ini");
    EXPECT_FALSE(saved.contains("s3cret"));
    EXPECT_FALSE(saved.contains("hunter2"));
    SettingsStore next(dir.file("sitelark.ini"));
    next.LoadSettings();
    EXPECT_EQ(next.URL, "http://alice@srv/a.htm");
    EXPECT_EQ(next.EquivalenceURL, "http://alice@srv/");
    ASSERT_EQ(next.Hostlist.size(), 2);
    EXPECT_EQ(next.Hostlist[0], "https://bob@srv/b.htm");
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
        EXPECT_EQ(error.message(), "Unable to write to " + blocked + ": it is not a regular file");
    }
    EXPECT_EQ(store.URL, "http://srv/");
}

// The server the credentials belong to: recorded beside them, and for a file from before it was
// recorded, the server of the saved URL.
TEST(SettingsStore, CredentialsServerIsRecordedOrTakenFromTheSavedURL)
{
    const struct
    {
        const char *name;
        QByteArray content;
        QByteArray server;
    } cases[] = {
        {"recorded", "[Authentification]\nUser=alice\nServer=https://srv.example:8443\n",
         "https://srv.example:8443"},
        {"recorded as typed by hand", "[Authentification]\nServer=http://SRV.example\n",
         "http://srv.example:80"},
        {"recorded empty: none yet, whatever the URL",
         "[Main]\nURL=http://srv/page.htm\n[Authentification]\nServer=\n", ""},
        {"recorded, but no server", "[Authentification]\nServer=srv\n", ""},
        {"older file: the saved URL's server", "[Main]\nURL=http://srv:8080/a/page.htm\n",
         "http://srv:8080"},
        {"older file, https without a port", "[Main]\nURL=https://Srv/a.htm\n", "https://srv:443"},
        {"older file without a URL", "[Authentification]\nUser=alice\n", ""},
        {"older file, a URL of no server", "[Main]\nURL=ftp://srv/a.htm\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SettingsStore store = loaded(dir, c.content);
        EXPECT_EQ(store.Server.toByteArray(), c.server);
        EXPECT_EQ(store.credentialsBelongTo(c.server), !c.server.isEmpty());
        EXPECT_FALSE(store.credentialsBelongTo("http://other:80"));
        // The old keys stay as they were; the server is written beside them and read back.
        store.SaveSettings();
        const QByteArray saved = dir.read("sitelark.ini");
        EXPECT_TRUE(saved.contains("\nServer=" + c.server + "\n")) << saved.toStdString();
        EXPECT_EQ(loaded(dir, saved).Server.toByteArray(), c.server);
    }
}

TEST(SettingsStore, LongNamesAndPrefixesAreSavedWhole)
{
    TempDir dir;
    SettingsStore store(dir.file("sitelark.ini"));
    store.URL = "http://srv/" + QByteArray(290, 'u');
    store.Local = "/home/me/" + QByteArray(290, 'l');
    store.Hostlist = {"http://srv/" + QByteArray(290, 'h'), "http://srv/short"};
    store.Number = 2;
    store.Absolute = "/home/me/" + QByteArray(290, 'a') + '/';
    store.EquivalenceURL = "http://srv/" + QByteArray(290, 'q') + '/';
    store.SaveSettings();
    const SettingsStore next = loaded(dir, dir.read("sitelark.ini"));
    EXPECT_EQ(next.URL, store.URL);
    EXPECT_EQ(next.Local, store.Local);
    EXPECT_EQ(next.Hostlist, store.Hostlist);
    EXPECT_EQ(next.Absolute, store.Absolute);
    EXPECT_EQ(next.EquivalenceURL, store.EquivalenceURL);
}

namespace {

QStringList entries(const SettingsStore &s)
{
    QStringList texts;
    for (const QByteArray &entry : s.Hostlist)
        texts << QString::fromUtf8(entry);
    return texts;
}

void add(SettingsStore &s, const char *entry)
{
    s.Hostlist.append(entry);
    s.Number = int(s.Hostlist.size());
}

void remove(SettingsStore &s, const char *entry)
{
    s.Hostlist.removeOne(QByteArray(entry));
    s.Number = int(s.Hostlist.size());
}

// Two copies of the program started on one file, each changing something before it saves.
struct TwoCopiesCase
{
    const char *name;
    QByteArray file;
    std::function<void(SettingsStore &)> first, second;
    // The file after the first copy saved, then the second, then the first again (as its window
    // closes): as the next start reads it, its text and its permission bits.
    std::function<void(const SettingsStore &, const QByteArray &, mode_t)> check;
};

const QByteArray ThreeEntries = "[Hostlist]\nNumber=3\nhost0=http://a/\nhost1=http://b/\n"
                                "host2=http://c/\n";
const auto Untouched = [](SettingsStore &) {
};

const TwoCopiesCase TwoCopiesCases[] = {
    {"each adds an entry and changes a key of its own", ThreeEntries,
     [](SettingsStore &s) {
         add(s, "http://x/");
         s.URL = "http://x/page.htm";
     },
     [](SettingsStore &s) {
         add(s, "http://y/");
         s.ProxyHost = "proxy.example.org";
     },
     [](const SettingsStore &s, const QByteArray &, mode_t) {
         // The later save's order, then what only the file had.
         EXPECT_EQ(entries(s),
                   QStringList({"http://a/", "http://b/", "http://c/", "http://y/", "http://x/"}));
         EXPECT_EQ(s.Number, 5);
         EXPECT_EQ(s.URL, "http://x/page.htm");
         EXPECT_EQ(s.ProxyHost, "proxy.example.org");
     }},
    {"one removes, the other adds", ThreeEntries, [](SettingsStore &s) { remove(s, "http://b/"); },
     [](SettingsStore &s) { add(s, "http://y/"); },
     [](const SettingsStore &s, const QByteArray &, mode_t) {
         EXPECT_EQ(entries(s), QStringList({"http://a/", "http://c/", "http://y/"}));
         EXPECT_EQ(s.Number, 3);
     }},
    {"each removes another entry", ThreeEntries, [](SettingsStore &s) { remove(s, "http://a/"); },
     [](SettingsStore &s) { remove(s, "http://c/"); },
     [](const SettingsStore &s, const QByteArray &, mode_t) {
         EXPECT_EQ(entries(s), QStringList{"http://b/"});
     }},
    {"both add the same entry", ThreeEntries, [](SettingsStore &s) { add(s, "http://x/"); },
     [](SettingsStore &s) { add(s, "http://x/"); },
     [](const SettingsStore &s, const QByteArray &, mode_t) {
         EXPECT_EQ(entries(s), QStringList({"http://a/", "http://b/", "http://c/", "http://x/"}));
     }},
    {"the other sorts the list, this one adds", "[Hostlist]\nNumber=2\nhost0=z\nhost1=a\n",
     [](SettingsStore &s) { add(s, "m"); },
     [](SettingsStore &s) {
         s.Hostlist = {"a", "z"};
     },
     [](const SettingsStore &s, const QByteArray &, mode_t) {
         EXPECT_EQ(entries(s), QStringList({"a", "z", "m"}));
     }},
    {"two keys of one section", "[Main]\nURL=u\nLocal=l\nLog=0\n",
     [](SettingsStore &s) { s.Log = true; }, [](SettingsStore &s) { s.Local = "/site/index.htm"; },
     [](const SettingsStore &s, const QByteArray &, mode_t) {
         EXPECT_TRUE(s.Log);
         EXPECT_EQ(s.Local, "/site/index.htm");
         EXPECT_EQ(s.URL, "u");
     }},
    {"both change one key: the later save holds", "",
     [](SettingsStore &s) { s.MailServer = "first.example.org"; },
     [](SettingsStore &s) { s.MailServer = "second.example.org"; },
     [](const SettingsStore &s, const QByteArray &, mode_t) {
         EXPECT_EQ(s.MailServer, "second.example.org");
     }},
    {"a password the other copy remembered stays", "[Authentification]\nUser=old\nremember=0\n",
     [](SettingsStore &s) { s.Editor = "kate"; },
     [](SettingsStore &s) {
         s.User = "bob";
         s.remember = true;
         s.Passwd = "pw";
     },
     [](const SettingsStore &s, const QByteArray &, mode_t mode) {
         EXPECT_EQ(s.Editor, "kate");
         EXPECT_EQ(s.User, "bob");
         EXPECT_EQ(s.Passwd, "pw");
         EXPECT_EQ(mode, mode_t(0600)) << "a file holding a password stays the owner's";
     }},
    {"the credentials go as one", "[Authentification]\nUser=old\nremember=0\n",
     [](SettingsStore &s) { s.User = "alice"; },
     [](SettingsStore &s) {
         s.remember = true;
         s.Passwd = "pw";
     },
     [](const SettingsStore &s, const QByteArray &, mode_t) {
         EXPECT_EQ(s.User, "old") << "the password never joins another copy's user name";
         EXPECT_EQ(s.Passwd, "pw");
     }},
    {"values nobody changed keep their text",
     "[Main]\nLog=yes\n[Authentification]\nremember=0\nPasswd=" + Stored + "\n", Untouched,
     Untouched,
     [](const SettingsStore &s, const QByteArray &file, mode_t) {
         EXPECT_TRUE(file.contains("\nLog=yes\n"));
         EXPECT_FALSE(s.Log);
         EXPECT_TRUE(file.contains("\nPasswd=\n")) << "a password not remembered is wiped";
     }},
};

} // namespace

TEST(SettingsStore, TwoCopiesOnOneFileKeepEachOthersChanges)
{
    for (const TwoCopiesCase &c : TwoCopiesCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SettingsStore first = loaded(dir, c.file);
        SettingsStore second = loaded(dir, c.file);
        c.first(first);
        c.second(second);
        first.SaveSettings();
        second.SaveSettings();
        first.SaveSettings();
        SettingsStore next(dir.file("sitelark.ini"));
        next.LoadSettings();
        struct stat info
        {
        };
        ::stat(QFile::encodeName(dir.file("sitelark.ini")).constData(), &info);
        c.check(next, dir.read("sitelark.ini"), info.st_mode & 0777);
    }
}

// A save that meets another program's update waits for it to end and then writes onto what that
// update left, also when the other program reaches the file through a link.
TEST(SettingsStore, SaveWaitsForAnotherUpdateAndBuildsOnIt)
{
    TempDir dir;
    SettingsStore store = loaded(dir, ThreeEntries);
    ASSERT_EQ(::symlink("sitelark.ini", QFile::encodeName(dir.file("link.ini")).constData()), 0);
    auto other = std::make_unique<TIniFile>(dir.file("link.ini"), TIniFile::ForUpdate);
    add(store, "http://x/");
    std::atomic<bool> saved{false};
    std::thread saver([&] {
        store.SaveSettings();
        saved = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(saved) << "the save went on while another update held the file";
    EXPECT_EQ(dir.read("sitelark.ini"), ThreeEntries);
    other->WriteString("Hostlist", "host3", "http://d/");
    other->WriteInteger("Hostlist", "Number", 4);
    other->WriteString("Proxy Configuration", "Port", "3128");
    other->UpdateFile();
    other.reset();
    saver.join();
    EXPECT_TRUE(saved);
    SettingsStore next(dir.file("sitelark.ini"));
    next.LoadSettings();
    EXPECT_EQ(entries(next),
              QStringList({"http://a/", "http://b/", "http://c/", "http://x/", "http://d/"}));
    EXPECT_EQ(next.ProxyPort, "3128");
    EXPECT_FALSE(dir.exists("sitelark.ini.lock")) << "nothing is left beside the file";
}

namespace {

// What a reader sees at any moment: a whole file, as a save writes it.
void expectWholeFile(const QByteArray &content, const TempDir &scratch)
{
    EXPECT_TRUE(content.endsWith('\n'));
    EXPECT_EQ(sectionOrder(content).size(), 7) << content.toStdString();
    SettingsStore seen(scratch.write("seen.ini", content));
    seen.LoadSettings();
    EXPECT_EQ(seen.Email, "kept@example.org");
    EXPECT_EQ(seen.Number, seen.Hostlist.size());
    EXPECT_FALSE(seen.Hostlist.contains(QByteArray())) << "a host key is missing";
}

QStringList savedEntries(QProcess &saver)
{
    if (saver.state() != QProcess::NotRunning) {
        EXPECT_TRUE(saver.waitForFinished(120000));
    }
    EXPECT_EQ(saver.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(saver.exitCode(), 0) << saver.readAllStandardError().toStdString();
    return QString::fromUtf8(saver.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(SettingsStore, TwoProgramsSavingInALoopLoseNothingAndLeaveNoHalfFile)
{
    TempDir dir, scratch;
    const QString path = dir.file("sitelark.ini");
    SettingsStore seed(path);
    seed.Email = "kept@example.org";
    seed.SaveSettings();

    constexpr int Rounds = 400;
    QProcess a, b;
    a.start(SETTINGS_SAVER, {path, "a", QString::number(Rounds)});
    b.start(SETTINGS_SAVER, {path, "b", QString::number(Rounds)});
    ASSERT_TRUE(a.waitForStarted() && b.waitForStarted());
    int reads = 0;
    while (a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning) {
        expectWholeFile(dir.read("sitelark.ini"), scratch);
        ++reads;
        a.waitForFinished(1);
        b.waitForFinished(1);
        if (::testing::Test::HasFailure())
            break;
    }
    QStringList expected = savedEntries(a) + savedEntries(b);
    EXPECT_GT(reads, 0);

    SettingsStore next(path);
    next.LoadSettings();
    EXPECT_EQ(next.URL, "a" + QByteArray::number(Rounds - 1));
    EXPECT_EQ(next.ProxyHost, ShortString("b" + QByteArray::number(Rounds - 1)));
    EXPECT_EQ(next.Email, "kept@example.org");
    QStringList found = entries(next);
    found.sort();
    expected.sort();
    EXPECT_EQ(found.join(" ").toStdString(), expected.join(" ").toStdString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"sitelark.ini"});
}
