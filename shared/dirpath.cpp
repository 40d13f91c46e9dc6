// The directory helpers of both programs.
#include "dirpath.h"

#include "platform/core/exception.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

// Directory chains are made by recursion: MakeDirPath cuts the last name off with directoryPart
// until DirExists finds a folder or no name is left, then creates the folders on the way back.
ShortString directoryPart(const ShortString &path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

bool DirExists(const ShortString &path)
{
    std::string name(path.view());
    if (name.ends_with('/'))
        name.pop_back();
    if (name.empty())
        name = path.isEmpty() ? std::string() : std::string("/"); // "/" is the root
    if (name.empty())
        return false;
    struct stat info
    {
    };
    return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void MakeDirPath(const ShortString &path)
{
    ShortString name = path;
    if (name.endsWith("/"))
        name.truncate(name.length() - 1);
    if (name.isEmpty() || DirExists(name))
        return;
    // For "a/b/c" this passes "a/b/", whose slash the inner call drops before it goes on to "a/".
    MakeDirPath(directoryPart(name));
    const std::string target(name.view());
    if (::mkdir(target.c_str(), 0777) == 0)
        return;
    // Saved at once, as the stat() inside DirExists may overwrite errno before the message is
    // built.
    const int error = errno;
    if (error == EEXIST && DirExists(name))
        return; // made meanwhile by someone else
    throw EInOutError(QStringLiteral("Unable to create directory %1: %2")
                          .arg(name.toQString(), QString::fromLocal8Bit(std::strerror(error))));
}
