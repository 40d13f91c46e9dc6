// Names derived from the program's own path, and where the program keeps its files.
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

// The folders a package (/usr/bin) or a local installation (/usr/local/bin) puts programs in.
bool isSystemBin(const QString &folder)
{
    return folder == QLatin1String("/usr/bin") || folder == QLatin1String("/usr/local/bin");
}

// Creates `path` with its missing parents, each new folder private to the user (as the XDG rules
// ask of the folders they name).
bool makePrivatePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (info.isSymLink() || parent == path || !makePrivatePath(parent))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

QString changeFileExt(const QString &path, const QString &extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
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

QString xdgHome(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + fallback;
}

QString xdgConfigHome()
{
    return xdgHome("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

ProgramFiles programFiles(const QString &programPath, const QString &configHome)
{
    const QString folder = QDir::cleanPath(extractFilePath(programPath));
    if (!isSystemBin(folder)) {
        return {changeFileExt(programPath, QStringLiteral(".ini")),
                changeFileExt(programPath, QStringLiteral(".key")),
                changeFileExt(programPath, QStringLiteral(".hlp")),
                {}};
    }
    const QString name = changeFileExt(extractFileName(programPath), {});
    const QString user = configHome + QLatin1Char('/') + name + QLatin1Char('/') + name;
    const QString shared =
        folder.chopped(3) + QStringLiteral("share/") + name + QLatin1Char('/') + name;
    return {user + QStringLiteral(".ini"), user + QStringLiteral(".key"),
            shared + QStringLiteral(".hlp"), shared + QStringLiteral(".ini")};
}

bool provideSettings(const ProgramFiles &files)
{
    if (files.defaultSettings.isEmpty())
        return true;
    // The store's saves replace the file but do not make its folder.
    const QFileInfo settings(files.settings);
    if (!makePrivatePath(settings.absolutePath()))
        return false;
    if (settings.exists() || settings.isSymLink() || !QFileInfo(files.defaultSettings).isFile())
        return true;
    // The copy goes through a temporary beside the target and never replaces a file that
    // appeared meanwhile (a second window starting at the same time).
    return QFile::copy(files.defaultSettings, files.settings);
}
