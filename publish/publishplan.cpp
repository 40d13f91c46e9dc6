// Building the plan: a merge of the walk's sorted files with the record's entries.
#include "publishplan.h"

#include <algorithm>

namespace {

// Every folder above `path`, the shallowest first ("a", "a/b" for "a/b/c").
std::vector<QByteArray> parentsOf(const QByteArray &path)
{
    // A path without a slash has no parent and gives an empty list. The last segment is never
    // included, so "a/b/c" gives "a" and "a/b" but not itself.
    std::vector<QByteArray> parents;
    for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1))
        parents.push_back(path.left(slash));
    return parents;
}

} // namespace

// The order of the steps matters: addFolders reads the sends that addFiles made and puts its items
// before them, addDeletes appends after both, and count() needs the finished list.
PublishPlan PublishPlan::build(const SiteContent &content,
                               const QHash<QByteArray, RecordEntry> &entries,
                               const QSet<QByteArray> &knownFolders, PlanOptions options)
{
    PublishPlan plan;
    // Returns before any step runs, so the items are empty and the counts zero. A cancelled walk
    // reports the stop even when it also carries an error.
    if (!content.error.isEmpty() || content.cancelled) {
        plan.m_error =
            content.cancelled ? QStringLiteral("The walk of the site was stopped") : content.error;
        return plan;
    }
    plan.addFiles(content, entries);
    if (!options.objectStore)
        plan.addFolders(entries, knownFolders);
    plan.addDeletes(content, entries, options);
    plan.count();
    return plan;
}

// Merges two lists that must both be sorted by path, so the failures land among the files in path
// order. With files "a" and "c" and a problem at "b", the items are "a", the failure "b", then
// "c".
void PublishPlan::addFiles(const SiteContent &content,
                           const QHash<QByteArray, RecordEntry> &entries)
{
    auto problem = content.problems.begin();
    for (const LocalFile &file : content.files) {
        for (; problem != content.problems.end() && problem->path < file.path; ++problem)
            m_items.push_back(
                {PlanItem::Action::Fail, problem->path, 0, {}, false, {}, problem->reason});
        PlanItem item{PlanItem::Action::Send, file.path, file.size, file.sha256, false, {},
                      QStringLiteral("new")};
        // Set apart because md5 is the last member of PlanItem, after reason, and the initializer
        // above stops at reason.
        item.md5 = file.md5;
        const auto sent = entries.constFind(file.path);
        if (sent != entries.constEnd()) {
            // Both the size and the digest must match what was recorded as sent; a file's time
            // plays no part.
            const bool same = sent->size == file.size && sent->sha256 == file.sha256;
            item.action = same ? PlanItem::Action::Unchanged : PlanItem::Action::Send;
            item.replaces = !same;
            // A file without an entry keeps replaces false and empty validators, so it counts as
            // new and not as changed.
            item.expected = sent->validators;
            item.reason = same ? QStringLiteral("unchanged") : QStringLiteral("changed");
        }
        m_items.push_back(std::move(item));
    }
    // Problems that sort after the last file, or all of them when there is no file.
    for (; problem != content.problems.end(); ++problem)
        m_items.push_back(
            {PlanItem::Action::Fail, problem->path, 0, {}, false, {}, problem->reason});
}

void PublishPlan::addFolders(const QHash<QByteArray, RecordEntry> &entries,
                             const QSet<QByteArray> &knownFolders)
{
    // A file recorded as sent proves its folders too. With "a/b/c" in the record, "a" and "a/b"
    // are known, so sending "a/x/y" asks only for "a/x".
    QSet<QByteArray> known = knownFolders;
    for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry)
        for (const QByteArray &parent : parentsOf(entry.key()))
            known.insert(parent);
    // A set, because many files share a parent and each folder must be made once.
    QSet<QByteArray> wanted;
    for (const PlanItem &item : m_items)
        if (item.action == PlanItem::Action::Send)
            for (const QByteArray &parent : parentsOf(item.path))
                if (!known.contains(parent))
                    wanted.insert(parent);
    std::vector<QByteArray> folders(wanted.begin(), wanted.end());
    // A parent is a prefix of its folders' paths, so it sorts before them.
    std::sort(folders.begin(), folders.end());
    std::vector<PlanItem> items;
    items.reserve(folders.size() + m_items.size());
    for (QByteArray &folder : folders)
        items.push_back({PlanItem::Action::MakeFolder,
                         std::move(folder),
                         0,
                         {},
                         false,
                         {},
                         QStringLiteral("not known on the server")});
    // The folders were collected in a new list so that they stand before the files, which keep
    // their own order.
    std::move(m_items.begin(), m_items.end(), std::back_inserter(items));
    m_items = std::move(items);
}

