// Times LoadSettings and SaveSettings with a large hotlist, and shows that saving stays linear.
#include "settings/settingsstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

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
        store.Hostlist.append(ShortString("http://www.example.org/site/page") +
                              ShortString::number(i) + ".htm");
    store.Number = entries;
    store.SaveSettings(); // the file exists from here on, as in a real run

    const int rounds = 20;
    const double save = millisecondsPer(rounds, [&] { store.SaveSettings(); });
    const double load = millisecondsPer(rounds, [&] { store.LoadSettings(); });
    std::printf("%6d hotlist entries: LoadSettings %7.2f ms, SaveSettings %7.2f ms\n", entries,
                load, save);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    std::printf("Target: both under 50 ms with 1000 entries; saving grows linearly.\n");
    for (int entries : {1000, 2000, 4000})
        measure(folder.path(), entries);
    return 0;
}
