// The group step: the command strings and their order.
#include "progmangroup.h"

#include "platform/exception.h"

namespace ProgmanGroup {

namespace {
// A path holding a comma would split into other parameters: such a path (only) goes quoted,
// which Program Manager's syntax allows.
ShortString parameter(const ShortString &path)
{
    if ((path.contains(',') || path.contains(")]")) && !path.contains('"'))
        return "\"" + path + "\"";
    return path;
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

void appendCommands(const QStringList &groupList, const ShortString &dest,
                    std::vector<ShortString> &commands)
{
    for (const QString &text : groupList) {
        const Entry e = splitEntry(ShortString::fromQString(text));
        commands.push_back("[CreateGroup(" + e.group + ")]");
        commands.push_back("[AddItem(" + parameter(dest + e.program) + "," + e.caption + "," +
                           parameter(dest + e.icon) + "," + e.index + ")]");
    }
}

void Create(DdeClientConv &conversation, const QStringList &groupList, const ShortString &dest,
            std::vector<ShortString> &commands, const std::function<void()> &noLink)
{
    conversation.CloseLink();
    if (!conversation.SetLink("progman", ""))
        throw Exception(QStringLiteral("SetLink"));
    if (!conversation.OpenLink())
        throw Exception(QStringLiteral("OpenLink"));
    appendCommands(groupList, dest, commands);
    if (!groupList.isEmpty()) {
        const Entry last = splitEntry(ShortString::fromQString(groupList.last()));
        if (!conversation.ExecuteMacro("[DeleteGroup(" + last.group + ")]", false))
            noLink();
    }
    for (const ShortString &command : commands)
        if (!conversation.ExecuteMacro(command, false))
            noLink();
    conversation.CloseLink();
}

} // namespace ProgmanGroup
