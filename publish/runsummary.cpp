// The run's summary line and result.
#include "runsummary.h"

// Turns a run's counters and flags into a result, an exit status and a line of text, where
// conflicts decide the result only if nothing failed, was left undone or stopped the run: 1
// failure beside 2 conflicts gives Failed and status 1.
RunSummary::Result RunSummary::result() const
{
    if (failed > 0 || notDone > 0 || aborted || !stopped.isEmpty())
        return Result::Failed;
    return conflicts > 0 ? Result::Conflicts : Result::Succeeded;
}

int RunSummary::exitStatus() const
{
    switch (result()) {
    case Result::Succeeded:
        return 0;
    case Result::Failed:
        return 1;
    case Result::Conflicts:
        return 3;
    }
    // Reached only by a value outside the enum.
    return 1;
}

QString RunSummary::text() const
{
    QString text = QStringLiteral("%1 sent, %2 unchanged, %3 failed, %4 in conflict, %5 deleted")
                       .arg(sent)
                       .arg(unchanged)
                       .arg(failed)
                       .arg(conflicts)
                       .arg(deleted);
    if (folders > 0)
        text += folders == 1 ? QStringLiteral(", 1 folder made")
                             : QStringLiteral(", %1 folders made").arg(folders);
    if (notDone > 0)
        text += QStringLiteral(", %1 not done").arg(notDone);
    // An abort hides the stop reason, even when both are set.
    if (aborted)
        text += QStringLiteral(" (aborted)");
    else if (!stopped.isEmpty())
        text += QStringLiteral(" (stopped: %1)").arg(stopped);
    return text;
}
