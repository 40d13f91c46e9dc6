// DownloadFile: gathered writes, write-back started as the download goes, the durable commit.
#include "downloadfile.h"

#include "platform/files/foldersync.h"

#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One write moves this much: small enough to stay in the processor's cache while it is filled.
constexpr std::size_t WriteBlock = 256 * 1024;
// Write-back to the disk is started for each stretch this long, so dirty pages never pile up.
constexpr std::int64_t WriteBackStretch = 4 * 1024 * 1024;

} // namespace

DownloadFile::DownloadFile() = default;

// The temporary file removes itself; a sync under way ends on its own copy of the descriptor.
DownloadFile::~DownloadFile()
{
    if (m_sync)
        m_sync->abandon();
}

bool DownloadFile::open(const QString &target)
{
    const QFileInfo info(target);
    auto file =
        std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") +
                                         info.fileName() + QStringLiteral(".sitelark-XXXXXX"));
    if (!file->open()) {
        m_error = errno;
        return false;
    }
    m_file = std::move(file);
    m_target = info.absoluteFilePath();
    m_buffer.resize(WriteBlock);
    return true;
}

bool DownloadFile::write(const char *data, std::size_t length)
{
    while (length > 0) {
        if (m_used == m_buffer.size() && !writeOut())
            return false;
        const std::size_t taken = std::min(length, m_buffer.size() - m_used);
        std::copy_n(data, taken, m_buffer.begin() + qsizetype(m_used));
        m_used += taken;
        data += taken;
        length -= taken;
    }
    return true;
}

bool DownloadFile::writeOut()
{
    const int fd = m_file->handle();
    std::size_t done = 0;
    while (done < m_used) {
        const ssize_t n = ::write(fd, m_buffer.data() + done, m_used - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : EIO;
            return false;
        }
        done += std::size_t(n);
    }
    m_written += std::int64_t(m_used);
    m_used = 0;
    if (m_written - m_started >= WriteBackStretch) {
        // Only starts the writing: the transfer does not wait for the disk here.
        ::sync_file_range(fd, m_started, m_written - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = m_written;
    }
    return true;
}

void DownloadFile::commit(mode_t mode, QObject *receiver, std::function<void(Commit)> done)
{
    const int fd = m_file->handle();
    int copy = -1;
    if (writeOut() && (::fchmod(fd, mode) != 0 || (copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0))
        m_error = errno;
    if (copy < 0) {
        done(Commit::Failed); // may destroy this file: nothing of it is touched after
        return;
    }
    m_sync = Sync::start(
        receiver,
        [copy] {
            const int failed = ::fsync(copy) == 0 ? 0 : errno;
            ::close(copy);
            return failed;
        },
        [this, done = std::move(done)](int syncError) {
            m_sync.reset();
            done(rename(syncError));
        });
}

DownloadFile::Commit DownloadFile::rename(int syncError)
{
    m_error = syncError;
    if (m_error == 0 && ::rename(QFile::encodeName(m_file->fileName()).constData(),
                                 QFile::encodeName(m_target).constData()) != 0)
        m_error = errno;
    if (m_error != 0)
        return Commit::Failed;
    m_file->setAutoRemove(false);
    // The rename lasts a power cut only once the folder is on disk too; a file system that
    // cannot sync a folder has nothing more to do.
    syncFolderOf(QFile::encodeName(m_target).constData());
    return Commit::Done;
}
