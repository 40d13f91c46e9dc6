// A publishing run as a program of its own, for the test that kills it midway:
//   publishprogram FOLDER URL
// Prints each action's line as it ends (stdout, flushed) and exits with the run's status. The
// record goes to $XDG_STATE_HOME as the caller set it; the URL must name the server by address.
#include "publishsite.h"

#include "platform/net/starsock.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: publishprogram FOLDER URL\n");
        return 2;
    }
    TStarSock::setResolver(LocalOnlyResolver);
    PublishSetup setup;
    setup.folder = QString::fromLocal8Bit(argv[1]);
    setup.url = argv[2];
    setup.options.jobs = 2;
    setup.onEnded = [](PublishRunner &, const RunAction &action) {
        std::printf("%s\n", qPrintable(actionLine(action)));
        std::fflush(stdout);
    };
    const PublishOutcome outcome = publishSite(setup);
    if (!outcome.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(outcome.error));
        return 1;
    }
    return outcome.summary.exitStatus();
}
