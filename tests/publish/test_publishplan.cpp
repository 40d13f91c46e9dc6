// The plan of a run: a real folder walked and compared with what an earlier run recorded.
#include "publish/publishplan.h"

#include "publish/remotepath.h"

#include "tempdir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Action = PlanItem::Action;

// Walks a real folder, hands the result to PublishPlan::build() with what earlier runs are said to
// have recorded, and checks the items and counts that come out. The fixture holds both sides:
// SetUp() writes five pages, publish() records what a plan would send, and plan() compares the two
// as they stand at that moment. Tests change files or records between these calls. Folders to make
// come before the sends that need them, and deletions come last.
class PublishPlanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each page's content holds its own name, so no two pages share a hash. The blanks and
        // non-ASCII bytes are there for the encoding checks.
        for (const char *name : {"index.html", "about/team.html", "about/people/ann.html",
                                 "My Pictures/sea view.jpg", "caf\xc3\xa9/men\xc3\xbc.html"})
            m_site.write(QString::fromUtf8(name), QByteArray("content of ") + name);
    }
    // The rules act on the walk, the options on the comparison.
    PublishPlan plan(PlanOptions options = {}, ExcludeRules rules = {}) const
    {
        return PublishPlan::build(SiteWalk(std::move(rules)).walk(m_site.path()), m_entries,
                                  m_folders, options);
    }
    // What a run that sent every Send of the plan would have recorded.
    void publish()
    {
        // Fills m_entries but not m_folders: the folders of a recorded page count as known, which
        // the test of the same-size edit relies on when it expects no folder to make.
        const PublishPlan first = plan();
        for (const PlanItem &item : first.items())
            if (item.action == Action::Send)
                m_entries.insert(
                    item.path,
                    {item.size, item.sha256, {"\"" + item.sha256.toHex().left(8) + "\"", {}, -1}});
    }
    // Keeps only action and path, so that a whole plan, order included, can be compared with a
    // list written out by hand.
    static std::vector<std::pair<Action, QByteArray>> actions(const PublishPlan &plan)
    {
        std::vector<std::pair<Action, QByteArray>> list;
        for (const PlanItem &item : plan.items())
            list.emplace_back(item.action, item.path);
        return list;
    }
    // Returns a reference into the plan's own items, so the plan must outlive it; pass a named
    // plan, not the result of plan() directly. If the path is missing, the test is marked as
    // failed but goes on with an empty item.
    const PlanItem &item(const PublishPlan &plan, const QByteArray &path) const
    {
        for (const PlanItem &i : plan.items())
            if (i.path == path)
                return i;
        ADD_FAILURE() << "no item for " << path.toStdString();
        static const PlanItem none;
        return none;
    }

    TempDir m_site;
    // What earlier runs sent, by path relative to the site; left empty, the plan is that of a
    // first run.
    QHash<QByteArray, RecordEntry> m_entries;
    // Folders known to be on the server apart from those that the recorded pages imply.
    QSet<QByteArray> m_folders;
};

TEST_F(PublishPlanTest, AFirstRunSendsEverythingAfterTheFoldersItMayNeed)
{
    const PublishPlan first = plan();
    // Paths are in byte order, so the capital M comes before the small letters. A parent comes
    // before its child, since WebDAV refuses to make a folder whose parent is missing.
    const std::vector<std::pair<Action, QByteArray>> expected = {
        {Action::MakeFolder, "My Pictures"},
        {Action::MakeFolder, "about"},
        {Action::MakeFolder, "about/people"},
        {Action::MakeFolder, "caf\xc3\xa9"},
        {Action::Send, "My Pictures/sea view.jpg"},
        {Action::Send, "about/people/ann.html"},
        {Action::Send, "about/team.html"},
        {Action::Send, "caf\xc3\xa9/men\xc3\xbc.html"},
        {Action::Send, "index.html"},
    };
    EXPECT_EQ(actions(first), expected);
    EXPECT_EQ(first.counts().added, 5);
    EXPECT_EQ(first.counts().folders, 4);
    for (const PlanItem &i : first.items())
        EXPECT_FALSE(i.replaces) << i.path.toStdString();
    EXPECT_EQ(item(first, "index.html").size, QByteArray("content of index.html").size());
    // Items 0 to 3 are folders, so 4 and 7 are the first and the fourth page. Slashes stay as they
    // are, a blank becomes %20 and each byte of a UTF-8 letter gets its own escape.
    EXPECT_EQ(encodeRemotePath(first.items()[4].path), "My%20Pictures/sea%20view.jpg");
    EXPECT_EQ(encodeRemotePath(first.items()[7].path), "caf%C3%A9/men%C3%BC.html");
}

TEST_F(PublishPlanTest, ANoChangeRunSendsNothingAndMakesNoFolder)
{
    publish();
    const PublishPlan again = plan();
    for (const PlanItem &i : again.items())
        EXPECT_EQ(i.action, Action::Unchanged) << i.path.toStdString();
    EXPECT_EQ(again.counts().unchanged, 5);
    EXPECT_EQ(again.counts().sends() + again.counts().folders, 0);
}

