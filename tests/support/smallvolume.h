// A small file system of a test's own: one that fills up, or one that refuses every write.
#pragma once

#include "filesizelimit.h"
#include "tempdir.h"

#include <QString>

#include <memory>

// A tmpfs mounted on a fresh folder in a mount namespace of the test's thread alone (made on
// first use), so that no mount outlives the test process and no other process sees it. Where
// the test may not mount (no CAP_SYS_ADMIN), a plain folder stands in: under a file size limit
// for a full disk, without write permission for a read-only one.
class SmallVolume
{
public:
    enum class Kind
    {
        Full,     // about `bytes` in all, then ENOSPC (EFBIG for one file past the limit)
        ReadOnly, // EROFS (EACCES for the stand-in)
    };
    explicit SmallVolume(Kind kind, long bytes = 64 * 1024);
    ~SmallVolume();
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    // The folder, ending without '/'.
    QString path() const { return m_dir.path(); }
    bool mounted() const { return m_mounted; }
    // The errno a write there that goes too far fails with.
    int error() const;
    // Whether a new file there is really refused: false for the stand-in when running as root.
    bool refusesWrites() const;

private:
    Kind m_kind;
    TempDir m_dir;
    bool m_mounted = false;
    std::unique_ptr<FileSizeLimit> m_limit;
};
