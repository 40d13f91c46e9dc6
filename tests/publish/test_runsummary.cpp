// A run's summary: the exit status a script gets, and the line a person reads.
#include "publish/runsummary.h"

#include <gtest/gtest.h>

// The rows pin the order of precedence: a failure or files not done give 1 even beside conflicts,
// conflicts on their own give 3, and a run with none of these gives 0. A script branches on these
// numbers, so a changed rank shows up here.
TEST(RunSummary, ExitStatusAndText)
{
    // Unchanged stays at 7 in each row, which shows that files left alone never raise the status.
    const auto summary = [](int sent, int failed, int conflicts, int notDone) {
        RunSummary s;
        s.sent = sent;
        s.unchanged = 7;
        s.failed = failed;
        s.conflicts = conflicts;
        s.notDone = notDone;
        return s;
    };
    struct Case
    {
        const char *name;
        RunSummary summary;
        int status;
        QString text;
    } cases[] = {
        {"all done", summary(3, 0, 0, 0), 0,
         "3 sent, 7 unchanged, 0 failed, 0 in conflict, 0 deleted"},
        {"a failure", summary(3, 1, 0, 0), 1,
         "3 sent, 7 unchanged, 1 failed, 0 in conflict, 0 deleted"},
        {"conflicts only", summary(3, 0, 2, 0), 3,
         "3 sent, 7 unchanged, 0 failed, 2 in conflict, 0 deleted"},
        {"a failure outweighs conflicts", summary(3, 1, 2, 0), 1,
         "3 sent, 7 unchanged, 1 failed, 2 in conflict, 0 deleted"},
        {"not done", summary(3, 0, 0, 4), 1,
         "3 sent, 7 unchanged, 0 failed, 0 in conflict, 0 deleted, 4 not done"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.summary.exitStatus(), c.status);
        EXPECT_EQ(c.summary.text(), c.text);
    }

    // Folders made and files not done are named only when they are not zero, as the rows above
    // with zero show; the abort mark comes last.
    RunSummary aborted = summary(1, 0, 0, 2);
    aborted.aborted = true;
    aborted.folders = 2;
    EXPECT_EQ(aborted.text(), "1 sent, 7 unchanged, 0 failed, 0 in conflict, 0 deleted, 2 folders "
                              "made, 2 not done (aborted)");
    RunSummary stopped = summary(0, 1, 0, 9);
    stopped.stopped = "cannot connect to 127.0.0.1:9: connection refused";
    EXPECT_EQ(stopped.exitStatus(), 1);
    EXPECT_TRUE(
        stopped.text().endsWith("(stopped: cannot connect to 127.0.0.1:9: connection refused)"));
}
