// The dry run's lines, a pure function of the plan.
#include "planprinter.h"

#include "publish/remotepath.h"

namespace {

QString itemLine(const PlanItem &item)
{
    // One printable form serves each action, so a path read as raw bytes goes into the text the
    // same way on every line.
    const QString path = printablePath(item.path);
    switch (item.action) {
    case PlanItem::Action::Send:
        return QStringLiteral("send ") + path;
    case PlanItem::Action::MakeFolder:
        // The closing slash tells a folder from a file of the same name: folder "a/b" prints as
        // "mkcol a/b/".
        return QStringLiteral("mkcol ") + path + QLatin1Char('/');
    case PlanItem::Action::Delete:
        return QStringLiteral("delete ") + path;
    case PlanItem::Action::Conflict:
        return QStringLiteral("conflict ") + path + QStringLiteral(": ") + item.reason;
    case PlanItem::Action::Fail:
        return QStringLiteral("fail ") + path + QStringLiteral(": ") + item.reason;
    // Leaves the switch for the empty string below, which planText takes as no line at all.
    case PlanItem::Action::Unchanged:
        break;
    }
    return {};
}

QString plural(int count, const char *one, const char *many)
{
    // Only a count of exactly 1 takes the singular, so zero reads "0 folders".
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

} // namespace

QString planSummary(const PlanCounts &counts)
{
    QString summary = QStringLiteral("%1 to send (%2 new, %3 changed), %4 unchanged, ")
                          .arg(counts.sends())
                          .arg(counts.added)
                          .arg(counts.changed)
                          .arg(counts.unchanged) +
                      plural(counts.folders, "folder", "folders") +
                      QStringLiteral(" to make, %1 to delete, ").arg(counts.deletes) +
                      plural(counts.conflicts, "conflict", "conflicts") +
                      QStringLiteral(", %1 failed").arg(counts.failed);
    // Left out at zero, so the summary grows this last part only when the record holds files that
    // are gone from the folder and stay on the server.
    if (counts.keptOnServer > 0)
        summary += QStringLiteral(", %1 gone locally kept on the server").arg(counts.keptOnServer);
    return summary;
}

QString planText(const PublishPlan &plan)
{
    QString text;
    for (const PlanItem &item : plan.items()) {
        const QString line = itemLine(item);
        // Without this test each unchanged file would leave a blank line in the output.
        if (!line.isEmpty())
            text += line + QLatin1Char('\n');
    }
    // An error does not mean an empty plan: when build refuses only the deletes, the items are
    // printed first, then the error, then the summary.
    if (!plan.error().isEmpty())
        text += plan.error() + QLatin1Char('\n');
    return text + planSummary(plan.counts()) + QLatin1Char('\n');
}
