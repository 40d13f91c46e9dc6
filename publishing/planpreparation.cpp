// PlanPreparation: the walk, then the record, then the plan.
#include "planpreparation.h"

#include "publish/sitewalk.h"

namespace PlanPreparation {

PreparedPlan prepare(const Site &site, const ExcludeRules &rules, PublishRecord::Mode mode,
                     PlanOptions options, const std::atomic<bool> *cancel)
{
    PreparedPlan prepared;
    // The folder first: one that cannot be read leaves no record behind for a site never
    // published.
    SiteWalk walk(rules);
    walk.setWithMd5(options.objectStore);
    const SiteContent content = walk.walk(site.folder, cancel);
    if (!content.error.isEmpty() || content.cancelled) {
        prepared.error =
            content.cancelled ? QStringLiteral("The walk of the site was stopped") : content.error;
        return prepared;
    }
    auto record = std::make_unique<PublishRecord>(site);
    if (!record->open(mode)) {
        prepared.error = record->error();
        return prepared;
    }
    PublishPlan plan = PublishPlan::build(content, record->entries(), record->folders(), options);
    if (!plan.error().isEmpty()) {
        prepared.error = plan.error();
        return prepared;
    }
    prepared.record = std::move(record);
    prepared.plan = std::move(plan);
    return prepared;
}

} // namespace PlanPreparation
