// PlanPreparation: a site's record opened and its folder walked and compared, ready to be shown
// or carried out.
#pragma once

#include "publish/excluderules.h"
#include "publish/publishplan.h"
#include "publish/publishrecord.h"
#include "publish/site.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

struct PreparedPlan
{
    // Open for reading (a dry run: nothing locked or made) or for writing (a run: locked).
    std::unique_ptr<PublishRecord> record;
    std::optional<PublishPlan> plan;
    // Why there is no plan: the record refused or locked, the folder unread, the walk stopped.
    QString error;

    bool ok() const { return record && plan; }
};

namespace PlanPreparation {

// Walks and hashes the folder, opens the record and plans, on the calling thread (a worker's, for
// the window); `cancel` set from elsewhere stops the walk, which then gives no plan. A walk that
// failed gives no plan either: a folder that cannot be read is not a site whose pages are gone.
PreparedPlan prepare(const Site &site, const ExcludeRules &rules, PublishRecord::Mode mode,
                     PlanOptions options, const std::atomic<bool> *cancel = nullptr);

} // namespace PlanPreparation
