/*
 * Gives QML the current page's plans as a flat list and swaps the whole page in one model reset.
 */
#include "ui/plans/PlansScreenPlanListModel.h"

int PlansScreenPlanListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant PlansScreenPlanListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case PlanIDRole:
        return row.planID;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case IsLastRole:
        // Worked out from the position: with three rows, row 2 alone answers true.
        return index.row() == count() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlansScreenPlanListModel::roleNames() const
{
    return {
        { PlanIDRole, "planID" },
        { TitleRole, "title" },
        { SubtitleRole, "subtitle" },
        { IsLastRole, "isLast" },
    };
}

void PlansScreenPlanListModel::setRows(QList<Row> rows)
{
    // Equal rows cause no reset, so views keep their delegates.
    if (rows == m_rows) {
        return;
    }
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges) {
        Q_EMIT countChanged();
    }
}
