// Times LoadSettings and SaveSettings with 10 to 4,096 hotlist entries; the time a save spends
// in fsync (the disk's, not ours) is reported apart, and a save with an entry added (the list
// merged with the file's) on its own.
#include "settings/settingsstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// Nanoseconds spent in fsync since the program started.
long long s_fsyncNs = 0;

double millisecondsPer(int rounds, const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i)
        work();
    return double(clock.nsecsElapsed()) / 1e6 / rounds;
}

void measure(const QString &folder, int entries)
{
    SettingsStore store(folder + QStringLiteral("/sitelark.ini"));
    store.remember = true;
    store.User = "alice";
    store.Passwd = "s3cret";
    for (int i = 0; i < entries; ++i)
        store.Hostlist.append("http://www.example.org/site/page" + QByteArray::number(i) + ".htm");
    store.Number = entries;
    store.SaveSettings(); // the file exists from here on, as in a real run

    const int rounds = 20;
    const long long fsyncBefore = s_fsyncNs;
    const double save = millisecondsPer(rounds, [&] { store.SaveSettings(); });
    const double fsync = double(s_fsyncNs - fsyncBefore) / 1e6 / rounds;
    const double load = millisecondsPer(rounds, [&] { store.LoadSettings(); });
    // A save after the hotlist dialog added an entry: the file's list and this copy's merged.
    int added = 0;
    const double merged = millisecondsPer(rounds, [&] {
        store.Hostlist.append("http://www.example.org/added" + QByteArray::number(added++) +
                              ".htm");
        store.Number = int(store.Hostlist.size());
        store.SaveSettings();
    });
    std::printf("%6d entries: LoadSettings %7.2f ms, SaveSettings %7.2f ms of which fsync %7.2f ms "
                "(%.2f ms without), with an entry added %7.2f ms\n",
                entries, load, save, fsync, save - fsync, merged);
}

} // namespace

// Every fsync of the program passes here on its way to the C library, timed.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    QElapsedTimer clock;
    clock.start();
    const int result = real(fd);
    s_fsyncNs += clock.nsecsElapsed();
    return result;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    std::printf("Target: both under 50 ms with 1,000 entries; saving grows linearly.\n");
    for (int entries : {10, 100, 1000, 4096})
        measure(folder.path(), entries);
    return 0;
}
