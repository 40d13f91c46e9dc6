// PlanTableModel: the plan's items as rows, and the run's outcomes written into them.
#include "plantablemodel.h"

#include "publish/remotepath.h"
#include "transfer/transferprogress.h"

namespace {

// Unchanged, Conflict and Fail items count as Send, being about files too. The kind is part of a
// row's key, so setPlan() and the run's actions must agree on it for an outcome to find its row.
RunAction::Kind kindOf(PlanItem::Action action)
{
    switch (action) {
    case PlanItem::Action::MakeFolder:
        return RunAction::Kind::MakeFolder;
    case PlanItem::Action::Delete:
        return RunAction::Kind::Delete;
    default:
        return RunAction::Kind::Send;
    }
}

} // namespace

PlanTableModel::PlanTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

PlanTableModel::Row PlanTableModel::rowFor(const PlanItem &item)
{
    const RunAction::Kind kind = kindOf(item.action);
    const bool folder = kind == RunAction::Kind::MakeFolder;
    // A folder has no size, and a file that cannot be read none known.
    const bool sized = !folder && item.action != PlanItem::Action::Fail;
    // The item's own reason is what delete, conflict and fail rows keep; the other cases below
    // replace it. A size of -1 stands for none, and data() shows it as an empty cell.
    Row row{kind,
            printablePath(item.path) + (folder ? QStringLiteral("/") : QString()),
            sized ? qint64(item.size) : -1,
            {},
            item.reason};
    switch (item.action) {
    case PlanItem::Action::Send:
        row.action = QStringLiteral("send");
        row.reason = item.replaces ? QStringLiteral("changed since it was last published")
                                   : QStringLiteral("new");
        break;
    case PlanItem::Action::Unchanged:
        row.action = QStringLiteral("unchanged");
        row.reason = QStringLiteral("the same as last published");
        break;
    case PlanItem::Action::MakeFolder:
        row.action = QStringLiteral("mkcol");
        row.reason = QStringLiteral("made if the server asks for it");
        break;
    case PlanItem::Action::Delete:
        row.action = QStringLiteral("delete");
        break;
    case PlanItem::Action::Conflict:
        row.action = QStringLiteral("conflict");
        break;
    case PlanItem::Action::Fail:
        row.action = QStringLiteral("fail");
        break;
    }
    return row;
}

QByteArray PlanTableModel::key(RunAction::Kind kind, const QByteArray &path)
{
    // The kind leads as one digit, so that one path can have a row for each kind: a file "docs" to
    // delete and a folder "docs" to make do not overwrite each other in the index.
    return char('0' + int(kind)) + path;
}

void PlanTableModel::setPlan(const PublishPlan &plan)
{
    // The index holds row numbers, which stay valid because rows are added or removed only within
    // a model reset, here and in clear(), where both containers change together.
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    m_rows.reserve(plan.items().size());
    for (const PlanItem &item : plan.items()) {
        m_index.insert(key(kindOf(item.action), item.path), int(m_rows.size()));
        m_rows.push_back(rowFor(item));
    }
    endResetModel();
}

void PlanTableModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    endResetModel();
}

int PlanTableModel::rowOf(RunAction::Kind kind, const QByteArray &path) const
{
    return m_index.value(key(kind, path), -1);
}

void PlanTableModel::actionStarted(const RunAction &action)
{
    // Indexed by the kind's number, as is the table in actionEnded(): the words must stay in the
    // order of RunAction::Kind.
    static const char *const doing[] = {"sending", "making", "deleting"};
    update(action, QLatin1String(doing[int(action.kind)]), QString());
    // Stays set after the action has ended, whatever its outcome: foldersReached() asks whether a
    // row was ever started.
    if (const int row = rowOf(action.kind, action.path); row >= 0)
        m_rows[std::size_t(row)].started = true;
}

void PlanTableModel::actionEnded(const RunAction &action)
{
    static const char *const done[] = {"sent", "made", "deleted"};
    QString shown;
    switch (action.outcome) {
    case RunAction::Outcome::Started:
        return actionStarted(action);
    case RunAction::Outcome::Done:
        shown = QLatin1String(done[int(action.kind)]);
        break;
    case RunAction::Outcome::Failed:
        shown = QStringLiteral("failed");
        break;
    case RunAction::Outcome::Conflict:
        shown = QStringLiteral("conflict");
        break;
    case RunAction::Outcome::NotDone:
        shown = QStringLiteral("not done");
        break;
    }
    update(action, shown, action.text);
}

void PlanTableModel::update(const RunAction &action, const QString &shown, const QString &reason)
{
    const int row = rowOf(action.kind, action.path);
    // An action the plan has no row for changes nothing.
    if (row < 0)
        return;
    Row &updated = m_rows[std::size_t(row)];
    updated.action = shown;
    updated.reason = reason;
    // From here on the row shows what the run did, and markNotDone() leaves it alone.
    updated.planned = false;
    emit dataChanged(index(row, ActionColumn), index(row, ReasonColumn));
}

void PlanTableModel::markNotDone(const QString &reason)
{
    // Matches the words rowFor() writes, so the two must change together. Planned rows that say
    // unchanged, conflict or fail keep their text, since the run had nothing to do for them.
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].planned && (m_rows[row].action == QLatin1String("send") ||
                                    m_rows[row].action == QLatin1String("delete")))
            setNotDone(row, reason);
    // A folder is made only when a page sent into it asks for it: one below which a page was
    // started had its chance, and keeps what it says.
    const QSet<QString> reached = foldersReached();
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].planned && m_rows[row].kind == RunAction::Kind::MakeFolder &&
            !reached.contains(m_rows[row].path))
            setNotDone(row, reason);
}

void PlanTableModel::setNotDone(std::size_t row, const QString &reason)
{
    Row &rest = m_rows[row];
    rest.action = QStringLiteral("not done");
    rest.reason = reason;
    rest.planned = false;
    emit dataChanged(index(int(row), ActionColumn), index(int(row), ReasonColumn));
}

QSet<QString> PlanTableModel::foldersReached() const
{
    // Collects each folder above a started row, with its closing slash as folder rows are written.
    // A started "a/b/c.html" gives "a/" and "a/b/", so a planned folder "a/b/" is kept by
    // markNotDone() while "d/" becomes not done.
    QSet<QString> reached;
    for (const Row &row : m_rows) {
        if (!row.started)
            continue;
        for (qsizetype slash = row.path.indexOf(QLatin1Char('/')); slash >= 0;
             slash = row.path.indexOf(QLatin1Char('/'), slash + 1))
            reached.insert(row.path.left(slash + 1));
    }
    return reached;
}

int PlanTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PlanTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PlanTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const int column = index.column();
    // The bare number, since the text shown would put "10 KB" before "9 KB". Rows without a size
    // hold -1 and come first in ascending order.
    if (column == SizeColumn && role == SortRole)
        return row.size;
    if (column == SizeColumn && role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // The sort role falls through to the text shown for the other columns, and the tooltip gives
    // the whole text of a cell too narrow for it.
    if (role != Qt::DisplayRole && role != SortRole && role != Qt::ToolTipRole)
        return {};
    switch (column) {
    case ActionColumn:
        return row.action;
    case PathColumn:
        return row.path;
    case SizeColumn:
        return row.size < 0 ? QString() : TransferProgress::sizeText(row.size);
    case ReasonColumn:
        return row.reason;
    default:
        return {};
    }
}

QVariant PlanTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // In the order of the column numbers, which index it.
    static const char *const titles[] = {"Action", "Path", "Size", "Reason"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section])
                                                 : QVariant();
}
