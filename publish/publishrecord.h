// The publish record of one site: what was last sent to each remote path, kept on disk so that a
// later run sends only what changed and can tell a copy someone else changed on the server.
#pragma once

#include "publish/recordfile.h"
#include "publish/recordsyncer.h"
#include "publish/site.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

#include <sys/types.h>

// One file per site under $XDG_STATE_HOME/sitelark/ (default ~/.local/state/sitelark/). Each
// success is one line appended and synced, so a kill or a power cut loses at most the files whose
// lines were not synced yet; opening for a run rewrites the file in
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

    // The same changes for a run that goes on while its lines are synced: each line is queued,
    // to be written and synced on the record's own thread together with whatever else is queued
    // meanwhile, and entries() shows the change once it is on the disk. The line's ticket; 0
    // with error() when refused or once a write failed.
    quint64 queueSent(const QByteArray &path, const RecordEntry &entry);
    quint64 queueGone(const QByteArray &path);
    quint64 queueFolder(const QByteArray &path);
    // After each sync: every line up to `synced` is on the disk, or `error` says why the record
    // takes no more (the lines after `synced` are not on it). Called from the message loop of
    // the thread that first set one (the record may be opened on another); whoever sets it
    // clears it before it goes.
    using SyncListener = std::function<void(quint64 synced, const QString &error)>;
    void setSyncListener(SyncListener listener);

    // Releases the file and its lock; the destructor does it too. A record the open made and
    // nothing was written to is removed: a run that did nothing leaves none.
    void close();

private:
    bool refused(const RecordFile::Parsed &parsed);
    bool lock();
    bool read();
    bool prepareForWriting();
    bool rewrite();
    struct Change
    {
        quint64 ticket = 0;
        char kind = 's'; // sent, gone, folder
        QByteArray path;
        RecordEntry entry;
    };

    bool written(quint64 ticket);
    quint64 queue(Change change, const QByteArray &line);
    void applySynced(quint64 synced);
    void synced(quint64 synced, int error);
    bool fail(const QString &what, int error);
    void removeLeftTemporaries() const;

    Site m_site;
    QString m_path;
    QString m_error;
    RecordFile::Image m_image;
    int m_lockFd = -1;
    int m_fd = -1;
    std::unique_ptr<RecordSyncer> m_syncer;
    std::unique_ptr<QObject> m_receiver; // where the syncer's news is told, on the run's thread
    std::deque<Change> m_unsynced;       // queued, in ticket order
    SyncListener m_listener;
    bool m_made = false;    // by this run's open: there was no record
    bool m_written = false; // a line queued since the open
};
