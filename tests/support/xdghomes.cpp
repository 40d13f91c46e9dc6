// Private XDG homes for a test.
#include "xdghomes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

namespace {
// Points the process's two XDG home variables at folders of the object's own temporary directory
// and reads back what a test puts there. The constructor keeps the old values and the destructor
// restores them, so nested objects must end in the reverse order of their making. The listing
// methods go by dataHome() and configHome(), not by the variables, so after makeUnwritable() they
// still look in the first folders. Names come sorted, and a folder that does not exist gives an
// empty list.
QStringList files(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}
} // namespace

XdgHomes::XdgHomes()
    : m_oldData(qgetenv("XDG_DATA_HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
}

XdgHomes::~XdgHomes()
{
    // An unset variable and an empty one both read as empty bytes, so only the flag can tell
    // whether to put a value back or unset it.
    if (m_hadData)
        qputenv("XDG_DATA_HOME", m_oldData);
    else
        qunsetenv("XDG_DATA_HOME");
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void XdgHomes::makeUnwritable()
{
    const QString file = m_dir.write("plain-file", "not a folder");
    qputenv("XDG_DATA_HOME", QFile::encodeName(file + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(file + "/config"));
}

QStringList XdgHomes::launchers() const
{
    return files(dataHome() + "/applications");
}

QStringList XdgHomes::directories() const
{
    return files(dataHome() + "/desktop-directories");
}

QStringList XdgHomes::menus() const
{
    return files(configHome() + "/menus/applications-merged");
}

QString XdgHomes::launcherPath(const QString &name) const
{
    return dataHome() + "/applications/" + name;
}

std::map<QString, QByteArray> XdgHomes::menuFiles() const
{
    std::map<QString, QByteArray> files;
    for (const QString &folder : {dataHome() + "/applications", dataHome() + "/desktop-directories",
                                  configHome() + "/menus/applications-merged"}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            file.open(QIODevice::ReadOnly);
            // Keyed by the path, not the bare name, so files of the same name in different folders
            // stay apart.
            files[file.fileName()] = file.readAll();
        }
    }
    return files;
}

QString XdgHomes::validate(const QString &path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("desktop-file-validate", {path});
    if (!process.waitForFinished(30000))
        return "desktop-file-validate did not finish";
    const QString output = QString::fromUtf8(process.readAll()).trimmed();
    // A failure without a word would look like a valid file, so it is put into words: "exit code
    // 1", for example.
    if (process.exitCode() != 0 && output.isEmpty())
        return QString("exit code %1").arg(process.exitCode());
    return output;
}

QString XdgHomes::entryValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // With the '=' included, "Name" does not match a line such as "Name[de]=...". The first match
    // wins, whichever group it stands in.
    const QString prefix = key + '=';
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}
