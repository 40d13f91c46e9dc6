// StagedFile: a synced temporary beside the target, renamed or removed.
#include "stagedfile.h"

#include "foldersync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// One write may take only part of the buffer, so the loop goes on from where it stopped: 4096 of
// 10000 bytes taken leaves 5904. Empty content succeeds without a write.
bool writeAll(int fd, const QByteArray &content)
{
    const char *data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as failure, or the loop could spin forever.
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

mode_t newFileMode()
{
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
} // namespace

StagedFile::~StagedFile()
{
    discard();
}

StagedFile::StagedFile(StagedFile &&other) noexcept
    : m_target(std::move(other.m_target))
    , m_temporary(std::exchange(other.m_temporary, QByteArray()))
{}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept
{
    if (this != &other) {
        // The file staged here goes first, as its name is about to be overwritten.
        discard();
        m_target = std::move(other.m_target);
        m_temporary = std::exchange(other.m_temporary, QByteArray());
    }
    return *this;
}

bool StagedFile::write(const QString &target, const QByteArray &content)
{
    discard();
    const QFileInfo info(target);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) +
        ".staged-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // mkstemp makes the file 0600, hence the fchmod; the fsync puts the content on disk before
    // commit() can rename it.
    bool ok = ::fchmod(fd, newFileMode()) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed step.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temporary.constData());
        return false;
    }
    m_target = QFile::encodeName(target);
    m_temporary = temporary;
    return true;
}

bool StagedFile::commit()
{
    if (!isStaged())
        return false;
    if (::rename(m_temporary.constData(), m_target.constData()) != 0) {
        discard();
        return false;
    }
    // The temporary name no longer exists, so the destructor must find nothing to unlink.
    m_temporary.clear();
    syncFolderOf(m_target.constData());
    return true;
}

void StagedFile::discard()
{
    if (isStaged())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}
