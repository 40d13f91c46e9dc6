// The web benches' site: nginx and tinyproxy, and the folders below nginx's documents they use.
#pragma once

#include "peers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

struct BenchSite
{
    // Starts on the peers; false, having said why, when they did not start.
    bool start()
    {
        if (!peers.ok()) {
            std::fprintf(stderr, "peers: %s\n", qPrintable(peers.error()));
            return false;
        }
        served = peers.documentRoot() + QStringLiteral("/bench");
        QDir().mkpath(served);
        work.emplace(served + QStringLiteral("/../work-XXXXXX"));
        return true;
    }
    // The file the uploads start from, and the one they make, below "bench/" on the server.
    QString source() const { return served + QStringLiteral("/source.htm"); }
    QString upFile() const { return served + QStringLiteral("/up.htm"); }
    // Where downloads land: beside the sources, on the file system that nginx serves from.
    QString back() const { return work->filePath(QStringLiteral("back.htm")); }
    void removeFiles() const
    {
        QFile::remove(source());
        QFile::remove(upFile());
    }

    Peers peers;
    QString served;
    std::optional<QTemporaryDir> work;
};
