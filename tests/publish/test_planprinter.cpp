// The dry run's text.
#include "publish/planprinter.h"

#include "tempdir.h"

#include <gtest/gtest.h>

namespace {

// Builds plans from small folders and compares the dry run's text with the expected one: a line
// per action in the plan's order, then a summary. The first test walks a real folder and matches
// it against made-up records. The second sets counts by hand to reach the plurals and the part on
// files kept, then prints a plan whose folder is missing.
TEST(PlanPrinter, PrintsOneLinePerActionThenTheSummary)
{
    const TempDir site;
    for (const char *name :
         {"index.html", "news/today.html", "news/My Day.html", "same.html", "two\nlines.html"})
        site.write(QString::fromUtf8(name), name);
    const SiteContent content = SiteWalk().walk(site.path());
    QHash<QByteArray, RecordEntry> sent;
    for (const LocalFile &file : content.files)
        if (file.path == "same.html" || file.path == "index.html")
            sent.insert(file.path, {file.size, file.sha256, {}});
    // No longer the hash of the file, so index.html turns from unchanged into a page to send.
    sent["index.html"].sha256 = QByteArray(32, 'x');
    sent.insert("old.html", {1, QByteArray(32, 'o'), {}});
    sent.insert("older.html", {1, QByteArray(32, 'o'), {}});

    PublishPlan plan = PublishPlan::build(content, sent, {}, {.deleteGone = true});
    // Item 0 is the folder news, so index.html is item 1, the index markConflict() is given.
    ASSERT_EQ(plan.items()[1].path, "index.html");
    plan.markConflict(1, "changed on the server by someone else");

    // The conflict has left the sends, hence "0 changed". A newline in a name is printed as \x0A,
    // which keeps each item on one line.
    EXPECT_EQ(planText(plan).toStdString(),
              "mkcol news/\n"
              "conflict index.html: changed on the server by someone else\n"
              "send news/My Day.html\n"
              "send news/today.html\n"
              "send two\\x0Alines.html\n"
              "delete old.html\n"
              "delete older.html\n"
              "3 to send (3 new, 0 changed), 1 unchanged, 1 folder to make, 2 to delete, "
              "1 conflict, 0 failed\n");
}

TEST(PlanPrinter, SaysWhatStaysOnTheServerAndWhyNothingIsDone)
{
    PlanCounts counts;
    counts.added = 1;
    counts.folders = 2;
    counts.conflicts = 2;
    counts.failed = 1;
    counts.keptOnServer = 3;
    EXPECT_EQ(planSummary(counts).toStdString(),
              "1 to send (1 new, 0 changed), 0 unchanged, 2 folders to make, 0 to delete, "
              "2 conflicts, 1 failed, 3 gone locally kept on the server");

    const TempDir site;
    const PublishPlan unread =
        PublishPlan::build(SiteWalk().walk(site.file("missing")), {}, {}, {});
    EXPECT_TRUE(planText(unread).startsWith("The folder " + site.file("missing")));
}

} // namespace
