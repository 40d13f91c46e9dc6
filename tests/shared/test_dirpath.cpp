// DirExists and MakeDirPath on real folders.
#include "shared/dirpath.h"

#include "platform/core/exception.h"

#include "tempdir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
ShortString s(const QString &path)
{
    return ShortString::fromQString(path);
}
} // namespace

TEST(DirPath, DirExistsWithAndWithoutTrailingSlash)
{
    // Each name is tried with and without the slash: a slash at the end must not turn the plain
    // file "f" into a directory, nor hide the directory "d".
    TempDir dir;
    dir.mkdir("d");
    dir.write("f", "x");
    EXPECT_TRUE(DirExists(s(dir.file("d"))));
    EXPECT_TRUE(DirExists(s(dir.file("d/"))));
    EXPECT_FALSE(DirExists(s(dir.file("f"))));
    EXPECT_FALSE(DirExists(s(dir.file("f/"))));
    EXPECT_FALSE(DirExists(s(dir.file("none"))));
    EXPECT_TRUE(DirExists("/"));
    EXPECT_FALSE(DirExists(""));
}

TEST(DirPath, MakeDirPathCreatesThreeLevelsParentFirst)
{
    TempDir dir;
    MakeDirPath(s(dir.file("a/b/c/")));
    EXPECT_TRUE(QFileInfo(dir.file("a/b/c")).isDir());
    // Parent first: each level is at least as old as the one below it.
    EXPECT_LE(QFileInfo(dir.file("a")).birthTime(), QFileInfo(dir.file("a/b")).birthTime());
    MakeDirPath(s(dir.file("a/b/c"))); // an existing directory: nothing happens
    // Neither the root nor the empty path leaves anything to create; the test passes as long as
    // these calls do not throw.
    MakeDirPath("/");
    MakeDirPath("");
}

TEST(DirPath, DirectoryThatCannotBeCreatedRaises)
{
    TempDir dir;
    // A plain file stands where the parent directory should be, so creating "sub" below it fails
    // whatever rights the user has.
    dir.write("file", "x");
    EXPECT_THROW(MakeDirPath(s(dir.file("file/sub"))), EInOutError);
}

TEST(DirPath, DirectoryPart)
{
    EXPECT_EQ(directoryPart("/site/a/b.htm").toByteArray(), QByteArray("/site/a/"));
    // Without a slash there is no directory part: the result is empty, not "./".
    EXPECT_EQ(directoryPart("b.htm").toByteArray(), QByteArray());
}
