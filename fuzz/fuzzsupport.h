// What the fuzz targets share: a scratch folder in memory and writes that end the run on failure.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

// `name` in a folder of the target's own, in memory where the machine has /dev/shm: saves sync,
// and a sync there costs nothing. The folder goes with everything in it when the target ends.
inline QString scratchFile(const QString &name)
{
    static const QTemporaryDir folder((QDir(QStringLiteral("/dev/shm")).exists()
                                           ? QStringLiteral("/dev/shm")
                                           : QDir::tempPath()) +
                                      QStringLiteral("/sitelark-fuzz-XXXXXX"));
    if (!folder.isValid())
        std::abort();
    return folder.filePath(name);
}

// Makes `path` hold exactly `bytes`; a failure is the machine's, not a finding, yet the run
// cannot go on without it.
inline void writeOrAbort(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}
