// The walk of a site's folder: what it finds, hashes, leaves out and cannot read.
#include "publish/sitewalk.h"

#include "tempdir.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The order of the walk is kept, so comparing with a list checks the sorting as well.
std::vector<QByteArray> pathsOf(const SiteContent &content)
{
    std::vector<QByteArray> paths;
    for (const LocalFile &file : content.files)
        paths.push_back(file.path);
    return paths;
}

// The target need not exist, which the tests use for a dangling link.
void link(const QString &target, const QString &at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()),
              0);
}

TEST(SiteWalk, FindsEveryFileInPathOrderWithItsSizeAndDigest)
{
    const TempDir site;
    // The 17 bytes beyond 3 MiB leave a last read that is not full, so a digest that lost the tail
    // or took stale bytes with it would differ.
    const QByteArray big(3 * (1 << 20) + 17, 'b'); // more than one read
    const struct
    {
        QString name;
        QByteArray content;
    } files[] = {
        {"index.html", "<h1>home</h1>"},
        {"a/x.html", "x"},
        {"a-b.html", "sibling that sorts between a and a/x"},
        {"My Pictures/big photo.jpg", big},
        {QString::fromUtf8("caf\xc3\xa9/men\xc3\xbc.html"), "menu"},
        {"empty.txt", ""},
    };
    for (const auto &f : files)
        site.write(f.name, f.content);

    const SiteContent content = SiteWalk().walk(site.path());

    ASSERT_TRUE(content.error.isEmpty()) << content.error.toStdString();
    // Whole paths are ordered by their bytes: capital M comes before a, and a-b.html before
    // a/x.html because '-' is 0x2D and '/' is 0x2F. Sorting folder by folder, with "a" ahead of
    // "a-b.html", would give another order.
    const std::vector<QByteArray> expected = {
        "My Pictures/big photo.jpg",    "a-b.html",  "a/x.html",
        "caf\xc3\xa9/men\xc3\xbc.html", "empty.txt", "index.html"};
    EXPECT_EQ(pathsOf(content), expected);
    for (const auto &f : files) {
        const auto found =
            std::find_if(content.files.begin(), content.files.end(),
                         [&](const LocalFile &l) { return l.path == f.name.toUtf8(); });
        ASSERT_NE(found, content.files.end()) << f.name.toStdString();
        EXPECT_EQ(found->size, f.content.size());
        EXPECT_EQ(found->sha256, sha256(f.content)) << f.name.toStdString();
    }
    EXPECT_TRUE(content.problems.empty());
}

TEST(SiteWalk, LeavesOutExcludedNamesAndFoldersWithEverythingInThem)
{
    const TempDir site;
    for (const char *name : {"index.html", "index.html~", ".htaccess", ".git/config",
                             "drafts/new.html", "drafts/more/old.html", "art/logo.psd"})
        site.write(name, "x");

    const SiteContent defaults = SiteWalk().walk(site.path());
    EXPECT_EQ(pathsOf(defaults), (std::vector<QByteArray>{"art/logo.psd", "drafts/more/old.html",
                                                          "drafts/new.html", "index.html"}));
    // An excluded folder is listed once under its own name; the config file in it is not listed.
    EXPECT_EQ(defaults.excluded, (std::vector<QByteArray>{".git", ".htaccess", "index.html~"}));

    // Rules passed in replace the default ones, so .git/config and index.html~ are now published.
    // A pattern without a slash also matches deeper down, as *.psd does for art/logo.psd.
    const SiteContent own = SiteWalk(ExcludeRules({"drafts", "*.psd"})).walk(site.path());
    EXPECT_EQ(pathsOf(own),
              (std::vector<QByteArray>{".git/config", ".htaccess", "index.html", "index.html~"}));
    EXPECT_EQ(own.excluded, (std::vector<QByteArray>{"art/logo.psd", "drafts"}));
}

TEST(SiteWalk, FollowsLinksButNotInCirclesAndNamesWhatItCannotPublish)
{
    const TempDir site, shared;
    site.write("index.html", "home");
    shared.write("images/logo.png", "png");
    // The linked folder lies outside the site, yet its file is published under the path of the
    // link.
    link(shared.file("images"), site.file("images"));
    link(site.file("index.html"), site.file("start.html"));
    link(site.file("gone.html"), site.file("dangling.html"));
    site.mkdir("deep");
    // This link leads back to the site's own folder. Followed without a check, it would give
    // deep/up/deep/up and so on without end.
    link(site.path(), site.file("deep/up"));
    // A pipe is neither file nor folder, and opening one to read normally blocks until a writer
    // comes, so the walk has to report it without reading it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(site.file("pipe")).constData(), 0600), 0);

    const SiteContent content = SiteWalk().walk(site.path());

    EXPECT_EQ(pathsOf(content),
              (std::vector<QByteArray>{"images/logo.png", "index.html", "start.html"}));
    // Third in the list is start.html: a link to a file carries the digest of the file it points
    // to.
    EXPECT_EQ(content.files[2].sha256, sha256("home"));
    std::vector<QByteArray> problems;
    for (const WalkProblem &problem : content.problems)
        problems.push_back(problem.path);
    EXPECT_EQ(problems, (std::vector<QByteArray>{"dangling.html", "deep/up", "pipe"}));
    for (const WalkProblem &problem : content.problems)
        EXPECT_FALSE(problem.reason.isEmpty());
}

TEST(SiteWalk, AFolderThatCannotBeReadIsAnErrorNotAnEmptySite)
{
    const TempDir dir;
    dir.write("file", "x");
    // One path does not exist and the other is an ordinary file. Both must give an error that
    // names the path, since an empty result could be taken for a site whose files are all gone.
    for (const QString &folder : {dir.file("missing"), dir.file("file")}) {
        const SiteContent content = SiteWalk().walk(folder);
        EXPECT_TRUE(content.error.contains(folder)) << content.error.toStdString();
        EXPECT_TRUE(content.files.empty());
    }
}

TEST(SiteWalk, StopsWhenCancelled)
{
    const TempDir site;
    site.write("a.html", "a");
    // The flag is set before the walk begins, so the result does not depend on timing and no file
    // may be found.
    const std::atomic<bool> cancel{true};
    const SiteContent content = SiteWalk().walk(site.path(), &cancel);
    EXPECT_TRUE(content.cancelled);
    EXPECT_TRUE(content.files.empty());
}

} // namespace
