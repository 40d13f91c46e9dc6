// PlanTableModel: a publishing plan as a table (action, path, size, reason), kept up to date as
// the run carries it out.
#pragma once

#include "publish/publishplan.h"
#include "publish/publishrunner.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>

#include <vector>

// One row per plan item, in the plan's order: its action ("send", "unchanged", "mkcol",
// "delete", "fail") and why, which a run replaces with what became of it ("sent" and the
// server's answer, "failed", "conflict", "not done"). Qt Core only, so that the window's table
// is tested without a widget.
class PlanTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        ActionColumn,
        PathColumn,
        SizeColumn,
        ReasonColumn,
        ColumnCount,
    };
    // What the table sorts by: sizes as numbers, the rest as shown.
    static constexpr int SortRole = Qt::UserRole;

    explicit PlanTableModel(QObject *parent = nullptr);

    void setPlan(const PublishPlan &plan);
    void clear();
    void actionStarted(const RunAction &action);
    void actionEnded(const RunAction &action);
    // The run ended before it got to the sends and deletes still as planned: they read "not
    // done", with `reason` (an abort, why the run stopped), and so do the folders no page below
    // them was started in.
    void markNotDone(const QString &reason);

    // The row of the file, folder or delete `path`; -1 when the plan has none.
    int rowOf(RunAction::Kind kind, const QByteArray &path) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row
    {
        RunAction::Kind kind;
        QString path; // as printed, a folder's with its '/'
        qint64 size;  // -1 for a folder, and a file that cannot be read
        QString action;
        QString reason;
        bool planned = true;  // no outcome yet
        bool started = false; // the run got to it
    };

    static Row rowFor(const PlanItem &item);
    static QByteArray key(RunAction::Kind kind, const QByteArray &path);
    void update(const RunAction &action, const QString &shown, const QString &reason);
    void setNotDone(std::size_t row, const QString &reason);
    // The folders ("sub/", "sub/deep/") holding a row the run got to.
    QSet<QString> foldersReached() const;

    std::vector<Row> m_rows;
    QHash<QByteArray, int> m_index;
};
