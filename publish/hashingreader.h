// A local file as an upload's body, with the size and SHA-256 of exactly the bytes handed out.
#pragma once

#include "publish/sha256.h"

#include <QByteArray>
#include <QIODevice>

#include <memory>
#include <vector>

// What a reader handed out, kept by whoever needs it once the reader is gone (the transfer drops
// its body's device when the body has been sent).
struct SentBytes
{
    qint64 size = 0;
    Sha256 hash;
};

// The file is read through its descriptor in large blocks and handed out in the pieces asked for
// (the transfer asks 255 bytes at a time); each piece is hashed as it goes, so what is recorded
// as sent is what was sent, even when the file changes meanwhile. A file that shrank ends early,
// which the transfer reports as a failed read.
class HashingReader : public QIODevice
{
    Q_OBJECT
public:
    explicit HashingReader(std::shared_ptr<SentBytes> sent, QObject *parent = nullptr);
    ~HashingReader() override;

    // Opens the regular file at `path` (the file system's bytes) for reading; false with the
    // errno in `error` (EISDIR or EINVAL for what is no regular file).
    bool openFile(const QByteArray &path, int &error);
    // Opens `length` bytes of it from `offset` (a part of a multipart upload); its size is then
    // `length`, and a file that is shorter ends early.
    bool openPart(const QByteArray &path, qint64 offset, qint64 length, int &error);

    bool isSequential() const override { return true; }
    // The file's size when it was opened: what the upload announces.
    qint64 size() const override { return m_size; }
    qint64 bytesAvailable() const override;
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // The next block; false at the end or on a failed read (m_failed).
    bool refill();

    std::shared_ptr<SentBytes> m_sent;
    int m_fd = -1;
    qint64 m_size = 0;
    std::vector<char> m_buffer;
    std::size_t m_from = 0, m_to = 0;
    bool m_failed = false;
    qint64 m_left = -1; // of a part: the bytes still to read; -1 for a whole file
};
