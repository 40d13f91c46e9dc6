// ProgramManager: the "progman" service, Program Manager's command strings as freedesktop menus.
#pragma once

#include "platform/ddeconversation.h"

#include <QString>
#include <QStringList>

#include <memory>

// A group is a submenu of the applications menu: a directory entry under
// $XDG_DATA_HOME/desktop-directories and a merge file under
// $XDG_CONFIG_HOME/menus/applications-merged naming the group's launchers, which sit under
// $XDG_DATA_HOME/applications. Understood: [CreateGroup(G)], [AddItem(cmd[,caption[,icon[,...]]])]
// into the group created last, [DeleteGroup(G)]; parameters may be double-quoted.
class ProgramManager : public DdeConversation
{
public:
    ProgramManager(QString dataHome, QString configHome);

    // The service's connection: null ("not running") when either home cannot be written.
    static std::unique_ptr<DdeConversation> connect(const ShortString &topic);

    // The XDG homes, from the environment or their defaults under $HOME.
    static QString dataHome();
    static QString configHome();

    // One or more bracketed commands; false when any cannot be carried out (bad syntax, an
    // unknown command, AddItem before any CreateGroup, a file that cannot be written).
    bool execute(const ShortString &command) override;

    // File names, for those who look: the menu id of a group, the desktop id of an item.
    static QString groupId(const QString &group);
    static QString itemId(const QString &group, const QString &caption);
    QString directoryFile(const QString &group) const;
    QString menuFile(const QString &group) const;
    QString launcherFile(const QString &group, const QString &caption) const;

private:
    bool run(const QString &name, const QStringList &args);
    bool createGroup(const QStringList &args);
    bool deleteGroup(const QStringList &args);
    bool addItem(const QStringList &args);
    bool writeMenu(const QString &group) const;
    QStringList launchers(const QString &group) const;
    QString iconName(const QString &iconPath) const;

    QString m_dataHome;
    QString m_configHome;
    QString m_group; // the group that AddItem adds to
};
