// What a publishing run did, and the exit status the command line gives for it.
#pragma once

#include <QString>

struct RunSummary
{
    int sent = 0, unchanged = 0, failed = 0, conflicts = 0, deleted = 0;
    int folders = 0; // made on the server
    int notDone = 0; // never started or ended before their end (Abort, the run stopped)
    bool aborted = false;
    QString stopped; // why the run stopped starting files: the connection, the record

    enum class Result
    {
        Succeeded, // everything asked was done
        Failed,    // a file or the server failed, or the run did not get to its end
        Conflicts, // only conflicts are left: pages changed on the server, not replaced
    };
    // A failure outweighs conflicts: a script that tries again after a failure then stops at
    // the conflicts, which need a person.
    Result result() const;
    // 0, 1 and 3 for the results in that order.
    int exitStatus() const;
    // "3 sent, 7 unchanged, 1 failed, 2 in conflict, 0 deleted", then the folders made, what was
    // not done and why.
    QString text() const;
};
