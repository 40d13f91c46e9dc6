// The publish record on disk: read and checked at open, its lines appended and synced in groups.
#include "publishrecord.h"

#include "platform/files/foldersync.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes every missing folder of `path` readable by its owner only, as the state home should be.
bool makeFolders(const QByteArray &path)
{
    // Builds the path up one segment at a time. An absolute path starts with an empty segment,
    // which is skipped and leaves "/" for the next one. A folder that exists already is no
    // failure.
    QByteArray partial;
    for (const QByteArray &segment : path.split('/')) {
        partial += segment;
        if (!partial.isEmpty() && ::mkdir(partial.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        partial += '/';
    }
    return true;
}

// The readable part of a record's name: what a person looks for in the folder.
QByteArray readableName(const QByteArray &urlPrefix)
{
    // Port 8080 and path "/blog/" add "_8080" and "_blog_" to the host, and the trailing
    // underscore is cut below. A character outside ASCII becomes one underscore per UTF-8 byte.
    const QUrl url(QString::fromUtf8(urlPrefix));
    QByteArray name = url.host().toUtf8();
    if (url.port() > 0)
        name += '_' + QByteArray::number(url.port());
    name += url.path().toUtf8();
    for (char &c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-'))
            c = '_';
    while (name.endsWith('_'))
        name.chop(1);
    // Shortened names may coincide; the hash that pathFor appends keeps the records apart.
    return name.left(64);
}

} // namespace

QString PublishRecord::stateFolder()
{
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is ignored like an unset one, since it would make the place of the records
    // depend on the working directory.
    if (home.isEmpty() || QFileInfo(home).isRelative())
        home = QDir::homePath() + QStringLiteral("/.local/state");
    return home + QStringLiteral("/sitelark");
}

QString PublishRecord::pathFor(const Site &site)
{
    // Both the folder and the target go into the hash, so one folder published to two places, or
    // two folders to one place, get separate records. Of the digest's 64 hex digits the first 16
    // are used.
    const QByteArray identity = QFile::encodeName(site.folder) + '\n' + site.urlPrefix;
    const QByteArray hash =
        QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(16);
    return stateFolder() + QLatin1Char('/') +
           QString::fromLatin1(readableName(site.urlPrefix) + '-' + hash + ".record");
}

// The default path is worked out from m_site because site has been moved from by then; m_site must
// therefore be declared before m_path.
PublishRecord::PublishRecord(Site site, QString path)
    : m_site(std::move(site))
    , m_path(path.isEmpty() ? pathFor(m_site) : std::move(path))
{}

PublishRecord::~PublishRecord()
{
    close();
}

// Safe to call again, as open(), the failure paths and the destructor do: descriptors go back to
// -1 and the flags to false. The lock is given up last, so the record is written or removed only
// while this run still holds it.
void PublishRecord::close()
{
    // Tickets are applied up to a given one, so waiting for the last covers all before it. If the
    // wait fails, the changes still queued are dropped and never reach the image.
    if (m_syncer && !m_unsynced.empty() && m_syncer->waitFor(m_unsynced.back().ticket))
        applySynced(m_unsynced.back().ticket);
    // The syncer works on m_fd, so it has to go before that descriptor is closed.
    m_syncer.reset();
    m_receiver.reset(); // with the news still on its way
    m_unsynced.clear();
    // A record this run made and never wrote to is taken away again, so that a run that stopped
    // before anything was done (a listing refused, say) leaves no record behind.
    if (m_fd >= 0 && m_made && !m_written)
        ::unlink(QFile::encodeName(m_path).constData());
    m_made = m_written = false;
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_lockFd >= 0)
        ::close(m_lockFd); // releases the lock
    m_fd = m_lockFd = -1;
}

// The lock comes before the read, so no other publishing run can change the record between reading
// and appending. Reading alone takes no lock and creates no syncer, so the queue and record
// methods then fail.
bool PublishRecord::open(Mode mode)
{
    close();
    m_error.clear();
    m_image = RecordFile::Image();
    // The image gets the site's identity before the read: on a first run there is no file, and
    // this is what rewrite() puts into the new one.
    m_image.localFolder = QFile::encodeName(m_site.folder);
    m_image.urlPrefix = m_site.urlPrefix;
    if (mode == Mode::Write && !lock())
        return false;
    if (!read() || (mode == Mode::Write && !prepareForWriting())) {
        close();
        return false;
    }
    return true;
}

bool PublishRecord::lock()
{
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    if (!makeFolders(folder))
        return fail(QStringLiteral("cannot be made"), errno);
    // The lock is on a file of its own because rewrite() replaces the record by a rename; a lock
    // on the record itself would stay with the replaced file.
    const QByteArray lockPath = QFile::encodeName(m_path) + ".lock";
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        return fail(QStringLiteral("cannot be locked"), errno);
    // Does not wait: a second run of the same site is turned away at once.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Kept first, because close() makes system calls that may change errno.
        const int error = errno;
        close();
        if (error == EWOULDBLOCK) {
            m_error = QStringLiteral("The publish record %1 is in use by another publishing run "
                                     "of this site")
                          .arg(m_path);
            return false;
        }
        return fail(QStringLiteral("cannot be locked"), error);
    }
    return true;
}

