// A tmpfs of a test's own in a private mount namespace, or a plain folder standing in for it.
#include "smallvolume.h"

#include <QFile>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Mounts made from now on by this thread are its own. Only the calling thread moves, which is
// the test's, and the programs it starts follow it.
bool privateMounts()
{
    thread_local const bool ready =
        ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ready;
}
} // namespace

SmallVolume::SmallVolume(Kind kind, long bytes)
    : m_kind(kind)
{
    const QByteArray target = QFile::encodeName(m_dir.path());
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    const unsigned long flags = kind == Kind::ReadOnly ? MS_RDONLY : 0;
    m_mounted = ::geteuid() == 0 && privateMounts() &&
                ::mount("tmpfs", target.constData(), "tmpfs", flags, options.c_str()) == 0;
    if (m_mounted)
        return;
    if (kind == Kind::Full)
        m_limit = std::make_unique<FileSizeLimit>(rlim_t(bytes));
    else
        ::chmod(target.constData(), 0555);
}

SmallVolume::~SmallVolume()
{
    m_limit.reset();
    const QByteArray target = QFile::encodeName(m_dir.path());
    if (m_mounted)
        ::umount2(target.constData(), MNT_DETACH);
    else
        ::chmod(target.constData(), 0700);
}

int SmallVolume::error() const
{
    if (m_kind == Kind::Full)
        return m_mounted ? ENOSPC : EFBIG;
    return m_mounted ? EROFS : EACCES;
}

bool SmallVolume::refusesWrites() const
{
    const QByteArray probe = QFile::encodeName(m_dir.path() + QStringLiteral("/.probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
}
