// Private XDG data and config homes for a test, and desktop-file-validate on what lands there.
#pragma once

#include "tempdir.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh folders for the object's life.
class XdgHomes
{
public:
    XdgHomes();
    ~XdgHomes();
    XdgHomes(const XdgHomes &) = delete;
    XdgHomes &operator=(const XdgHomes &) = delete;

    QString dataHome() const { return m_dir.file("data"); }
    QString configHome() const { return m_dir.file("config"); }
    // Points both homes below a regular file, where nobody (root included) can create them.
    void makeUnwritable();

    // File names in data/applications, data/desktop-directories, config/menus/applications-merged.
    QStringList launchers() const;
    QStringList directories() const;
    QStringList menus() const;
    QString launcherPath(const QString &name) const;
    // Every file of the menus (launchers, directory entries, merge files, hidden ones included)
    // with its bytes, to see that a group stayed as it was.
    std::map<QString, QByteArray> menuFiles() const;

    // What desktop-file-validate says of `path`: empty when it is valid and silent.
    static QString validate(const QString &path);
    // The value of `key` in a desktop entry file (as stored, escapes left in).
    static QString entryValue(const QString &path, const QString &key);

private:
    TempDir m_dir;
    QByteArray m_oldData, m_oldConfig;
    bool m_hadData, m_hadConfig;
};
