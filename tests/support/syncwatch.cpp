// The fsync that tests linking SyncWatch get: written down, then passed to the C library's.
#include "syncwatch.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {
// Replaces fsync() for the process and records each call while a path is being watched. SyncWatch
// sets and clears that path, and an empty one turns the recording off.
QString watched;
std::vector<SyncWatch::Sync> records;
} // namespace

extern "C" int fsync(int fd)
{
    // RTLD_NEXT finds the next definition after this one; a plain call to fsync() would come back
    // here.
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    if (!watched.isEmpty()) {
        struct stat info
        {
        };
        ::fstat(fd, &info);
        QFile file(watched);
        file.open(QIODevice::ReadOnly);
        records.push_back(
            SyncWatch::Sync{QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget(),
                            S_ISDIR(info.st_mode), file.readAll()});
    }
    return real(fd);
}

SyncWatch::SyncWatch(QString path)
{
    records.clear();
    watched = std::move(path);
}

SyncWatch::~SyncWatch()
{
    watched.clear();
}

const std::vector<SyncWatch::Sync> &SyncWatch::syncs() const
{
    return records;
}
