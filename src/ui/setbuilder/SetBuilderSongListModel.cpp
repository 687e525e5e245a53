/*
 * Holds a cache of the builder's rows and turns the difference between that cache and a fresh
 * build into Qt model signals. Views read only the cache; `refresh` compares song IDs first and
 * role values second. A reorder has to go through `songMoved` before `refresh`, because otherwise
 * the IDs no longer line up and the whole model is reset.
 */
#include "ui/setbuilder/SetBuilderSongListModel.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace cvl::ui::setbuilder {

SetBuilderSongListModel::SetBuilderSongListModel(RowsBuilder builder, QObject* parent)
    : QAbstractListModel(parent)
    , m_builder(std::move(builder))
{
    m_rows = m_builder();
}

int SetBuilderSongListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SetBuilderSongListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    // Built-in roles such as Qt::DisplayRole lie below SongRole, give a negative slot and so
    // return an empty value.
    const int slot = role - SongRole;
    if (slot < 0 || slot >= 3) {
        return {};
    }
    return m_rows[static_cast<size_t>(index.row())].roles[static_cast<size_t>(slot)];
}

QHash<int, QByteArray> SetBuilderSongListModel::roleNames() const
{
    return { { SongRole, "song"_ba }, { SourceRole, "source"_ba }, { AnalysisRole, "analysis"_ba } };
}

void SetBuilderSongListModel::songMoved(int from, int to)
{
    const int count = rowCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) {
        return;
    }
    // Qt counts the destination before the move: moving down lands before the row after `to`.
    const int destination = to > from ? to + 1 : to;
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), destination);
    Row moved = std::move(m_rows[static_cast<size_t>(from)]);
    // After the erase, `to` is the right place in both directions: moving 0 to 2 in A B C leaves B
    // C, then gives B C A.
    m_rows.erase(m_rows.begin() + from);
    m_rows.insert(m_rows.begin() + to, std::move(moved));
    endMoveRows();
}

void SetBuilderSongListModel::refresh()
{
    std::vector<Row> fresh = m_builder();
    // Cached A B against fresh A B C passes and ends as an insert of row 2. Fresh B, or A C, fails
    // and resets the model, which makes views rebuild their items.
    bool samePrefix = fresh.size() >= m_rows.size();
    for (size_t i = 0; samePrefix && i < m_rows.size(); ++i) {
        samePrefix = fresh[i].songID == m_rows[i].songID;
    }
    if (!samePrefix) {
        beginResetModel();
        m_rows = std::move(fresh);
        endResetModel();
        return;
    }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        QList<int> changed;
        for (size_t slot = 0; slot < 3; ++slot) {
            if (m_rows[i].roles[slot] != fresh[i].roles[slot]) {
                m_rows[i].roles[slot] = fresh[i].roles[slot];
                changed.append(SongRole + static_cast<int>(slot));
            }
        }
        if (!changed.isEmpty()) {
            const QModelIndex at = index(static_cast<int>(i));
            Q_EMIT dataChanged(at, at, changed);
        }
    }
    if (fresh.size() > m_rows.size()) {
        beginInsertRows(QModelIndex(), static_cast<int>(m_rows.size()), static_cast<int>(fresh.size()) - 1);
        for (size_t i = m_rows.size(); i < fresh.size(); ++i) {
            m_rows.push_back(std::move(fresh[i]));
        }
        endInsertRows();
    }
}

} // namespace cvl::ui::setbuilder
