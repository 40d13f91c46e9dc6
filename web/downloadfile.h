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
    // Why the last call failed: an errno value, 0 when none did.
    int error() const { return m_error; }
    enum class Commit
    {
        Done,    // the target is replaced and on disk
        Failed,  // the temporary file is gone, the target untouched
        Dropped, // the file was destroyed while it was being synced: nothing of it may be touched
    };
    // Writes what `owner`'s file has gathered, gives it `mode` and syncs it, then renames it over
    // the target and syncs the folder; `owner` is empty afterwards. The sync, seconds for a large
    // file on a slow disk, runs on a worker thread while the message loop runs, so the window
    // stays responsive; a handler that destroys the file meanwhile (an abort, the time-out)
    // leaves the target untouched and makes the result Dropped. When it failed, `error` tells why
    // (an errno value).
    static Commit commit(std::unique_ptr<DownloadFile> &owner, mode_t mode, int &error);

private:
    struct Sync;

    bool writeOut();

    std::shared_ptr<Sync> m_sync; // the commit's sync under way, shared with its worker

    std::unique_ptr<QTemporaryFile> m_file;
    QString m_target;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    std::int64_t m_written = 0; // bytes handed to the file
    std::int64_t m_started = 0; // bytes whose write-back to the disk has been started
    int m_error = 0;
};
