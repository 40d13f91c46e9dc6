// The walk of a site's local folder: every file to publish with its size and SHA-256.
#pragma once

#include "publish/excluderules.h"
#include "publish/filehasher.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

#include <sys/types.h>

// A file of the site: its path from the folder ('/' between segments, the file system's bytes).
struct LocalFile
{
    QByteArray path;
    std::int64_t size = 0;
    QByteArray sha256;
    QByteArray md5 = {}; // with setWithMd5 only
};

// A name that is there but cannot be published (unreadable, not a file, a link to nothing).
struct WalkProblem
{
    QByteArray path;
    QString reason;
};

// What a walk found; every list is in the order of the paths' bytes.
struct SiteContent
{
    std::vector<LocalFile> files;
    // Files and folders the rules left out (a folder stands for everything in it).
    std::vector<QByteArray> excluded;
    std::vector<WalkProblem> problems;
    // Set when the folder itself cannot be read: nothing else is then known.
    QString error;
    bool cancelled = false;
};

// Symbolic links are followed, to files and to folders, except a link back to a folder that
// holds it. Every file is read and hashed on every walk: a stat cache keyed by size and time
// stamp would miss an edit of the same size whose time stamp was put back.
class SiteWalk
{
public:
    explicit SiteWalk(ExcludeRules rules = {});
    // Each file's MD5 too, in the same read (for an S3 target, whose ETags are MD5s).
    void setWithMd5(bool md5) { m_hasher.setMd5(md5); }

    // Walks `folder` on the calling thread; `cancel`, when set from elsewhere, ends it before
    // the next file with `cancelled`.
    SiteContent walk(const QString &folder, const std::atomic<bool> *cancel = nullptr);

private:
    struct FolderId
    {
        dev_t device;
        ino_t inode;
    };
    void walkFolder(int fd, const QByteArray &relative, SiteContent &content);
    void visit(int folderFd, const QByteArray &name, unsigned char type, const QByteArray &relative,
               SiteContent &content);
    void hashFile(int folderFd, const QByteArray &name, const QByteArray &relative,
                  SiteContent &content);
    void enterFolder(int folderFd, const QByteArray &name, const QByteArray &relative,
                     SiteContent &content);

    ExcludeRules m_rules;
    FileHasher m_hasher;
    std::vector<FolderId> m_ancestors;
    const std::atomic<bool> *m_cancel = nullptr;
};
