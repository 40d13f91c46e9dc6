// DownloadFile: the temporary file a download is written to beside its target.
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryFile>

#include "platform/core/workerresult.h"

#include <cstdint>
#include <functional>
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
    // Why the last call, or the commit, failed: an errno value, 0 when none did.
    int error() const { return m_error; }
    enum class Commit
    {
        Done,  // the target is replaced and on disk
        Failed // the temporary file is gone, the target untouched
    };
    // Writes what the file has gathered, gives it `mode` and syncs it on a worker thread (seconds
    // for a large file on a slow disk); then, from `receiver`'s message loop, renames it over the
    // target, syncs the folder and calls `done` (at once when the last write fails). Destroying the
    // file before that (an abort, the time-out) leaves the target untouched, and `done` is not
    // called. `done` may destroy the file.
    void commit(mode_t mode, QObject *receiver, std::function<void(Commit)> done);

private:
    using Sync = WorkerResult<int>; // 0 once synced, else why not (errno)

    bool writeOut();
    Commit rename(int syncError);

    std::shared_ptr<Sync> m_sync; // the commit's sync under way

    std::unique_ptr<QTemporaryFile> m_file;
    QString m_target;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    std::int64_t m_written = 0; // bytes handed to the file
    std::int64_t m_started = 0; // bytes whose write-back to the disk has been started
    int m_error = 0;
};