void PublishPlan::addDeletes(const SiteContent &content,
                             const QHash<QByteArray, RecordEntry> &entries, PlanOptions options)
{
    // Names that are there though the walk gives no file for them: never gone.
    QSet<QByteArray> present(content.excluded.begin(), content.excluded.end());
    for (const WalkProblem &problem : content.problems)
        present.insert(problem.path);
    QSet<QByteArray> files;
    for (const LocalFile &file : content.files)
        files.insert(file.path);
    // A recorded path counts as there when the walk gave it, excluded it or failed on it, or when
    // a folder above it was excluded or failed. A problem at "a" thus keeps "a/b/c" from being
    // taken for gone.
    const auto isPresent = [&](const QByteArray &path) {
        if (files.contains(path) || present.contains(path))
            return true;
        const std::vector<QByteArray> parents = parentsOf(path);
        return std::any_of(parents.begin(), parents.end(),
                           [&](const QByteArray &parent) { return present.contains(parent); });
    };
    QList<QByteArray> gone;
    for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry)
        if (!isPresent(entry.key()))
            gone.push_back(entry.key());
    // The hash is iterated in no fixed order; sorting makes the plan the same for the same input.
    std::sort(gone.begin(), gone.end());
    // Set before the early returns, so that files which are not deleted, for either reason below,
    // are still reported as kept.
    m_counts.keptOnServer = int(gone.size());
    if (!options.deleteGone || gone.isEmpty())
        return;
    if (content.files.empty()) {
        m_error = QStringLiteral("The site's folder holds no file to publish: nothing is "
                                 "deleted from the server");
        return;
    }
    // From here every gone file becomes a delete, so none is kept.
    m_counts.keptOnServer = 0;
    for (const QByteArray &path : gone) {
        // Each path in gone is a key of entries, so this lookup finds its entry.
        const RecordEntry &sent = entries[path];
        m_items.push_back({PlanItem::Action::Delete, path, sent.size, sent.sha256, true,
                           sent.validators, QStringLiteral("gone locally")});
    }
}

void PublishPlan::count()
{
    // The one count that cannot be worked out from the items, so it is carried over the reset.
    const int kept = m_counts.keptOnServer;
    m_counts = PlanCounts();
    m_counts.keptOnServer = kept;
    for (const PlanItem &item : m_items) {
        switch (item.action) {
        case PlanItem::Action::Send:
            ++(item.replaces ? m_counts.changed : m_counts.added);
            break;
        case PlanItem::Action::Unchanged:
            ++m_counts.unchanged;
            break;
        case PlanItem::Action::MakeFolder:
            ++m_counts.folders;
            break;
        case PlanItem::Action::Delete:
            ++m_counts.deletes;
            break;
        case PlanItem::Action::Conflict:
            ++m_counts.conflicts;
            break;
        case PlanItem::Action::Fail:
            ++m_counts.failed;
            break;
        }
    }
}

// An index past the end is ignored. The counts are built anew from the items, so the item moves
// from its old count to the new one.
void PublishPlan::markUnchanged(std::size_t index, const QString &reason)
{
    if (index >= m_items.size())
        return;
    m_items[index].action = PlanItem::Action::Unchanged;
    m_items[index].reason = reason;
    count();
}

// The item keeps its path, digest and validators; only the action and the reason change, and
// planText then prints it as a conflict.
void PublishPlan::markConflict(std::size_t index, const QString &reason)
{
    if (index >= m_items.size())
        return;
    m_items[index].action = PlanItem::Action::Conflict;
    m_items[index].reason = reason;
    count();
}