bool PublishRecord::read()
{
    QFile file(m_path);
    if (!file.exists())
        return true; // a site's first run
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("The publish record %1 cannot be read: %2")
                      .arg(m_path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when a read failed; without this check a partial read
    // would be parsed as if it were the whole record.
    if (file.error() != QFileDevice::NoError) {
        m_error = QStringLiteral("The publish record %1 cannot be read: %2")
                      .arg(m_path, file.errorString());
        return false;
    }
    RecordFile::Parsed parsed = RecordFile::parse(bytes);
    if (refused(parsed))
        return false;
    // Taken over only after the checks, so a refused record leaves the image that open() set up.
    m_image = std::move(parsed.image);
    return true;
}

// Relies on m_error being empty on entry, which open() sees to, since the result is whether a
// message was set. The site is compared only when the format was accepted. Nothing has been
// written to the file at this point.
bool PublishRecord::refused(const RecordFile::Parsed &parsed)
{
    const QString kept = QStringLiteral(": it was left as it is. Move it aside to publish every "
                                        "file again, without the check for copies changed on "
                                        "the server");
    if (parsed.status == RecordFile::Status::FutureVersion) {
        m_error = QStringLiteral("The publish record %1 was written by a newer version of "
                                 "SITELARK (format %2; this one reads format %3)")
                      .arg(m_path)
                      .arg(parsed.version)
                      .arg(RecordFile::Version) +
                  kept;
    } else if (parsed.status == RecordFile::Status::Damaged) {
        m_error = (parsed.line == 0 ? QStringLiteral("The publish record %1 is empty").arg(m_path)
                                    : QStringLiteral("The publish record %1 is damaged at line %2")
                                          .arg(m_path)
                                          .arg(parsed.line)) +
                  kept;
    } else if (parsed.image.localFolder != QFile::encodeName(m_site.folder) ||
               parsed.image.urlPrefix != m_site.urlPrefix) {
        m_error = QStringLiteral("The publish record %1 belongs to another site (%2 to %3)")
                      .arg(m_path, QFile::decodeName(parsed.image.localFolder),
                           QString::fromUtf8(parsed.image.urlPrefix)) +
                  kept;
    }
    return !m_error.isEmpty();
}

bool PublishRecord::prepareForWriting()
{
    removeLeftTemporaries();
    // A record mostly of superseded lines reads slower than it need: rewritten when its lines
    // are more than twice what it holds (and a few hundred more, so a small site is not
    // rewritten at every run).
    const qsizetype held = m_image.entries.size() + m_image.folders.size();
    // With 100 files and folders held, the limit is 456 lines and the 457th brings a rewrite; an
    // empty record may have 256.
    const bool longer = m_image.eventLines > 2 * held + 256;
    // Asked before rewrite() creates the file; close() uses it to take an unused new record away.
    m_made = !QFile::exists(m_path);
    // A torn last line must go before anything is appended, or the next line would be joined to
    // it.
    if (m_made || m_image.tornTail || longer) {
        if (!rewrite())
            return false;
    }
    // Opened only after a possible rewrite, whose rename would leave an earlier descriptor on the
    // replaced file.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        return fail(QStringLiteral("cannot be opened for writing"), errno);
    struct stat status
    {
    };
    ::fstat(m_fd, &status);
    m_syncer = std::make_unique<RecordSyncer>(m_fd, status.st_size);
    return true;
}

// Writes a complete new file beside the old one and renames it over the record, so a crash leaves
// either the old record or the new one, never half of one.
bool PublishRecord::rewrite()
{
    const QByteArray target = QFile::encodeName(m_path);
    // In the same folder, because a rename cannot cross file systems. The six X are filled in by
    // mkostemp and match the six question marks in removeLeftTemporaries().
    QByteArray temporary = target + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot be written"), errno);
    ::fchmod(fd, 0600);
    m_image.tornTail = false;
    // The new file has one line per file and folder held, so the count starts again from there.
    m_image.eventLines = int(m_image.entries.size() + m_image.folders.size());
    // Synced before the rename; otherwise the record's name could point to unwritten data after a
    // power loss.
    const bool written =
        RecordSyncer::writeAll(fd, RecordFile::serialize(m_image)) && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        // The error of the step that failed: the one saved before close() for the write or sync,
        // the current errno for the rename.
        const int failure = written ? errno : error;
        ::unlink(temporary.constData());
        return fail(QStringLiteral("cannot be written"), failure);
    }
    // The rename itself is durable only once the folder is synced.
    if (!syncFolderOf(target.constData()))
        return fail(QStringLiteral("cannot be written"), errno);
    return true;
}

