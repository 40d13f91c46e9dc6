// ProgramManager: parsing Program Manager's commands and writing the menu files they stand for.
#include "programmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

namespace {
// Names in file names: letters and digits kept, every other byte as _XX, so that two names
// never share a file and '-' can separate a group from its item.
QString escapeId(const QString &name)
{
    // Works on UTF-8 bytes, so "é" gives "_C3_A9". The '_' is escaped as well: "a_20" becomes
    // "a_5F20" and cannot meet "a ", which becomes "a_20".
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

// A line break in a value would end its line in the desktop entry and start another key, so
// createGroup() and addItem() refuse such texts before they write.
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
    // Backslashes are doubled before "\s" is put in; the other way round, the new backslash would
    // be doubled too. A leading blank needs "\s" because readers skip blanks after the '='.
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
        // These four keep a special meaning inside double quotes. For a$b this gives "a\$b" with
        // its quotes, and entryValue() later doubles the backslash, which a reader undoes in
        // reverse order.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // A single '%' would start a field code such as %f in Exec.
    return quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// `fallback` is appended to the home directory as it is, so it must start with '/'.
QString homeDir(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid and must be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + fallback;
}

// Creates the directory when it is missing. Making a file in it takes both write and search
// permission, hence W_OK and X_OK.
bool writable(const QString &dir)
{
    return QDir().mkpath(dir) && QFileInfo(dir).isDir() &&
           ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed or
    // short write leaves the former file as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.commit();
}

// A file that is already gone counts as removed, so deleting a group again still succeeds.
bool removeFile(const QString &path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// Splits "[Name(a,b,...)][...]" into commands. An unquoted parameter ends at ',' or at the ')'
// that closes its command, so paths may hold parentheses; a quoted one may hold anything but '"'.
struct Command
{
    QString name;
    // Empty for "[Name]", one empty text for "[Name()]". The handlers use args.value(), which
    // gives an empty text for a missing argument, so both read alike.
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

    // True only when the whole text was read and held at least one command. On false, `commands`
    // may already hold those before the bad one; execute() then runs none of them.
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
    // False at the end of the text, so callers can test a character without a bounds check.
    bool at(char c) const { return m_i < m_n && m_text[m_i] == QLatin1Char(c); }
    void skipSpace()
    {
        while (m_i < m_n && m_text[m_i].isSpace())
            ++m_i;
    }
    // A ')' closes the command only if a ']' follows, blanks aside. In "[AddItem(/opt/a (b)/c,T)]"
    // the ')' after b is followed by '/', so it stays in the path. `at` must be inside the text.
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

    // Starts just behind the '(' and, on success, leaves m_i just behind the matching ')';
    // readCommand() then looks for the ']'.
    bool readArguments(QStringList &args)
    {
        for (;;) {
            skipSpace();
            QString arg;
            if (at('"')) {
                const int end = int(m_text.indexOf(QLatin1Char('"'), m_i + 1));
                if (end < 0)
                    return false;
                arg = m_text.mid(m_i + 1, end - m_i - 1);
                m_i = end + 1;
                skipSpace();
            } else {
                while (m_i < m_n && !at(',') && !closesCommand(m_i))
                    arg += m_text[m_i++];
                // Blanks around an unquoted argument are dropped; those inside quotes are kept.
                arg = arg.trimmed();
            }
            args.append(arg);
            if (at(',')) {
                ++m_i;
                continue;
            }
            // Reached on text after a closing quote, as in "a"b, or when the input ends too early.
            if (!at(')'))
                return false;
            ++m_i;
            return true;
        }
    }

    // A reference, not a copy: the text must outlive the reader. parse() keeps to this by using
    // the reader within one expression.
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

QString ProgramManager::dataHome()
{
    return homeDir("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

QString ProgramManager::configHome()
{
    return homeDir("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

std::unique_ptr<DdeConversation> ProgramManager::connect(const ShortString &)
{
    const QString data = dataHome();
    const QString config = configHome();
    // Both places are tested because a group needs files in each: directory entries and launchers
    // under data, menus under config.
    if (!writable(data) || !writable(config))
        return nullptr;
    return std::make_unique<ProgramManager>(data, config);
}

QString ProgramManager::groupId(const QString &group)
{
    return QStringLiteral("progman-") + escapeId(group);
}

QString ProgramManager::itemId(const QString &group, const QString &caption)
{
    // The same group and caption give the same file name, so adding an item again replaces its
    // launcher.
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

bool ProgramManager::execute(const ShortString &command)
{
    QList<Command> commands;
    if (!parse(command.toQString(), commands))
        return false;
    bool ok = true;
    // Commands run in order because AddItem depends on the group an earlier CreateGroup made
    // current. run() stands before `ok`, so the rest still run after a failure.
    for (const Command &c : commands)
        ok = run(c.name, c.args) && ok;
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
    // A '-' inside a name is escaped as "_2D", so group "A" looks for "progman-A-*" and passes
    // over the items of "A-B", which start with "progman-A_2DB-".
    const QString prefix = groupId(group) + QLatin1Char('-');
    return QDir(m_dataHome + QStringLiteral("/applications"))
        .entryList({prefix + QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
}

// Rebuilds the whole fragment from the launcher files found on disk, so it has to run after a
// launcher is written, or the new item would be left out.
bool ProgramManager::writeMenu(const QString &group) const
{
    // Menu readers take a fragment without a document type: the menu is the <Menu> element.
    QByteArray menu = "<Menu>\n"
                      "  <Name>Applications</Name>\n"
                      "  <Menu>\n";
    // The group's name is free text, and a '&' or '<' in it would break the XML. Names made by
    // escapeId() hold nothing that needs escaping.
    menu += "    <Name>" + group.toHtmlEscaped().toUtf8() + "</Name>\n";
    menu += "    <Directory>" + groupId(group).toUtf8() + ".directory</Directory>\n";
    menu += "    <Include>\n";
    for (const QString &launcher : launchers(group))
        menu += "      <Filename>" + launcher.toUtf8() + "</Filename>\n";
    menu += "    </Include>\n"
            "  </Menu>\n"
            "</Menu>\n";
    return writeFile(menuFile(group), menu);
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
    if (!writeFile(directoryFile(group), directory) || !writeMenu(group))
        return false;
    // Set only once both files are written; after a failure the former group stays current.
    m_group = group;
    return true;
}

bool ProgramManager::deleteGroup(const QStringList &args)
{
    const QString group = args.value(0);
    if (group.isEmpty())
        return false;
    // A failed removal does not stop the others; it only makes the result false.
    bool ok = true;
    const QString applications = m_dataHome + QStringLiteral("/applications/");
    for (const QString &launcher : launchers(group))
        ok = removeFile(applications + launcher) && ok;
    ok = removeFile(menuFile(group)) && ok;
    ok = removeFile(directoryFile(group)) && ok;
    // With no current group, addItem() refuses items until a group is created again.
    if (m_group == group)
        m_group.clear();
    return ok;
}

QString ProgramManager::iconName(const QString &iconPath) const
{
    if (iconPath.isEmpty())
        return {};
    const QFileInfo icon(iconPath);
    // An icon of that name installed in the user's theme, as the program's icon is.
    const QString name = icon.completeBaseName();
    // Each size directory is searched. For "/opt/app/tool.ico", a file "48x48/apps/tool.png" there
    // gives the bare name "tool", which lets the desktop choose a size.
    const QDir hicolor(m_dataHome + QStringLiteral("/icons/hicolor"));
    for (const QString &size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const char *suffix : {".png", ".svg", ".xpm"})
            if (QFileInfo::exists(hicolor.filePath(size + QStringLiteral("/apps/") + name +
                                                   QLatin1String(suffix))))
                return name;
    // Without a themed icon, an existing image of these three types is named by its full path.
    // Anything else gives an empty text, and addItem() leaves the Icon line out.
    const QString suffix = icon.suffix().toLower();
    if (icon.isFile() && (suffix == QLatin1String("png") || suffix == QLatin1String("svg") ||
                          suffix == QLatin1String("xpm")))
        return icon.absoluteFilePath();
    return {};
}

bool ProgramManager::addItem(const QStringList &args)
{
    const QString command = args.value(0);
    if (m_group.isEmpty() || command.isEmpty())
        return false;
    const QFileInfo target(command);
    // Without a caption the file's name up to its last dot serves: "/opt/app/tool.bin" gives
    // "tool".
    const QString caption = args.value(1).isEmpty() ? target.completeBaseName() : args.value(1);
    // The command stands in for a missing icon, so a themed icon named like the program is still
    // found.
    const QString icon = args.value(2).isEmpty() ? command : args.value(2);
    if (caption.isEmpty() || hasControl(command) || hasControl(caption) || hasControl(icon))
        return false;

    // A document opens with the program of the same name beside it, as a help file opened in
    // its program's help window; any other document with the desktop's opener.
    QString program = command;
    QStringList arguments;
    // A target that does not exist, or is a directory, is no document here and is written as the
    // program itself. "/opt/app/guide.hlp" opens with "/opt/app/guide" if that can be executed,
    // else with xdg-open.
    if (target.isFile() && !target.isExecutable()) {
        const QFileInfo sibling(target.path() + QLatin1Char('/') + target.completeBaseName());
        program = sibling.isFile() && sibling.isExecutable() ? sibling.filePath()
                                                             : QStringLiteral("xdg-open");
        arguments.append(command);
    }
    QString exec = execArgument(program);
    for (const QString &argument : arguments)
        exec += QLatin1Char(' ') + execArgument(argument);

    QByteArray entry = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.4\n";
    entry += "Name=" + entryValue(caption).toUtf8() + "\n";
    // `exec` is already quoted as arguments; this second layer is the escaping of the desktop
    // entry's value. Both are needed.
    entry += "Exec=" + entryValue(exec).toUtf8() + "\n";
    // TryExec holds a plain program name or path, not a command line, so it skips execArgument():
    // quotes or a doubled '%' would name another file.
    entry += "TryExec=" + entryValue(program).toUtf8() + "\n";
    // "xdg-open" is looked up by name and has no directory to start in, so it gets no Path line.
    if (QDir::isAbsolutePath(program))
        entry += "Path=" + entryValue(QFileInfo(program).path()).toUtf8() + "\n";
    if (const QString name = iconName(icon); !name.isEmpty())
        entry += "Icon=" + entryValue(name).toUtf8() + "\n";
    entry += "Terminal=false\n";
    // The launcher comes first because writeMenu() lists what is on disk; if writing it fails, the
    // menu is left untouched.
    return writeFile(launcherFile(m_group, caption), entry) && writeMenu(m_group);
}
