// Syncing a folder through a descriptor of its own.
#include "foldersync.h"

#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

void syncFolder(const char *path)
{
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void syncFolderOf(const char *path)
{
    // "/a/b.txt" syncs "/a", and "b.txt" syncs ".". For "/b.txt" the part before the slash is
    // empty, which names no folder, so the root is passed explicitly.
    const char *slash = std::strrchr(path, '/');
    if (!slash)
        syncFolder(".");
    else if (slash == path)
        syncFolder("/");
    else
        syncFolder(std::string(path, std::size_t(slash - path)).c_str());
}
