// The setup script's wait for a package lock that another program holds.
#include "tempdir.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A write lock of the kind apt and dpkg take (fcntl), held by this process.
class HeldLock
{
public:
    explicit HeldLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600))
    {
        set(F_WRLCK);
    }
    ~HeldLock() { ::close(m_fd); }
    void release() { set(F_UNLCK); }

private:
    void set(short type)
    {
        struct flock lock
        {
        };
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(m_fd, F_SETLK, &lock), 0);
    }
    int m_fd;
};

// Runs the script's wait with one lock file and a bound in seconds.
void startWait(QProcess &script, const QString &lock, int bound)
{
    script.start(QStringLiteral("bash"),
                 {QStringLiteral("-c"),
                  QStringLiteral("source \"$1\"; package_locks=(\"$2\" /nonexistent/lock); "
                                 "lock_wait=$3; wait_for_package_lock"),
                  QStringLiteral("wait"), QStringLiteral(SITELARK_SETUP_SCRIPT), lock,
                  QString::number(bound)});
    ASSERT_TRUE(script.waitForStarted());
}

// A lock file that this process holds, and the script's wait started on it.
struct WaitOnHeldLock
{
    WaitOnHeldLock(const QString &name, int bound)
        : path(dir.write(name, ""))
        , lock(path)
    {
        startWait(script, path, bound);
    }
    TempDir dir;
    QString path;
    HeldLock lock;
    QProcess script;
};

} // namespace

TEST(SetupScript, WaitsForAPackageLockHeldByAnotherProcess)
{
    WaitOnHeldLock held("lock-frontend", 60);
    QProcess &script = held.script;
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.peek(4096).contains("waiting up to 60 s"); }));
    EXPECT_TRUE(script.peek(4096).contains(QByteArray::number(::getpid())))
        << "names the process holding it";
    QTest::qWait(1500);
    EXPECT_EQ(script.state(), QProcess::Running) << "still waiting";
    held.lock.release();
    ASSERT_TRUE(script.waitForFinished(10000));
    EXPECT_EQ(script.exitCode(), 0);
    EXPECT_TRUE(script.readAllStandardOutput().contains("free again"));
}

TEST(SetupScript, GivesUpAfterItsBoundAndSaysWhy)
{
    WaitOnHeldLock held("lock", 2);
    QProcess &script = held.script;
    ASSERT_TRUE(script.waitForFinished(20000));
    EXPECT_EQ(script.exitCode(), 1);
    EXPECT_TRUE(script.readAllStandardError().contains("still in use by process"));
}

TEST(SetupScript, GoesOnAtOnceWhenNoLockIsHeld)
{
    TempDir dir;
    QProcess script;
    startWait(script, dir.write("lock", ""), 60);
    ASSERT_TRUE(script.waitForFinished(5000));
    EXPECT_EQ(script.exitCode(), 0);
    EXPECT_EQ(script.readAll(), QByteArray());
}
