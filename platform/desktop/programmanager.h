// ProgramManager: the "progman" service, Program Manager's command strings as freedesktop menus.
#pragma once

#include "platform/core/shortstring.h"
#include "platform/desktop/ddeconversation.h"
#include "platform/files/stagedfile.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// A group is a submenu of the applications menu: a directory entry under
// $XDG_DATA_HOME/desktop-directories and a merge file under
// $XDG_CONFIG_HOME/menus/applications-merged naming the group's launchers, which sit under
// $XDG_DATA_HOME/applications. Understood: [CreateGroup(G)], [AddItem(cmd[,caption[,icon[,...]]])]
// into the group created last, [DeleteGroup(G)]; parameters may be double-quoted, a '"' inside
// quotes doubled.
//
// A conversation is one change: its files are written aside as the commands come and put in
// place together when it ends, so a menu never shows a group half replaced, and a conversation
// in which a command failed leaves every group as it was.
class ProgramManager : public DdeConversation
{
public:
    ProgramManager(QString dataHome, QString configHome);
    ~ProgramManager() override;

    // The service's connection: null ("not running") when either home cannot be written.
    static std::unique_ptr<DdeConversation> connect(const ShortString &topic);
    // Why the service cannot be reached now: which home cannot be written and the system's
    // reason; empty when both can.
    static QString unreachableReason();

    // The XDG homes, from the environment or their defaults under $HOME.
    static QString dataHome();
    static QString configHome();

    // One or more bracketed commands; false when any cannot be carried out (bad syntax, an
    // unknown command, AddItem before any CreateGroup, a file that cannot be written).
    bool execute(const QByteArray &command) override;
    // Puts what the conversation made in place, each group's menu file last; false, with every
    // group left as it was, when a command failed or a file could not be put in place.
    bool end() override;

    // File names, for those who look: the menu id of a group, the desktop id of an item.
    static QString groupId(const QString &group);
    static QString itemId(const QString &group, const QString &caption);
    QString directoryFile(const QString &group) const;
    QString menuFile(const QString &group) const;
    QString launcherFile(const QString &group, const QString &caption) const;

private:
    // What the conversation does to one group.
    struct Group
    {
        bool replace = false; // DeleteGroup came: the launchers there were go
        bool remove = false;  // and no CreateGroup after it: the whole group goes
        StagedFile directory;
        std::map<QString, StagedFile> launchers; // by file name
    };

    bool run(const QString &name, const QStringList &args);
    bool createGroup(const QStringList &args);
    bool deleteGroup(const QStringList &args);
    bool addItem(const QStringList &args);
    QByteArray launcherEntry(const QString &command, const QString &caption,
                             const QString &icon) const;
    QByteArray menuEntry(const QString &group, const QStringList &launchers) const;
    bool commitGroup(const QString &name, Group &group);
    void removeLaunchers(const QStringList &launchers) const;
    QStringList launchers(const QString &group) const;
    QString iconName(const QString &iconPath) const;

    QString m_dataHome;
    QString m_configHome;
    QString m_group; // the group that AddItem adds to
    std::map<QString, Group> m_groups;
    bool m_failed = false;
};
