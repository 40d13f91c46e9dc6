// PlanTableModel: a plan's items as rows with their action, path, size and reason, what a run
// writes into them, and the order the table sorts them in.
#include "publishing/plantablemodel.h"

#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

namespace {

LocalFile file(const QByteArray &path, std::int64_t size)
{
    return {path, size, QByteArray(32, char(size))};
}

// Sent before: b.html since changed, c.html as it is, gone.html removed locally.
PublishPlan samplePlan()
{
    SiteContent content;
    content.files = {file("a.html", 10), file("b.html", 2048), file("c.html", 9),
                     file("sub/d e.html", 1500000)};
    content.problems = {{"bad.html", "permission denied"}};
    QHash<QByteArray, RecordEntry> entries;
    entries.insert("b.html", {2000, QByteArray(32, 'x'), {}});
    entries.insert("c.html", {9, QByteArray(32, char(9)), {}});
    entries.insert("gone.html", {5, QByteArray(32, 'g'), {}});
    return PublishPlan::build(content, entries, {}, PlanOptions{true});
}

QStringList rowText(const QAbstractItemModel &model, int row)
{
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column)
        cells << model.index(row, column).data().toString();
    return cells;
}

TEST(PlanTableModelTest, EachItemIsARowWithItsActionSizeAndReason)
{
    PlanTableModel model;
    model.setPlan(samplePlan());
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_EQ(model.headerData(PlanTableModel::ReasonColumn, Qt::Horizontal), "Reason");
    EXPECT_EQ(rowText(model, 0),
              QStringList({"mkcol", "sub/", "", "made if the server asks for it"}));
    const struct
    {
        RunAction::Kind kind;
        QByteArray path;
        QStringList cells;
    } rows[] = {
        {RunAction::Kind::Send, "a.html", {"send", "a.html", "10 bytes", "new"}},
        {RunAction::Kind::Send,
         "b.html",
         {"send", "b.html", "2.0 kB", "changed since it was last published"}},
        {RunAction::Kind::Send,
         "c.html",
         {"unchanged", "c.html", "9 bytes", "the same as last published"}},
        {RunAction::Kind::Send, "sub/d e.html", {"send", "sub/d e.html", "1.5 MB", "new"}},
        {RunAction::Kind::Send, "bad.html", {"fail", "bad.html", "", "permission denied"}},
        {RunAction::Kind::Delete, "gone.html", {"delete", "gone.html", "5 bytes", "gone locally"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        const int row = model.rowOf(r.kind, r.path);
        ASSERT_GE(row, 0);
        EXPECT_EQ(rowText(model, row), r.cells);
    }
    EXPECT_EQ(model.rowOf(RunAction::Kind::Delete, "a.html"), -1);
}

TEST(PlanTableModelTest, TheRunWritesWhatBecameOfEachItem)
{
    PlanTableModel model;
    model.setPlan(samplePlan());
    const struct
    {
        RunAction action;
        QString shown, reason;
    } steps[] = {
        {{RunAction::Kind::Send, "a.html", RunAction::Outcome::Started, {}}, "sending", ""},
        {{RunAction::Kind::Send, "a.html", RunAction::Outcome::Done, "201 Created"},
         "sent",
         "201 Created"},
        {{RunAction::Kind::MakeFolder, "sub", RunAction::Outcome::Done, "201 Created"},
         "made",
         "201 Created"},
        {{RunAction::Kind::Send, "b.html", RunAction::Outcome::Conflict, "changed on the server"},
         "conflict",
         "changed on the server"},
        {{RunAction::Kind::Send, "sub/d e.html", RunAction::Outcome::Failed, "403 Forbidden"},
         "failed",
         "403 Forbidden"},
        {{RunAction::Kind::Delete, "gone.html", RunAction::Outcome::NotDone, "aborted"},
         "not done",
         "aborted"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.shown.toStdString());
        int changedRow = -1;
        const auto watch = QObject::connect(
            &model, &QAbstractItemModel::dataChanged,
            [&](const QModelIndex &from, const QModelIndex &) { changedRow = from.row(); });
        model.actionEnded(step.action);
        QObject::disconnect(watch);
        const int row = model.rowOf(step.action.kind, step.action.path);
        EXPECT_EQ(changedRow, row);
        EXPECT_EQ(model.index(row, PlanTableModel::ActionColumn).data(), step.shown);
        EXPECT_EQ(model.index(row, PlanTableModel::ReasonColumn).data(), step.reason);
    }
    // An action of no row (a plan shown before another) changes nothing.
    model.actionEnded({RunAction::Kind::Send, "other.html", RunAction::Outcome::Done, "201"});
    EXPECT_EQ(model.rowCount(), 7);
}

TEST(PlanTableModelTest, AStoppedRunLeavesWhatItDidNotGetToNotDone)
{
    SiteContent content;
    content.files = {file("a.html", 1), file("sub/b.html", 2), file("sub/deep/c.html", 3),
                     file("other/d.html", 4), file("made/e.html", 5)};
    PlanTableModel model;
    model.setPlan(PublishPlan::build(content, {}, {}, PlanOptions{}));
    for (const QByteArray path : {"a.html", "sub/deep/c.html", "made/e.html"})
        model.actionStarted({RunAction::Kind::Send, path, RunAction::Outcome::Started, {}});
    model.actionEnded({RunAction::Kind::Send, "a.html", RunAction::Outcome::Done, "201 Created"});
    model.actionEnded({RunAction::Kind::MakeFolder, "made", RunAction::Outcome::Done, "201"});
    model.markNotDone("aborted");
    const struct
    {
        RunAction::Kind kind;
        QByteArray path;
        QString action, reason;
    } rows[] = {
        {RunAction::Kind::Send, "a.html", "sent", "201 Created"},
        {RunAction::Kind::Send, "sub/b.html", "not done", "aborted"},
        // A page below was started: the folder was there to be asked for.
        {RunAction::Kind::MakeFolder, "sub", "mkcol", "made if the server asks for it"},
        {RunAction::Kind::MakeFolder, "sub/deep", "mkcol", "made if the server asks for it"},
        {RunAction::Kind::MakeFolder, "other", "not done", "aborted"},
        {RunAction::Kind::MakeFolder, "made", "made", "201"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        const int row = model.rowOf(r.kind, r.path);
        ASSERT_GE(row, 0);
        EXPECT_EQ(model.index(row, PlanTableModel::ActionColumn).data(), r.action);
        EXPECT_EQ(model.index(row, PlanTableModel::ReasonColumn).data(), r.reason);
    }
}

TEST(PlanTableModelTest, SizesSortAsNumbersAndTheRestAsShown)
{
    PlanTableModel model;
    model.setPlan(samplePlan());
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.setSortRole(PlanTableModel::SortRole);
    const auto column = [&](int sortedBy, int shown) {
        sorted.sort(sortedBy);
        QStringList cells;
        for (int row = 0; row < sorted.rowCount(); ++row)
            cells << sorted.index(row, shown).data().toString();
        return cells;
    };
    EXPECT_EQ(column(PlanTableModel::SizeColumn, PlanTableModel::PathColumn),
              QStringList(
                  {"sub/", "bad.html", "gone.html", "c.html", "a.html", "b.html", "sub/d e.html"}));
    EXPECT_EQ(column(PlanTableModel::ActionColumn, PlanTableModel::ActionColumn),
              QStringList({"delete", "fail", "mkcol", "send", "send", "send", "unchanged"}));
}

} // namespace
