// The publish record of one site: what was last sent to each remote path, kept on disk so that a
// later run sends only what changed and can tell a copy someone else changed on the server.
#pragma once

#include "publish/recordfile.h"
#include "publish/site.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <sys/types.h>

// One file per site under $XDG_STATE_HOME/sitelark/ (default ~/.local/state/sitelark/). Each
// success is one line appended and synced before the call returns, so a kill or a power cut
// loses at most the file whose line was being written; opening for a run rewrites the file in
// its shortest form (temporary file, fsync, rename, folder fsync) when it has grown long or its
// last line was cut. A record that is damaged, from a newer version or another site's is refused
// and left as it is: treating it as empty would send every file again without the conflict
// check. One run at a time holds a site's record; it is used from one thread.
class PublishRecord
{
public:
    enum class Mode
    {
        Read,  // a dry run: nothing is locked, made or written
        Write, // a run: the record is locked for it, and made when there is none
    };

    // $XDG_STATE_HOME/sitelark, or ~/.local/state/sitelark when that is unset or not absolute.
    static QString stateFolder();
    // The site's record in stateFolder(): its host, port and path in letters, digits, '.' and
    // '-' (the rest as '_'), then a hash of the folder and the prefix, as "H_P_PATH-HASH.record".
    static QString pathFor(const Site &site);

    explicit PublishRecord(Site site, QString path = {});
    ~PublishRecord();
    PublishRecord(const PublishRecord &) = delete;
    PublishRecord &operator=(const PublishRecord &) = delete;

    // Reads the record (a site without one has none yet); false with error() when it is
    // refused or cannot be read, locked or made.
    bool open(Mode mode);
    const QString &error() const { return m_error; }
    const QString &path() const { return m_path; }
    const Site &site() const { return m_site; }

    const QHash<QByteArray, RecordEntry> &entries() const { return m_image.entries; }
    // Folders known on the server besides those holding a sent file.
    const QSet<QByteArray> &folders() const { return m_image.folders; }

    // Each returns once the change is on the disk; false with error() when it could not be
    // written, after which the record takes no more changes (the file keeps every line written
    // before). Any order, any number of times.
    bool recordSent(const QByteArray &path, const RecordEntry &entry);
    bool recordGone(const QByteArray &path);
    bool recordFolder(const QByteArray &path);

    // Releases the file and its lock; the destructor does it too.
    void close();

private:
    bool refused(const RecordFile::Parsed &parsed);
    bool lock();
    bool read();
    bool prepareForWriting();
    bool rewrite();
    bool append(const QByteArray &line);
    bool fail(const QString &what, int error);
    void removeLeftTemporaries() const;

    Site m_site;
    QString m_path;
    QString m_error;
    RecordFile::Image m_image;
    int m_lockFd = -1;
    int m_fd = -1;
    off_t m_end = 0;
    bool m_broken = false;
};
