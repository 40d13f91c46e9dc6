// Tests for syncFolder and syncFolderOf: the folder a name leads to, as bytes, and their failures.
#include "platform/files/foldersync.h"

#include "syncwatch.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>

namespace {
// A name the file system holds that is not UTF-8 ("café" in Latin-1): it must reach open() as
// the same bytes, never through a decoded text.
const QByteArray Latin1Folder("caf\xe9");

struct SyncCase
{
    const char *name;
    std::function<bool(const QByteArray &root)> sync;
    int error; // 0 when it syncs
};

const SyncCase SyncCases[] = {
    {"a folder named in Latin-1",
     [](const QByteArray &root) { return syncFolder(root + '/' + Latin1Folder); }, 0},
    {"the folder of a file in it",
     [](const QByteArray &root) { return syncFolderOf(root + '/' + Latin1Folder + "/page.html"); },
     0},
    {"the current folder for a bare name",
     [](const QByteArray &) { return syncFolderOf("page.html"); }, 0},
    {"the root for a name right under it",
     [](const QByteArray &) { return syncFolderOf("/page.html"); }, 0},
    {"a folder that is not there",
     [](const QByteArray &root) { return syncFolder(root + "/missing"); }, ENOENT},
    {"the folder of a file in a missing one",
     [](const QByteArray &root) { return syncFolderOf(root + "/missing/page.html"); }, ENOENT},
    {"a file instead of a folder",
     [](const QByteArray &root) { return syncFolder(root + "/plain"); }, ENOTDIR},
};
} // namespace

TEST(FolderSync, SyncsTheFolderTheBytesNameOrSaysWhyNot)
{
    TempDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir(root + '/' + Latin1Folder, 0700), 0);
    dir.write("plain", "x");
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (const SyncCase &c : SyncCases) {
        SCOPED_TRACE(c.name);
        SyncWatch watch(dir.file("plain"));
        errno = 0;
        const bool synced = c.sync(root);
        const int error = errno;
        EXPECT_EQ(synced, c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(watch.syncs().empty());
        } else {
            ASSERT_EQ(watch.syncs().size(), 1u);
            EXPECT_TRUE(watch.syncs()[0].folder);
        }
    }
    QDir::setCurrent(before);
}
