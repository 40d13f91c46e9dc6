// Free memory, file descriptors and process slots as the old free-resource percentages.
#include "sysresources.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int percentFree(long long used, long long limit)
{
    if (limit <= 0)
        return 0;
    const long long free = std::clamp(limit - used, 0LL, limit);
    return int(free * 100 / limit);
}

long long readNumberFile(const char *path)
{
    long long value = 0;
    if (FILE *file = std::fopen(path, "r")) {
        if (std::fscanf(file, "%lld", &value) != 1)
            value = 0;
        std::fclose(file);
    }
    return value;
}

// The soft limit, or `unlimited` when there is none.
long long softLimit(int resource, long long unlimited)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return unlimited;
    return static_cast<long long>(limit.rlim_cur);
}

bool isNumber(const char *name)
{
    if (!*name)
        return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

// The numbers of two "Name: N" lines of a /proc text (meminfo, a process's status), matched by
// their scanf formats; a missing line leaves its number as it was. False when there is no file
// (a process may have ended meanwhile).
bool readFields(const char *path, const char *firstFormat, long long &first,
                const char *secondFormat, long long &second)
{
    FILE *file = std::fopen(path, "r");
    if (!file)
        return false;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        long long value = 0;
        if (std::sscanf(line, firstFormat, &value) == 1)
            first = value;
        else if (std::sscanf(line, secondFormat, &value) == 1)
            second = value;
    }
    std::fclose(file);
    return true;
}

int freeMemory()
{
    long long total = 0, available = 0;
    if (!readFields("/proc/meminfo", "MemTotal: %lld", total, "MemAvailable: %lld", available))
        return 0;
    return percentFree(total - available, total);
}

int freeFileDescriptors()
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    long long open = 0;
    while (dirent *entry = readdir(dir))
        if (isNumber(entry->d_name) && std::atoi(entry->d_name) != dirfd(dir))
            ++open;
    closedir(dir);
    return percentFree(open, softLimit(RLIMIT_NOFILE, readNumberFile("/proc/sys/fs/nr_open")));
}

// RLIMIT_NPROC counts every task (thread) whose real user is ours.
int freeProcessSlots()
{
    DIR *proc = opendir("/proc");
    if (!proc)
        return 0;
    const uid_t user = getuid();
    long long tasks = 0;
    while (dirent *entry = readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        char path[sizeof "/proc//status" + sizeof entry->d_name];
        std::snprintf(path, sizeof path, "/proc/%s/status", entry->d_name);
        long long realUser = -1, threads = 0;
        if (readFields(path, "Uid: %lld", realUser, "Threads: %lld", threads) &&
            realUser == static_cast<long long>(user))
            tasks += threads;
    }
    closedir(proc);
    return percentFree(tasks,
                       softLimit(RLIMIT_NPROC, readNumberFile("/proc/sys/kernel/threads-max")));
}
} // namespace

int GetFreeSystemResources(int which)
{
    switch (which) {
    case GFSR_SYSTEMRESOURCES:
        return freeMemory();
    case GFSR_GDIRESOURCES:
        return freeFileDescriptors();
    case GFSR_USERRESOURCES:
        return freeProcessSlots();
    default:
        return 0;
    }
}
