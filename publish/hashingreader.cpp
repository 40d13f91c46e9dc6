// The upload's reader: one read() of 64 KiB serves 257 of the transfer's pieces.
#include "hashingreader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t BlockSize = 64 * 1024;

} // namespace

HashingReader::HashingReader(std::shared_ptr<SentBytes> sent, QObject *parent)
    : QIODevice(parent)
    , m_sent(std::move(sent))
{}

HashingReader::~HashingReader()
{
    HashingReader::close();
}

bool HashingReader::openFile(const QByteArray &path, int &error)
{
    // Not blocking: a name that has become a FIFO since the walk must not hang the run.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = status.st_size;
    m_buffer.resize(BlockSize);
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool HashingReader::openPart(const QByteArray &path, qint64 offset, qint64 length, int &error)
{
    if (!openFile(path, error))
        return false;
    if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0) {
        error = errno;
        close();
        return false;
    }
    m_size = length;
    m_left = length;
    return true;
}

qint64 HashingReader::bytesAvailable() const
{
    return qint64(m_to - m_from) + QIODevice::bytesAvailable();
}

void HashingReader::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    QIODevice::close();
}

qint64 HashingReader::readData(char *data, qint64 maxSize)
{
    // The whole piece when the file holds it, across the end of a block too: a short piece
    // reads as a file that shrank.
    qint64 done = 0;
    while (done < maxSize) {
        if (m_from == m_to && !refill())
            break;
        const std::size_t count = std::min<std::size_t>(std::size_t(maxSize - done), m_to - m_from);
        std::memcpy(data + done, m_buffer.data() + m_from, count);
        m_from += count;
        done += qint64(count);
    }
    if (done == 0 && m_failed)
        return -1;
    m_sent->hash.add(data, std::size_t(done));
    m_sent->size += done;
    return done;
}

bool HashingReader::refill()
{
    if (m_left == 0)
        return false;
    const std::size_t want =
        m_left < 0 ? m_buffer.size() : std::min<std::size_t>(m_buffer.size(), std::size_t(m_left));
    ssize_t got;
    do
        got = ::read(m_fd, m_buffer.data(), want);
    while (got < 0 && errno == EINTR);
    if (got > 0 && m_left > 0)
        m_left -= got;
    m_failed = got < 0;
    m_from = 0;
    m_to = got > 0 ? std::size_t(got) : 0;
    return got > 0;
}
