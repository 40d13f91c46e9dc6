// ProgramManager: parsing Program Manager's commands and writing the menu files they stand for.
#include "programmanager.h"

#include "platform/files/foldersync.h"
#include "platform/files/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Names in file names: letters and digits kept, every other byte as _XX, so that two names
// never share a file and '-' can separate a group from its item.
QString escapeId(const QString &name)
{
    QString id;
    for (const char c : name.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9'))
            id += QLatin1Char(c);
        else
            id += QStringLiteral("_%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return id;
}

bool hasControl(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// A string value of a desktop entry.
QString entryValue(const QString &text)
{
    QString value = text;
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    if (value.startsWith(QLatin1Char(' ')))
        value.replace(0, 1, QStringLiteral("\\s"));
    return value;
}

// One argument of Exec, quoted whatever it holds; the caller escapes the whole as a value.
QString execArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// Empty when `dir` is (or can be made) a folder this user may write; else why not.
QString unwritableReason(const QString &dir)
{
    const QByteArray name = QFile::encodeName(dir);
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) {
        // mkpath keeps no reason: the last step's own mkdir tells it.
        const int made = ::mkdir(name.constData(), 0700);
        const int error = made == 0 ? ENOTDIR : errno;
        return dir + QStringLiteral(" cannot be made: ") + QString::fromLocal8Bit(strerror(error));
    }
    if (::access(name.constData(), W_OK | X_OK) != 0)
        return dir + QStringLiteral(" cannot be written: ") +
               QString::fromLocal8Bit(strerror(errno));
    return {};
}

bool writable(const QString &dir)
{
    return unwritableReason(dir).isEmpty();
}

void removeFile(const QString &path)
{
    if (QFile::remove(path))
        syncFolderOf(QFile::encodeName(path).constData());
}

// The Exec line for `program` with `arguments`. GLib looks the program up before it turns "%%"
// back into '%', so a program whose path holds '%' is started by env from its folder (the
// entry's Path) under a name without it.
QString execLine(const QString &program, const QStringList &arguments)
{
    QString exec;
    if (program.contains(QLatin1Char('%')) && QDir::isAbsolutePath(program))
        exec = execArgument(QStringLiteral("env")) + QLatin1Char(' ') +
               execArgument(QStringLiteral("./") + QFileInfo(program).fileName());
    else
        exec = execArgument(program);
    for (const QString &argument : arguments)
        exec += QLatin1Char(' ') + execArgument(argument);
    return exec;
}

// Splits "[Name(a,b,...)][...]" into commands. An unquoted parameter ends at ',' or at the ')'
// that closes its command, so paths may hold parentheses; a quoted one may hold anything, a '"'
// written twice.
struct Command
{
    QString name;
    QStringList args;
};

// Reads commands one at a time; each step is false on text that is not a command.
class CommandReader
{
public:
    explicit CommandReader(const QString &text)
        : m_text(text)
        , m_n(int(text.size()))
    {}

    bool read(QList<Command> &commands)
    {
        skipSpace();
        while (m_i < m_n) {
            Command command;
            if (!readCommand(command))
                return false;
            commands.append(command);
            skipSpace();
        }
        return !commands.isEmpty();
    }

private:
    bool at(char c) const { return m_i < m_n && m_text[m_i] == QLatin1Char(c); }
    void skipSpace()
    {
        while (m_i < m_n && m_text[m_i].isSpace())
            ++m_i;
    }
    bool closesCommand(int at) const
    {
        if (m_text[at] != QLatin1Char(')'))
            return false;
        int j = at + 1;
        while (j < m_n && m_text[j].isSpace())
            ++j;
        return j < m_n && m_text[j] == QLatin1Char(']');
    }

    bool readCommand(Command &command)
    {
        if (!at('['))
            return false;
        ++m_i;
        while (m_i < m_n && !at('(') && !at(']'))
            command.name += m_text[m_i++];
        command.name = command.name.trimmed();
        if (command.name.isEmpty() || m_i >= m_n)
            return false;
        if (at('(')) {
            ++m_i;
            if (!readArguments(command.args))
                return false;
            skipSpace();
        }
        if (!at(']'))
            return false;
        ++m_i;
        return true;
    }

    // A quoted parameter, in which a doubled '"' stands for one.
    bool readQuoted(QString &arg)
    {
        for (++m_i;; m_i += 2) {
            const int end = int(m_text.indexOf(QLatin1Char('"'), m_i));
            if (end < 0)
                return false;
            arg += m_text.mid(m_i, end - m_i);
            m_i = end;
            if (end + 1 >= m_n || m_text[end + 1] != QLatin1Char('"')) {
                ++m_i;
                return true;
            }
            arg += QLatin1Char('"');
        }
    }

    bool readArguments(QStringList &args)
    {
        for (;;) {
            skipSpace();
            QString arg;
            if (at('"')) {
                if (!readQuoted(arg))
                    return false;
                skipSpace();
            } else {
                while (m_i < m_n && !at(',') && !closesCommand(m_i))
                    arg += m_text[m_i++];
                arg = arg.trimmed();
            }
            args.append(arg);
            if (at(',')) {
                ++m_i;
                continue;
            }
            if (!at(')'))
                return false;
            ++m_i;
            return true;
        }
    }

    const QString &m_text;
    const int m_n;
    int m_i = 0;
};

bool parse(const QString &text, QList<Command> &commands)
{
    return CommandReader(text).read(commands);
}
} // namespace

ProgramManager::ProgramManager(QString dataHome, QString configHome)
    : m_dataHome(std::move(dataHome))
    , m_configHome(std::move(configHome))
{}

// What was staged and not put in place is removed with its StagedFile.
ProgramManager::~ProgramManager() = default;

QString ProgramManager::dataHome()
{
    return xdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

QString ProgramManager::configHome()
{
    return xdgConfigHome();
}

std::unique_ptr<DdeConversation> ProgramManager::connect(const ShortString &)
{
    const QString data = dataHome();
    const QString config = configHome();
    if (!writable(data) || !writable(config))
        return nullptr;
    return std::make_unique<ProgramManager>(data, config);
}

QString ProgramManager::unreachableReason()
{
    for (const QString &home : {dataHome(), configHome()}) {
        if (const QString reason = unwritableReason(home); !reason.isEmpty())
            return QStringLiteral("the menu folder ") + reason;
    }
    return {};
}

QString ProgramManager::groupId(const QString &group)
{
    return QStringLiteral("progman-") + escapeId(group);
}

QString ProgramManager::itemId(const QString &group, const QString &caption)
{
    return groupId(group) + QLatin1Char('-') + escapeId(caption) + QStringLiteral(".desktop");
}

QString ProgramManager::directoryFile(const QString &group) const
{
    return m_dataHome + QStringLiteral("/desktop-directories/") + groupId(group) +
           QStringLiteral(".directory");
}

QString ProgramManager::menuFile(const QString &group) const
{
    return m_configHome + QStringLiteral("/menus/applications-merged/") + groupId(group) +
           QStringLiteral(".menu");
}

QString ProgramManager::launcherFile(const QString &group, const QString &caption) const
{
    return m_dataHome + QStringLiteral("/applications/") + itemId(group, caption);
}

bool ProgramManager::execute(const QByteArray &command)
{
    // A string that does not read as commands carries out none of them.
    QList<Command> commands;
    bool ok = parse(QString::fromUtf8(command), commands);
    if (ok)
        for (const Command &c : commands)
            ok = run(c.name, c.args) && ok;
    if (!ok)
        m_failed = true;
    return ok;
}

bool ProgramManager::run(const QString &name, const QStringList &args)
{
    if (name.compare(QLatin1String("CreateGroup"), Qt::CaseInsensitive) == 0)
        return createGroup(args);
    if (name.compare(QLatin1String("DeleteGroup"), Qt::CaseInsensitive) == 0)
        return deleteGroup(args);
    if (name.compare(QLatin1String("AddItem"), Qt::CaseInsensitive) == 0)
        return addItem(args);
    return false;
}

QStringList ProgramManager::launchers(const QString &group) const
{
    const QString prefix = groupId(group) + QLatin1Char('-');
    return QDir(m_dataHome + QStringLiteral("/applications"))
        .entryList({prefix + QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
}

QByteArray ProgramManager::menuEntry(const QString &group, const QStringList &launchers) const
{
    // Menu readers take a fragment without a document type: the menu is the <Menu> element.
    QByteArray menu = "<Menu>\n"
                      "  <Name>Applications</Name>\n"
                      "  <Menu>\n";
    menu += "    <Name>" + group.toHtmlEscaped().toUtf8() + "</Name>\n";
    menu += "    <Directory>" + groupId(group).toUtf8() + ".directory</Directory>\n";
    menu += "    <Include>\n";
    for (const QString &launcher : launchers)
        menu += "      <Filename>" + launcher.toUtf8() + "</Filename>\n";
    menu += "    </Include>\n"
            "  </Menu>\n"
            "</Menu>\n";
    return menu;
}

bool ProgramManager::createGroup(const QStringList &args)
{
    const QString group = args.value(0);
    if (group.isEmpty() || hasControl(group))
        return false;
    const QByteArray directory = "[Desktop Entry]\n"
                                 "Type=Directory\n"
                                 "Name=" +
                                 entryValue(group).toUtf8() + "\n";
    // An existing group is only made current, as Program Manager did; its items stay.
    Group &staged = m_groups[group];
    if (!staged.directory.write(directoryFile(group), directory))
        return false;
    staged.remove = false;
    m_group = group;
    return true;
}

bool ProgramManager::deleteGroup(const QStringList &args)
{
    const QString group = args.value(0);
    if (group.isEmpty())
        return false;
    // What this conversation staged for the group goes too.
    Group &staged = m_groups[group];
    staged = Group();
    staged.replace = true;
    staged.remove = true;
    if (m_group == group)
        m_group.clear();
    return true;
}

QString ProgramManager::iconName(const QString &iconPath) const
{
    if (iconPath.isEmpty())
        return {};
    const QFileInfo icon(iconPath);
    // An icon of that name installed in the user's theme, as the program's icon is.
    const QString name = icon.completeBaseName();
    const QDir hicolor(m_dataHome + QStringLiteral("/icons/hicolor"));
    for (const QString &size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const char *suffix : {".png", ".svg", ".xpm"})
            if (QFileInfo::exists(hicolor.filePath(size + QStringLiteral("/apps/") + name +
                                                   QLatin1String(suffix))))
                return name;
    const QString suffix = icon.suffix().toLower();
    if (icon.isFile() && (suffix == QLatin1String("png") || suffix == QLatin1String("svg") ||
                          suffix == QLatin1String("xpm")))
        return icon.absoluteFilePath();
    return {};
}

QByteArray ProgramManager::launcherEntry(const QString &command, const QString &caption,
                                         const QString &icon) const
{
    // A document opens with the program of the same name beside it, as a help file opened in
    // its program's help window; any other document with the desktop's opener.
    const QFileInfo target(command);
    QString program = command;
    QStringList arguments;
    if (target.isFile() && !target.isExecutable()) {
        const QFileInfo sibling(target.path() + QLatin1Char('/') + target.completeBaseName());
        program = sibling.isFile() && sibling.isExecutable() ? sibling.filePath()
                                                             : QStringLiteral("xdg-open");
        arguments.append(command);
    }
    QByteArray entry = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.4\n";
    entry += "Name=" + entryValue(caption).toUtf8() + "\n";
    entry += "Exec=" + entryValue(execLine(program, arguments)).toUtf8() + "\n";
    entry += "TryExec=" + entryValue(program).toUtf8() + "\n";
    if (QDir::isAbsolutePath(program))
        entry += "Path=" + entryValue(QFileInfo(program).path()).toUtf8() + "\n";
    if (const QString name = iconName(icon); !name.isEmpty())
        entry += "Icon=" + entryValue(name).toUtf8() + "\n";
    entry += "Terminal=false\n";
    return entry;
}

bool ProgramManager::addItem(const QStringList &args)
{
    const QString command = args.value(0);
    if (m_group.isEmpty() || command.isEmpty())
        return false;
    const QString caption =
        args.value(1).isEmpty() ? QFileInfo(command).completeBaseName() : args.value(1);
    const QString icon = args.value(2).isEmpty() ? command : args.value(2);
    if (caption.isEmpty() || hasControl(command) || hasControl(caption) || hasControl(icon))
        return false;
    const QString file = launcherFile(m_group, caption);
    // A folder in the launcher's place would refuse the rename only when the group is put in
    // place; it fails the command here instead.
    if (QFileInfo(file).isDir())
        return false;
    return m_groups[m_group].launchers[itemId(m_group, caption)].write(
        file, launcherEntry(command, caption, icon));
}

void ProgramManager::removeLaunchers(const QStringList &launchers) const
{
    const QString applications = m_dataHome + QStringLiteral("/applications/");
    for (const QString &launcher : launchers)
        removeFile(applications + launcher);
}

bool ProgramManager::commitGroup(const QString &name, Group &group)
{
    const QStringList before = launchers(name);
    if (group.remove) {
        removeFile(menuFile(name));
        removeLaunchers(before);
        removeFile(directoryFile(name));
        return true;
    }
    QStringList after = group.replace ? QStringList() : before;
    for (const auto &[file, staged] : group.launchers)
        if (!after.contains(file))
            after.append(file);
    after.sort();
    StagedFile menu;
    if (!menu.write(menuFile(name), menuEntry(name, after)))
        return false;
    // The launchers first, the menu that names them last: until then the old menu names the
    // old launchers, and a launcher replaced meanwhile starts the new install, which is whole.
    for (auto &[file, staged] : group.launchers)
        if (!staged.commit())
            return false;
    if (group.directory.isStaged() && !group.directory.commit())
        return false;
    if (!menu.commit())
        return false;
    QStringList gone;
    for (const QString &file : before)
        if (!after.contains(file))
            gone.append(file);
    removeLaunchers(gone);
    return true;
}

bool ProgramManager::end()
{
    bool ok = !m_failed;
    if (ok)
        for (auto &[name, group] : m_groups)
            ok = commitGroup(name, group) && ok;
    m_groups.clear();
    m_group.clear();
    m_failed = false;
    return ok;
}
