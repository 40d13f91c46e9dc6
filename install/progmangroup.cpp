// The group step: the command strings and their order.
#include "progmangroup.h"

#include "platform/core/exception.h"
#include "platform/desktop/programmanager.h"

namespace ProgmanGroup {

namespace {
// Whether an unquoted `path` would end its command early: a ')' then blanks and ']'.
bool closesCommand(const QByteArray &path)
{
    for (qsizetype i = path.indexOf(')'); i >= 0; i = path.indexOf(')', i + 1)) {
        qsizetype j = i + 1;
        while (j < path.size() && (path[j] == ' ' || path[j] == '\t'))
            ++j;
        if (j < path.size() && path[j] == ']')
            return true;
    }
    return false;
}

// A path holding a comma would split into other parameters: such a path (only) goes quoted,
// which Program Manager's syntax allows, a '"' in it doubled.
QByteArray parameter(const QByteArray &path)
{
    if (!path.contains(',') && !closesCommand(path))
        return path;
    QByteArray quoted = path;
    return '"' + quoted.replace('"', "\"\"") + '"';
}

ShortString field(const ShortString &entry, int &from)
{
    if (from > entry.length())
        return {};
    int comma = entry.indexOf(',', from);
    if (comma < 0)
        comma = entry.length();
    const ShortString text = entry.mid(from, comma - from);
    from = comma + 1;
    return text;
}
} // namespace

Entry splitEntry(const ShortString &entry)
{
    int from = 0;
    Entry e;
    e.group = field(entry, from);
    e.program = field(entry, from);
    e.caption = field(entry, from);
    e.icon = field(entry, from);
    e.index = entry.mid(from > entry.length() ? entry.length() : from); // the rest
    return e;
}

void appendCommands(const QStringList &groupList, const QByteArray &dest, QByteArrayList &commands)
{
    for (const QString &text : groupList) {
        const Entry e = splitEntry(ShortString::fromQString(text));
        commands.append("[CreateGroup(" + e.group.toByteArray() + ")]");
        commands.append("[AddItem(" + parameter(dest + e.program.toByteArray()) + "," +
                        e.caption.toByteArray() + "," + parameter(dest + e.icon.toByteArray()) +
                        "," + e.index.toByteArray() + ")]");
    }
}

bool Create(DdeClientConv &conversation, const QStringList &groupList, const QByteArray &dest,
            QByteArrayList &commands, const std::function<void()> &noLink)
{
    conversation.CloseLink();
    if (!conversation.SetLink("progman", ""))
        throw Exception(QStringLiteral("SetLink"));
    if (!conversation.OpenLink()) {
        // The designed text first, then what the user can mend.
        const QString reason = ProgramManager::unreachableReason();
        throw Exception(reason.isEmpty() ? QStringLiteral("OpenLink")
                                         : QStringLiteral("OpenLink: ") + reason);
    }
    appendCommands(groupList, dest, commands);
    bool made = true;
    if (!groupList.isEmpty()) {
        const Entry last = splitEntry(ShortString::fromQString(groupList.last()));
        if (!conversation.ExecuteMacro("[DeleteGroup(" + last.group.toByteArray() + ")]", false)) {
            noLink();
            made = false;
        }
    }
    for (const QByteArray &command : commands)
        if (!conversation.ExecuteMacro(command, false)) {
            noLink();
            made = false;
        }
    return conversation.CloseLink() && made;
}

} // namespace ProgmanGroup
