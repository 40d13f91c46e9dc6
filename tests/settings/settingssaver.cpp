// Not a test: a second program saving the settings, for the tests of two copies on one file.
// `settingssaver INI TAG ROUNDS` loads INI once, then ROUNDS times changes its own key (TAG "a":
// Main/URL, any other: Proxy Configuration/ProxyHost) to TAG + round, adds the hotlist entry
// TAG + round, removes the one of the round before every second round, and saves. At the end it
// prints the entries it added and kept, one a line; a failed save ends it with the error and
// exit code 1.
#include "settings/settingsstore.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: settingssaver INI TAG ROUNDS\n");
        return 2;
    }
    const QByteArray tag = argv[2];
    const int rounds = QByteArray(argv[3]).toInt();
    SettingsStore store(QString::fromLocal8Bit(argv[1]));
    store.LoadSettings();
    try {
        for (int round = 0; round < rounds; ++round) {
            const ShortString value(tag + QByteArray::number(round));
            if (tag == "a")
                store.URL = value.toByteArray();
            else
                store.ProxyHost = value;
            if (round % 2 == 1)
                store.Hostlist.removeOne(tag + QByteArray::number(round - 1));
            store.Hostlist.append(value.toByteArray());
            store.Number = int(store.Hostlist.size());
            store.SaveSettings();
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    for (const QByteArray &entry : store.Hostlist)
        if (entry.startsWith(tag))
            std::printf("%s\n", entry.constData());
    return 0;
}
