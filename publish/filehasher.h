// SHA-256 of files, read in large blocks through one buffer and one digest context.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>

struct evp_md_ctx_st;
struct evp_md_st;

class FileHasher
{
public:
    // What one file hashed to: its bytes as read (not the size a stat gave before), and the
    // digest; `error` is the errno of a failed read, 0 when it worked.
    struct Result
    {
        std::int64_t size = 0;
        QByteArray sha256; // 32 bytes
        int error = 0;
    };

    FileHasher();
    ~FileHasher();
    FileHasher(const FileHasher &) = delete;
    FileHasher &operator=(const FileHasher &) = delete;

    // Reads `fd` from where it stands to its end.
    Result hash(int fd);
    // The digest of bytes in memory (the record's own checks, tests).
    QByteArray hash(const QByteArray &bytes);

private:
    struct ContextFree
    {
        void operator()(evp_md_ctx_st *context) const;
    };
    struct DigestFree
    {
        void operator()(evp_md_st *digest) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> m_context;
    std::unique_ptr<evp_md_st, DigestFree> m_digest;
    std::unique_ptr<char[]> m_buffer;
};
