// DownloadFile: the temporary file a download is written to beside its target.
#pragma once

#include <QString>
#include <QTemporaryFile>

#include <cstdint>
#include <memory>
#include <vector>

#include <sys/types.h>

// The body arrives in pieces of a few hundred bytes; they are gathered into large writes, and the
// disk is set to work on each completed stretch while the transfer goes on, so the sync that
// makes the finished file durable has little left to do. Destroyed without a commit, the
// temporary file goes and the target stays as it was.
class DownloadFile
{
public:
    DownloadFile();
    ~DownloadFile();

    // Creates the temporary file in `target`'s folder; false when it cannot be created.
    bool open(const QString &target);
    // False when the file could not take the bytes (a full disk, a size limit); a failed write
    // may show only at a later call or at the commit, as the bytes are gathered first.
    bool write(const char *data, std::size_t length);
    // Writes what is gathered, gives the file `mode`, syncs it, renames it over the target and
    // syncs the folder; false (the temporary gone, the target untouched) when any step fails.
    bool commit(mode_t mode);

private:
    bool writeOut();

    std::unique_ptr<QTemporaryFile> m_file;
    QString m_target;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    std::int64_t m_written = 0; // bytes handed to the file
    std::int64_t m_started = 0; // bytes whose write-back to the disk has been started
};
