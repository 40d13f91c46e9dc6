// File digests through OpenSSL's SHA-256, which uses the processor's SHA instructions: about
// eight times the speed of Qt 6.4's own QCryptographicHash here.
#include "filehasher.h"

#include <openssl/evp.h>

#include <cerrno>
#include <unistd.h>

namespace {

// Large enough that a site's pages are one read each, small enough to stay in the cache.
constexpr std::size_t BufferSize = 1 << 20;

} // namespace

void FileHasher::ContextFree::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

void FileHasher::DigestFree::operator()(evp_md_st *digest) const
{
    EVP_MD_free(digest);
}

FileHasher::FileHasher()
    : m_context(EVP_MD_CTX_new())
    , m_digest(EVP_MD_fetch(nullptr, "SHA256", nullptr))
    , m_buffer(new char[BufferSize])
{}

FileHasher::~FileHasher() = default;

FileHasher::Result FileHasher::hash(int fd)
{
    Result result;
    EVP_DigestInit_ex(m_context.get(), m_digest.get(), nullptr);
    for (;;) {
        const ssize_t got = ::read(fd, m_buffer.get(), BufferSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            return result;
        }
        if (got == 0)
            break;
        EVP_DigestUpdate(m_context.get(), m_buffer.get(), std::size_t(got));
        result.size += got;
    }
    result.sha256.resize(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context.get(), reinterpret_cast<unsigned char *>(result.sha256.data()),
                       &length);
    result.sha256.resize(length);
    return result;
}

QByteArray FileHasher::hash(const QByteArray &bytes)
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), std::size_t(bytes.size()),
               reinterpret_cast<unsigned char *>(digest.data()), &length, m_digest.get(), nullptr);
    digest.resize(length);
    return digest;
}
