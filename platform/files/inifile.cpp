// The INI file facility.
#include "inifile.h"

#include "foldersync.h"
#include "platform/core/errortext.h"
#include "platform/core/exception.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TIniFile::TIniFile(QString path, Mode mode)
    : m_path(std::move(path))
{
    QString why;
    if (mode == ForUpdate && !lock(why))
        failed(why);
    QFile file(m_path);
    // A missing or unreadable file reads as an empty one.
    if (file.open(QIODevice::ReadOnly))
        parse(file.readAll());
}

void TIniFile::parse(const QByteArray &content)
{
    Section *current = nullptr;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        // A line keeps its CR: a line the program does not change is written back as it was.
        const QByteArray line = content.mid(start, end - start);
        start = end + 1;
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            qsizetype close = trimmed.indexOf(']');
            const QByteArray name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
            const QByteArray key = folded(name);
            if (auto found = m_sectionIndex.constFind(key); found != m_sectionIndex.cend()) {
                current = &m_sections[*found]; // a repeated header continues the first section
            } else {
                m_sectionIndex.insert(key, int(m_sections.size()));
                m_sections.push_back(Section{name, {}, {}, -1});
                current = &m_sections.back();
            }
            continue;
        }
        if (!current) {
            m_preamble.push_back(line);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        QByteArray key = equals > 0 ? line.left(equals).trimmed() : QByteArray();
        if (trimmed.startsWith(';'))
            key.clear();
        const int index = int(current->lines.size());
        current->lines.push_back(Line{key, line});
        if (!key.isEmpty()) {
            if (!current->keys.contains(folded(key))) // the first of duplicate keys wins
                current->keys.insert(folded(key), index);
            current->lastKeyLine = index;
        }
    }
}

TIniFile::~TIniFile()
{
    unlock();
}

const TIniFile::Section *TIniFile::findSection(const QByteArray &name) const
{
    const auto found = m_sectionIndex.constFind(folded(name));
    return found == m_sectionIndex.cend() ? nullptr : &m_sections[*found];
}

TIniFile::Section &TIniFile::sectionFor(const QByteArray &name)
{
    const QByteArray key = folded(name);
    if (auto found = m_sectionIndex.constFind(key); found != m_sectionIndex.cend())
        return m_sections[*found];
    m_sectionIndex.insert(key, int(m_sections.size()));
    m_sections.push_back(Section{name, {}, {}, -1});
    return m_sections.back();
}

const TIniFile::Line *TIniFile::findLine(const QByteArray &section, const QByteArray &key) const
{
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    const auto found = s->keys.constFind(folded(key));
    return found == s->keys.cend() ? nullptr : &s->lines[*found];
}

ShortString TIniFile::ReadString(const QByteArray &section, const QByteArray &key,
                                 const ShortString &defaultValue) const
{
    const Line *line = findLine(section, key);
    if (!line)
        return defaultValue;
    // Trimmed again after the cut at 255, so that a value cut at a blank reads the same after a
    // save as before it.
    return ShortString(line->text.mid(line->text.indexOf('=') + 1)
                           .trimmed()
                           .left(ShortString::MaxLength)
                           .trimmed());
}

QByteArray TIniFile::ReadLongString(const QByteArray &section, const QByteArray &key,
                                    const QByteArray &defaultValue) const
{
    const Line *line = findLine(section, key);
    return line ? line->text.mid(line->text.indexOf('=') + 1).trimmed() : defaultValue;
}

bool TIniFile::ValueExists(const QByteArray &section, const QByteArray &key) const
{
    const Section *s = findSection(section);
    return s && s->keys.contains(folded(key));
}

void TIniFile::WriteString(const QByteArray &section, const QByteArray &key,
                           const ShortString &value)
{
    WriteLongString(section, key, value.toByteArray());
}

