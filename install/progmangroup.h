// The group step of the setup run: Program Manager's commands for the group list, sent over DDE.
#pragma once

#include "platform/core/shortstring.h"
#include "platform/desktop/ddeclientconv.h"

#include <QByteArrayList>
#include <QStringList>

#include <functional>

namespace ProgmanGroup {

// The five comma-separated fields of a group list entry; missing ones are empty.
struct Entry
{
    ShortString group, program, caption, icon, index;
};
Entry splitEntry(const ShortString &entry);

// "[CreateGroup(G)]" and "[AddItem(D P,C,D I,X)]" for each entry, in order, into `commands`,
// whole however long the destination `dest` (UTF-8) is.
void appendCommands(const QStringList &groupList, const QByteArray &dest, QByteArrayList &commands);

// The group step: links to "progman" (throwing Exception "SetLink" or "OpenLink"), deletes the
// last entry's group, then sends the command list; each command that cannot be carried out
// calls `noLink` and the next one is tried. The link is closed at the end. True when Program
// Manager made the group; false when a command or putting the group in place failed, and the
// group that was there before is then left as it was.
bool Create(DdeClientConv &conversation, const QStringList &groupList, const QByteArray &dest,
            QByteArrayList &commands, const std::function<void()> &noLink);

} // namespace ProgmanGroup