TEST_F(PublishPlanTest, ASameSizeEditWithItsTimeStampPutBackIsSent)
{
    publish();
    const QString page = m_site.file("about/team.html");
    struct stat before
    {
    };
    // Taken before the edit and put back after it, so neither size nor time gives the change away
    // and only the content can.
    ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &before), 0);
    QByteArray edited = m_site.read("about/team.html");
    // The content starts with a small c, so this changes one byte and keeps the size.
    edited[0] = 'C';
    m_site.write("about/team.html", edited);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(page).constData(), times, 0), 0);

    const PublishPlan changed = plan();
    const PlanItem &team = item(changed, "about/team.html");
    EXPECT_EQ(team.action, Action::Send);
    EXPECT_TRUE(team.replaces);
    // The validators recorded at the earlier send go along with the item, as the state expected on
    // the server.
    EXPECT_EQ(team.expected, m_entries.value("about/team.html").validators);
    EXPECT_EQ(team.reason, "changed");
    EXPECT_EQ(changed.counts().changed, 1);
    EXPECT_EQ(changed.counts().unchanged, 4);
    EXPECT_EQ(changed.counts().folders, 0);
}

// A page sent earlier and now gone, with and without the request to delete.
TEST_F(PublishPlanTest, DeletesOnlyOnRequestAndOnlyWhatItSent)
{
    publish();
    // ann.html is recorded and now gone; new.html comes and goes without being recorded, so it
    // must not show up as a deletion.
    QFile::remove(m_site.file("about/people/ann.html"));
    m_site.write("new.html", "never sent, then removed");
    QFile::remove(m_site.file("new.html"));

    const PublishPlan kept = plan();
    EXPECT_EQ(kept.counts().deletes, 0);
    // Without the request to delete, the page is only counted.
    EXPECT_EQ(kept.counts().keptOnServer, 1);

    const PublishPlan deleting = plan({.deleteGone = true});
    ASSERT_EQ(deleting.counts().deletes, 1);
    const PlanItem &last = deleting.items().back();
    EXPECT_EQ(last.action, Action::Delete);
    EXPECT_EQ(last.path, "about/people/ann.html");
    EXPECT_TRUE(last.replaces);
    EXPECT_EQ(last.expected, m_entries.value("about/people/ann.html").validators);
    EXPECT_EQ(deleting.counts().keptOnServer, 0);
}

// Names that are still there though the walk gives no file for them are never deleted.
TEST_F(PublishPlanTest, NeverDeletesWhatIsExcludedOrUnreadable)
{
    m_site.write("drafts/plan.html", "x");
    m_site.write("notes.txt", "x");
    publish();
    QFile::remove(m_site.file("index.html"));
    // The name is still there, but as a pipe and not as a regular file, so it must come out as a
    // failure and not as a page gone.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_site.file("index.html")).constData(), 0600), 0);

    // drafts/plan.html and notes.txt were recorded by publish() and are excluded only now, so they
    // count neither as gone nor as kept.
    const PublishPlan deleting =
        plan({.deleteGone = true}, ExcludeRules({".*", "*~", "drafts", "*.txt"}));
    EXPECT_EQ(deleting.counts().deletes, 0);
    EXPECT_EQ(deleting.counts().keptOnServer, 0);
    EXPECT_EQ(item(deleting, "index.html").action, Action::Fail);
    EXPECT_EQ(deleting.counts().failed, 1);
}

TEST_F(PublishPlanTest, AnEmptyOrUnreadableFolderNeverReadsAsEveryPageGone)
{
    publish();
    const TempDir empty;
    // All five recorded pages are absent from this folder and deletion is asked for, yet the plan
    // must give an error and no deletion.
    const PublishPlan fromEmpty = PublishPlan::build(SiteWalk().walk(empty.path()), m_entries,
                                                     m_folders, {.deleteGone = true});
    EXPECT_EQ(fromEmpty.counts().deletes, 0);
    EXPECT_FALSE(fromEmpty.error().isEmpty());

    const PublishPlan fromMissing = PublishPlan::build(SiteWalk().walk(empty.file("unmounted")),
                                                       m_entries, m_folders, {.deleteGone = true});
    EXPECT_TRUE(fromMissing.items().empty());
    EXPECT_TRUE(fromMissing.error().contains("unmounted")) << fromMissing.error().toStdString();
}

TEST_F(PublishPlanTest, KnownFoldersAreNotMadeAgain)
{
    m_folders = {"My Pictures"};
    // This record alone makes both about and about/people known. With My Pictures in m_folders,
    // one of the four folders is left to make.
    m_entries.insert("about/people/old.html", {1, QByteArray(32, 'x'), {{}, {}, -1}});
    const PublishPlan first = plan();
    std::vector<QByteArray> folders;
    for (const PlanItem &i : first.items())
        if (i.action == Action::MakeFolder)
            folders.push_back(i.path);
    EXPECT_EQ(folders, std::vector<QByteArray>{"caf\xc3\xa9"});
}

TEST_F(PublishPlanTest, AConflictFoundByTheRunnerIsNeitherSentNorCountedAsSent)
{
    publish();
    m_site.write("index.html", "edited here");
    PublishPlan changed = plan();
    const auto at = std::find_if(changed.items().begin(), changed.items().end(),
                                 [](const PlanItem &i) { return i.path == "index.html"; });
    // Takes an index into items(), hence the distance from the beginning. The iterator is read
    // again afterwards, as the item is changed in place.
    changed.markConflict(std::size_t(at - changed.items().begin()), "changed on the server");
    EXPECT_EQ(at->action, Action::Conflict);
    EXPECT_EQ(changed.counts().conflicts, 1);
    EXPECT_EQ(changed.counts().sends(), 0);
}

} // namespace
