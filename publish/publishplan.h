// The plan of a publishing run: what the walk found, compared with the site's publish record.
#pragma once

#include "publish/recordfile.h"
#include "publish/sitewalk.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <vector>

struct PlanOptions
{
    // Deletes from the server the files this publisher sent that are gone from the folder.
    bool deleteGone = false;
    // An S3 bucket: no folders to make (a WebDAV server's), and each file's MD5 made by the walk
    // (its ETags are MD5s).
    bool objectStore = false;
};

struct PlanItem
{
    enum class Action
    {
        Send,       // new, or changed since it was sent
        Unchanged,  // never sent again
        MakeFolder, // a folder the server may lack: made only when a send into it gets 409
        Delete,     // gone locally, asked for
        Conflict,   // the runner found the server's copy changed by someone else
        Fail,       // there, but cannot be read
    };

    Action action = Action::Send;
    QByteArray path;
    std::int64_t size = 0; // the local file's; for a delete, what was sent
    QByteArray sha256;     // the local file's: what a send records on success
    // A send over, or a delete of, a copy this publisher sent: the runner checks first that the
    // server still holds it (`expected`), with If-Match where the ETag is strong.
    bool replaces = false;
    Validators expected;
    QString reason;
    QByteArray md5 = {}; // the local file's, when the walk made it (an S3 target)
};

struct PlanCounts
{
    int added = 0, changed = 0, unchanged = 0, folders = 0, deletes = 0, conflicts = 0, failed = 0;
    // Files this publisher sent that are gone locally and stay on the server (no deleteGone).
    int keptOnServer = 0;
    int sends() const { return added + changed; }
};

class PublishPlan
{
public:
    // Folders come first (parents before their folders), then the files in path order, the
    // deletes last. A walk that failed or was cancelled gives no item but error(): an unread
    // folder must never read as files gone. Nor is anything deleted when the folder holds no
    // file at all (an empty or unmounted folder is not a site whose pages were all removed).
    static PublishPlan build(const SiteContent &content,
                             const QHash<QByteArray, RecordEntry> &entries,
                             const QSet<QByteArray> &knownFolders, PlanOptions options);

    const std::vector<PlanItem> &items() const { return m_items; }
    const PlanCounts &counts() const { return m_counts; }
    const QString &error() const { return m_error; }

    // The runner found that the server no longer holds what was sent to the item's path: it is
    // neither sent nor deleted.
    void markConflict(std::size_t index, const QString &reason);
    // The server holds the item's bytes already (an S3 object with the local MD5): not sent.
    void markUnchanged(std::size_t index, const QString &reason);

private:
    void addFiles(const SiteContent &content, const QHash<QByteArray, RecordEntry> &entries);
    void addFolders(const QHash<QByteArray, RecordEntry> &entries,
                    const QSet<QByteArray> &knownFolders);
    void addDeletes(const SiteContent &content, const QHash<QByteArray, RecordEntry> &entries,
                    PlanOptions options);
    void count();

    std::vector<PlanItem> m_items;
    PlanCounts m_counts;
    QString m_error;
};
