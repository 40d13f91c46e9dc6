// The dry run's text: one line per thing a run would do, then a summary.
#pragma once

#include "publish/publishplan.h"

#include <QString>

// "send PATH", "mkcol PATH/", "delete PATH", "conflict PATH: REASON" and "fail PATH: REASON", in
// the plan's order (unchanged files only in the summary), each line ending in "\n", then one
// summary line. Paths are shown by printablePath.
QString planText(const PublishPlan &plan);

// The summary alone, for the end of a run too: "2 to send (1 new, 1 changed), 7 unchanged, 1
// folder to make, 0 to delete, 0 conflicts, 0 failed", and ", 3 gone locally kept on the server"
// when there are such.
QString planSummary(const PlanCounts &counts);
