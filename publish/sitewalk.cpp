// The site walk: POSIX directory reads relative to each folder's descriptor, so a name is looked
// up once, and a file's type from the directory entry where the file system gives it.
#include "sitewalk.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Walks a folder tree depth first and sorts what it finds into files, exclusions and problems.
// walk() opens the root, walkFolder() lists one folder and gives each name to visit(), which
// hashes a file or goes through enterFolder() back to walkFolder(). An unreadable entry becomes a
// problem and the walk goes on; only a root that cannot be opened sets the error. The ancestor
// list and the cancel pointer are members shared by the whole recursion, so one object can do one
// walk at a time.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The names in a folder other than "." and "..", with their directory entry types, sorted.
std::vector<std::pair<QByteArray, unsigned char>> folderEntries(DIR *folder)
{
    std::vector<std::pair<QByteArray, unsigned char>> entries;
    while (const dirent *entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        entries.emplace_back(QByteArray(entry->d_name), entry->d_type);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

SiteWalk::SiteWalk(ExcludeRules rules)
    : m_rules(std::move(rules))
{}

SiteContent SiteWalk::walk(const QString &folder, const std::atomic<bool> *cancel)
{
    SiteContent content;
    m_cancel = cancel;
    m_ancestors.clear();
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        content.error =
            QStringLiteral("The folder %1 cannot be read: %2").arg(folder, systemReason(errno));
        return content;
    }
    // walkFolder() owns the descriptor from here. The empty relative path marks the root, whose
    // entries get no leading '/'.
    walkFolder(fd, QByteArray(), content);
    // A folder's files come before a sibling whose name sorts between the folder's and its
    // files' ("a/x" after "a-b"): one sort puts every list in path order.
    const auto byPath = [](const auto &a, const auto &b) {
        return a.path < b.path;
    };
    std::sort(content.files.begin(), content.files.end(), byPath);
    std::sort(content.problems.begin(), content.problems.end(), byPath);
    std::sort(content.excluded.begin(), content.excluded.end());
    return content;
}

// Takes `fd` (closed here).
void SiteWalk::walkFolder(int fd, const QByteArray &relative, SiteContent &content)
{
    struct stat status
    {
    };
    ::fstat(fd, &status);
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        // fdopendir() takes the descriptor over only when it succeeds; after a failure it is still
        // ours to close. On the normal path closedir() closes it.
        content.problems.push_back({relative, systemReason(errno)});
        ::close(fd);
        return;
    }
    // Entered before the children are visited, so that a link to this very folder is recognised
    // too.
    m_ancestors.push_back({status.st_dev, status.st_ino});
    for (const auto &[name, type] : folderEntries(folder)) {
        // Tested before each name. A set flag also stops the callers' loops as the recursion
        // returns, and the files hashed until then stay in the lists.
        if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
            content.cancelled = true;
            break;
        }
        visit(::dirfd(folder), name, type, relative.isEmpty() ? name : relative + '/' + name,
              content);
    }
    m_ancestors.pop_back();
    ::closedir(folder);
}

void SiteWalk::visit(int folderFd, const QByteArray &name, unsigned char type,
                     const QByteArray &relative, SiteContent &content)
{
    // Comes before any look at the type, so an excluded folder is never opened and gives one entry
    // for all it holds.
    if (m_rules.excludes(relative)) {
        content.excluded.push_back(relative);
        return;
    }
    if (type == DT_REG)
        return hashFile(folderFd, name, relative, content);
    // A real folder needs no loop test, as only a link can lead back to an ancestor.
    if (type == DT_DIR)
        return enterFolder(folderFd, name, relative, content);
    // A link, or a file system that does not say: the target decides.
    struct stat status
    {
    };
    // Flags of 0 make fstatat() follow a link, so the status is the target's.
    if (::fstatat(folderFd, name.constData(), &status, 0) != 0) {
        const int error = errno;
        content.problems.push_back({relative, error == ENOENT
                                                  ? QStringLiteral("a symbolic link to nothing")
                                                  : systemReason(error)});
    } else if (S_ISREG(status.st_mode)) {
        hashFile(folderFd, name, relative, content);
    } else if (S_ISDIR(status.st_mode)) {
        // Only the folders now open above this one count. In a/b a link to a is refused, while two
        // links to one folder elsewhere are both followed and its files listed under each path.
        const bool loop = std::any_of(m_ancestors.begin(), m_ancestors.end(), [&](FolderId id) {
            return id.device == status.st_dev && id.inode == status.st_ino;
        });
        if (loop)
            content.problems.push_back(
                {relative, QStringLiteral("a link to a folder that holds it: not followed")});
        else
            enterFolder(folderFd, name, relative, content);
    } else {
        content.problems.push_back({relative, QStringLiteral("not a file or a folder")});
    }
}

void SiteWalk::hashFile(int folderFd, const QByteArray &name, const QByteArray &relative,
                        SiteContent &content)
{
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        content.problems.push_back({relative, systemReason(errno)});
        return;
    }
    const FileHasher::Result hashed = m_hasher.hash(fd);
    ::close(fd);
    // The size is the hasher's, from the same read as the digests, so the three belong together. A
    // file that fails midway is listed as a problem only.
    if (hashed.error != 0)
        content.problems.push_back({relative, systemReason(hashed.error)});
    else
        content.files.push_back({relative, hashed.size, hashed.sha256, hashed.md5});
}

void SiteWalk::enterFolder(int folderFd, const QByteArray &name, const QByteArray &relative,
                           SiteContent &content)
{
    // O_DIRECTORY makes the open fail if the name has stopped being a folder since it was listed.
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        content.problems.push_back({relative, systemReason(errno)});
        return;
    }
    walkFolder(fd, relative, content);
}
