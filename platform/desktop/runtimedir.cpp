// prepareRuntimeDir: the private runtime folder when the session did not announce one.
#include "runtimedir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Picks one path, makes the folder if needed and checks it before exporting it; an empty variable
// counts as unset.
bool prepareRuntimeDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return true;
    const uid_t uid = geteuid();
    const passwd *user = getpwuid(uid);
    const QByteArray name =
        user && user->pw_name ? QByteArray(user->pw_name) : QByteArray::number(qulonglong(uid));
    const QByteArray path = QFile::encodeName(QDir::tempPath()) + "/runtime-" + name;
    // An existing entry passes here and is judged below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // lstat does not follow a link, so one fails S_ISDIR before chmod could reach its target.
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid)
        return false;
    // A folder found with 0755 is narrowed to 0700.
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return qputenv("XDG_RUNTIME_DIR", path);
}
