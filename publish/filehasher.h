// SHA-256 of files, read in large blocks through one buffer and one digest context.
#pragma once

#include "publish/sha256.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

class FileHasher
{
public:
    // What one file hashed to: its bytes as read (not the size a stat gave before), and the
    // digest; `error` is the errno of a failed read, 0 when it worked.
    struct Result
    {
        std::int64_t size = 0;
        QByteArray sha256; // 32 bytes
        QByteArray md5;    // 16 bytes, when asked for; else empty
        int error = 0;
    };

    FileHasher();
    ~FileHasher();
    FileHasher(const FileHasher &) = delete;
    FileHasher &operator=(const FileHasher &) = delete;

    // The MD5 too, in the same pass (an S3 store compares by it).
    void setMd5(bool md5) { m_withMd5 = md5; }
    // Reads `fd` from where it stands to its end.
    Result hash(int fd);
    // The digest of bytes in memory (the record's own checks, tests).
    QByteArray hash(const QByteArray &bytes) { return m_sha.of(bytes); }

private:
    Sha256 m_sha;
    Md5 m_md5;
    bool m_withMd5 = false;
    std::unique_ptr<char[]> m_buffer;
};