// Temporaries of a rewrite that was killed: only a run holding the lock gets here, so none is
// another run's.
void PublishRecord::removeLeftTemporaries() const
{
    const QFileInfo info(m_path);
    QDir folder = info.absoluteDir();
    const QStringList left =
        folder.entryList({info.fileName() + QStringLiteral(".tmp-??????")}, QDir::Files);
    for (const QString &name : left)
        folder.remove(name);
}

// Returns only when the line is on the disk and in the image, as do recordGone and recordFolder;
// the queue methods return at once with a ticket, or 0 with m_error set.
bool PublishRecord::recordSent(const QByteArray &path, const RecordEntry &entry)
{
    return written(queueSent(path, entry));
}

bool PublishRecord::recordGone(const QByteArray &path)
{
    return written(queueGone(path));
}

bool PublishRecord::recordFolder(const QByteArray &path)
{
    return written(queueFolder(path));
}

quint64 PublishRecord::queueSent(const QByteArray &path, const RecordEntry &entry)
{
    // Checked before anything is queued, so a malformed entry never reaches the file: the digest
    // must be the 32 raw bytes, not hex.
    if (!RecordFile::validPath(path) || entry.sha256.size() != 32 || entry.size < 0) {
        m_error = QStringLiteral("Not a file of the site: %1").arg(QString::fromUtf8(path));
        return 0;
    }
    // The ticket is 0 until queue() fills it in; the letter tells applySynced() what to do with
    // the change.
    return queue({0, 's', path, entry}, RecordFile::sentLine(path, entry));
}

quint64 PublishRecord::queueGone(const QByteArray &path)
{
    if (!RecordFile::validPath(path)) {
        m_error = QStringLiteral("Not a file of the site: %1").arg(QString::fromUtf8(path));
        return 0;
    }
    return queue({0, 'g', path, {}}, RecordFile::goneLine(path));
}

quint64 PublishRecord::queueFolder(const QByteArray &path)
{
    if (!RecordFile::validPath(path)) {
        m_error = QStringLiteral("Not a folder of the site: %1").arg(QString::fromUtf8(path));
        return 0;
    }
    return queue({0, 'f', path, {}}, RecordFile::folderLine(path));
}

// Takes effect only on a record open for writing, and again after each open, since close() drops
// the receiver. The callback looks up m_listener when it runs, so a later call can replace or
// clear the listener without registering again.
void PublishRecord::setSyncListener(SyncListener listener)
{
    m_listener = std::move(listener);
    if (!m_listener || !m_syncer || m_receiver)
        return;
    m_receiver = std::make_unique<QObject>();
    m_syncer->setListener(m_receiver.get(),
                          [this](quint64 ticket, int error) { synced(ticket, error); });
}

bool PublishRecord::written(quint64 ticket)
{
    if (ticket == 0)
        return false;
    if (!m_syncer->waitFor(ticket))
        return fail(QStringLiteral("cannot be written"), m_syncer->error());
    // Also applies changes queued earlier and still waiting, as their tickets are lower.
    applySynced(ticket);
    return true;
}

quint64 PublishRecord::queue(Change change, const QByteArray &line)
{
    if (!m_syncer) {
        m_error = QStringLiteral("The publish record %1 is not open for writing").arg(m_path);
        return 0;
    }
    change.ticket = m_syncer->append(line);
    // No ticket means the line was not taken, so the change must not be kept as waiting.
    if (change.ticket == 0) {
        fail(QStringLiteral("cannot be written"), m_syncer->error());
        return 0;
    }
    ++m_image.eventLines;
    // From now on close() leaves a newly made record in place.
    m_written = true;
    m_unsynced.push_back(std::move(change));
    return m_unsynced.back().ticket;
}

// Only what is on the disk is in the image: a run that stops on a failed write has recorded
// nothing more.
void PublishRecord::applySynced(quint64 synced)
{
    // The queue is in ticket order, so it stops at the first change not yet synced: with 4, 5 and
    // 6 waiting and 5 synced, 4 and 5 are applied and 6 stays. The order also matters for one path
    // sent and then gone.
    while (!m_unsynced.empty() && m_unsynced.front().ticket <= synced) {
        const Change &change = m_unsynced.front();
        if (change.kind == 's')
            m_image.entries.insert(change.path, change.entry);
        else if (change.kind == 'g')
            m_image.entries.remove(change.path);
        else
            m_image.folders.insert(change.path);
        m_unsynced.pop_front();
    }
}

void PublishRecord::synced(quint64 synced, int error)
{
    // Even on an error, what reached the disk before it is applied first; the rest is then
    // dropped, so close() has nothing left to wait for.
    applySynced(synced);
    if (error != 0) {
        m_unsynced.clear();
        fail(QStringLiteral("cannot be written"), error);
    }
    if (m_listener)
        m_listener(synced, error != 0 ? m_error : QString());
}

// Always false, so that a caller can set the message and return in one statement.
bool PublishRecord::fail(const QString &what, int error)
{
    m_error = QStringLiteral("The publish record %1 %2: %3").arg(m_path, what, reasonOf(error));
    return false;
}
