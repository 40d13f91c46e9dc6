// Syncing a folder through a descriptor of its own.
#include "foldersync.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// syncFolderOf cuts the file name off and leaves the open, fsync and close to syncFolder.
bool syncFolder(const char *path)
{
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool synced = ::fsync(folder) == 0;
    // close may change errno, so fsync's reason is kept across it.
    const int error = errno;
    ::close(folder);
    errno = error;
    return synced;
}

bool syncFolderOf(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    if (!slash)
        return syncFolder(".");
    // For "/x" the cut would leave an empty path.
    if (slash == path)
        return syncFolder("/");
    return syncFolder(std::string(path, std::size_t(slash - path)).c_str());
}
