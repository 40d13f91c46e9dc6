// prepareRuntimeDir: the runtime folder made private, taken, or left alone when it is not ours.
#include "platform/desktop/runtimedir.h"

#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs with XDG_RUNTIME_DIR unset and the temporary directory in a folder of the test's own.
class RuntimeDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_tmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        m_tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", m_tmp);
    }
    static int mode(const QString &path)
    {
        struct stat info;
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777)
                                                                        : -1;
    }
    static QString announced() { return QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")); }

    TempDir tmp;
    TempDir elsewhere;

private:
    QByteArray m_runtime, m_tmp;
};

} // namespace

TEST_F(RuntimeDir, MadePrivateWhenMissingOrTooOpen)
{
    ASSERT_TRUE(prepareRuntimeDir());
    const QString made = announced();
    EXPECT_TRUE(made.startsWith(tmp.path() + "/runtime-")) << made.toStdString();
    EXPECT_TRUE(QFileInfo(made).isDir());
    EXPECT_EQ(mode(made), 0700);

    // Taken again at the next start, its mode mended.
    ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), 0755), 0);
    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(prepareRuntimeDir());
    EXPECT_EQ(announced(), made);
    EXPECT_EQ(mode(made), 0700);
}

TEST_F(RuntimeDir, AnnouncedFolderIsKeptAndALinkIsNotTaken)
{
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_TRUE(prepareRuntimeDir());
    EXPECT_EQ(announced(), "/run/user/4242");

    // Someone placed a link where the folder would be: it is not followed.
    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(prepareRuntimeDir());
    const QString name = announced();
    ASSERT_TRUE(QDir(name).removeRecursively());
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(elsewhere.path(), name));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(prepareRuntimeDir());
    EXPECT_TRUE(announced().isEmpty());
    EXPECT_EQ(mode(elsewhere.path()), 0755) << "the link's target is left as it was";
}