void TIniFile::WriteLongString(const QByteArray &section, const QByteArray &key,
                               const QByteArray &value)
{
    Section &s = sectionFor(section);
    const QByteArray line = key + '=' + value;
    if (auto found = s.keys.constFind(folded(key)); found != s.keys.cend()) {
        // In place, keeping the key's spelling and the line end from the file.
        Line &old = s.lines[*found];
        old.text =
            old.key + '=' + value + (old.text.endsWith('\r') ? QByteArray("\r") : QByteArray());
        return;
    }
    // After the last key, before trailing blank lines or comments.
    const int at = s.lastKeyLine + 1;
    if (at == int(s.lines.size())) {
        s.lines.push_back(Line{key, line});
    } else {
        s.lines.insert(s.lines.begin() + at, Line{key, line});
        for (auto it = s.keys.begin(); it != s.keys.end(); ++it)
            if (*it >= at)
                ++*it;
    }
    s.keys.insert(folded(key), at);
    s.lastKeyLine = at;
}

bool TIniFile::parseInteger(const ShortString &text, int &value)
{
    QByteArray digits = text.toByteArray().trimmed();
    int base = 10;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.mid(2);
        base = 16;
    }
    if (digits.isEmpty())
        return false;
    bool ok = false;
    const long long parsed = digits.toLongLong(&ok, base);
    if (!ok || (base == 16 && (digits.startsWith('-') || digits.startsWith('+'))))
        return false;
    if (base == 16 ? parsed > 0xFFFFFFFFLL : (parsed < INT32_MIN || parsed > INT32_MAX))
        return false;
    value = static_cast<int>(static_cast<std::uint32_t>(parsed));
    return true;
}

int TIniFile::ReadInteger(const QByteArray &section, const QByteArray &key, int defaultValue) const
{
    int value = 0;
    return parseInteger(ReadString(section, key, ShortString()), value) ? value : defaultValue;
}

void TIniFile::WriteInteger(const QByteArray &section, const QByteArray &key, int value)
{
    WriteString(section, key, ShortString::number(value));
}

