// File digests read in blocks of 1 MiB.
#include "filehasher.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Large enough that a site's pages are one read each, small enough to stay in the cache.
constexpr std::size_t BufferSize = 1 << 20;

} // namespace

FileHasher::FileHasher()
    : m_buffer(new char[BufferSize])
{}

FileHasher::~FileHasher() = default;

FileHasher::Result FileHasher::hash(int fd)
{
    Result result;
    for (;;) {
        const ssize_t got = ::read(fd, m_buffer.get(), BufferSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            m_sha.finish(); // the next file starts afresh
            m_md5.finish();
            return result;
        }
        if (got == 0)
            break;
        m_sha.add(m_buffer.get(), std::size_t(got));
        if (m_withMd5)
            m_md5.add(m_buffer.get(), std::size_t(got));
        result.size += got;
    }
    result.sha256 = m_sha.finish();
    if (m_withMd5)
        result.md5 = m_md5.finish();
    return result;
}
