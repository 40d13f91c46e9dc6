// Copying the resource icons into the user's hicolor theme folder.
#include "themeicons.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// Mirrors the embedded icon tree under `dataHome`, making folders as needed. Each file goes
// through QSaveFile, so an existing target is replaced only by commit() after a full write. One
// failure makes the result false, yet the remaining icons are still tried.
bool installThemeIcons(const QString &dataHome)
{
    const QString root = QStringLiteral(":/icons/hicolor");
    bool ok = true;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target =
            dataHome + QStringLiteral("/icons/hicolor") + source.mid(root.size());
        QFile in(source);
        QSaveFile out(target);
        ok = QDir().mkpath(QFileInfo(target).absolutePath()) && in.open(QIODevice::ReadOnly) &&
             out.open(QIODevice::WriteOnly) && out.write(in.readAll()) == in.size() &&
             out.commit() && ok;
    }
    return ok;
}