bool TIniFile::ReadBool(const QByteArray &section, const QByteArray &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const QByteArray &section, const QByteArray &key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(const QByteArray &section)
{
    const auto found = m_sectionIndex.constFind(folded(section));
    if (found == m_sectionIndex.cend())
        return;
    m_sections.erase(m_sections.begin() + *found);
    m_sectionIndex.clear();
    for (int i = 0; i < int(m_sections.size()); ++i)
        m_sectionIndex.insert(folded(m_sections[i].name), i);
}

namespace {

// The file a settings path names, following symbolic links (also to a file not there yet), so
// that a save replaces the link's target rather than the link.
QByteArray linkTarget(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info
        {
        };
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        QByteArray target(std::max<qsizetype>(info.st_size, 255) + 1, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return path;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            target = (slash < 0 ? QByteArray() : path.left(slash + 1)) + target;
        }
        path = target;
    }
    return path;
}

// A temporary is named after its file and the process saving it, so that one left behind by a
// killed save is recognised and removed by the next one, while another copy's save in progress
// is left alone.
QByteArray temporaryPrefix(const QByteArray &name)
{
    return name + ".save-";
}

void removeStaleTemporaries(const QByteArray &folder, const QByteArray &name)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const QByteArray prefix = temporaryPrefix(name);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (!entryName.startsWith(prefix))
            continue;
        const QByteArray rest = entryName.mid(prefix.size());
        const qsizetype dash = rest.indexOf('-');
        bool ok = false;
        const long pid = dash > 0 ? rest.left(dash).toLong(&ok) : 0;
        if (!ok || pid <= 0)
            continue;
        const bool alive = pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
        if (!alive)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

namespace {

// Whether the open file `fd` is still the one `path` names.
bool stillNamed(int fd, const QByteArray &path)
{
    struct stat held
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

void TIniFile::failed(const QString &why) const
{
    // The designed text first; why, after it, so the user knows what to mend.
    throw EInOutError(QStringLiteral("Unable to write to ") + m_path +
                      (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

namespace {

// Why a file could not be made beside the settings file (`path`): its folder's fault, mostly.
QString folderRefuses(const QByteArray &path, int error)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QString folder = QFile::decodeName(slash < 0    ? QByteArray(".")
                                             : slash == 0 ? "/"
                                                          : path.left(slash));
    if (error == ENOENT)
        return QStringLiteral("its folder ") + folder + QStringLiteral(" does not exist");
    if (error == ELOOP)
        return QStringLiteral("its save lock ") + QFile::decodeName(path) +
               QStringLiteral(" is a symbolic link");
    return QStringLiteral("its folder ") + folder + QStringLiteral(" cannot be written: ") +
           errorText(error);
}

} // namespace

bool TIniFile::lock(QString &why)
{
    // Beside the file the path leads to, so that copies reaching it through different links
    // share it; a link in the lock's own place is refused rather than followed.
    const QByteArray lockPath = linkTarget(QFile::encodeName(m_path)) + ".lock";
    QElapsedTimer waited;
    waited.start();
    int pauseMs = 1;
    for (;;) {
        const int fd =
            ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            why = folderRefuses(lockPath, errno);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The lock file goes at the end of each update; a lock on one already gone, or
            // replaced since it was opened, guards nothing: take the one there now.
            if (stillNamed(fd, lockPath)) {
                m_lockFd = fd;
                m_lockPath = lockPath;
                return true;
            }
            ::close(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK && error != EINTR) {
            why = errorText(error);
            return false;
        }
        if (waited.elapsed() >= LockWaitMs) {
            why = QStringLiteral("another program is saving it");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pauseMs = std::min(pauseMs * 2, 20);
    }
}

void TIniFile::unlock()
{
    if (m_lockFd < 0)
        return;
    // Removed while still held, so a program that opened it meanwhile sees it gone and takes a
    // new one; nothing is left beside the settings file between updates.
    ::unlink(m_lockPath.constData());
    ::close(m_lockFd);
    m_lockFd = -1;
}

void TIniFile::UpdateFile()
{
    const QByteArray target = linkTarget(QFile::encodeName(m_path));
    const mode_t mode = fileMode(target);
    QString why;
    if (!replaceAtomically(target, fileContent(), mode, why))
        failed(why);
}

QByteArray TIniFile::fileContent() const
{
    QByteArray content;
    for (const QByteArray &line : m_preamble)
        content += line + '\n';
    bool first = true;
    for (const Section &s : m_sections) {
        if (!first && !content.endsWith("\n\n") && !content.endsWith("\n\r\n"))
            content += '\n'; // a blank line between sections
        first = false;
        content += '[' + s.name + "]\n";
        for (const Line &line : s.lines)
            content += line.text + '\n';
    }
    return content;
}

mode_t TIniFile::fileMode(const QByteArray &target) const
{
    mode_t mode = 0600;
    struct stat existing
    {
    };
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        failed(QStringLiteral("it is not a regular file"));
    if (exists && ::access(target.constData(), W_OK) != 0)
        failed(errorText(errno)); // a read-only settings file stays as it is
    if (!m_private) {
        if (exists) {
            mode = existing.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
    }
    return mode;
}

bool TIniFile::replaceAtomically(const QByteArray &target, const QByteArray &content, mode_t mode,
                                 QString &why)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : target.left(slash);
    const QByteArray name = target.mid(slash + 1);
    removeStaleTemporaries(folder, name);

    QByteArray temporary = (slash < 0 ? QByteArray() : target.left(slash + 1)) +
                           temporaryPrefix(name) + QByteArray::number(::getpid()) + "-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        why = folderRefuses(target, errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    const char *data = content.constData();
    qsizetype left = content.size();
    int error = ok ? 0 : errno;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        error = ok ? 0 : n < 0 ? errno : EIO;
        data += n;
        left -= n;
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        why = errorText(error);
        ::unlink(temporary.constData());
        return false;
    }
    // The rename lasts a power cut only once the folder is on disk too. A file system that
    // cannot sync a folder has nothing more to do.
    syncFolder(folder.constData());
    return true;
}
