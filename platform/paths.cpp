// Names derived from the program's own path.
#include "paths.h"

// Cuts paths at their last '/' and last '.' as plain text, without looking at the disk.
QString changeFileExt(const QString &path, const QString &extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The last dot of "/a.b/c" belongs to a directory, so the extension is appended.
    if (dot > slash)
        return path.left(dot) + extension;
    return path + extension;
}

QString extractFileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString extractFilePath(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}
