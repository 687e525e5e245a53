#include "ui/generate/GenerateSongRowModel.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

QStringList idsOf(const QList<GenerateSongRowModel::Row>& rows)
{
    QStringList ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) {
        ids.append(row.rowID);
    }
    return ids;
}

// The one element that moved from `from` to `to` when `after` is `before` with a single element
// moved; none otherwise.
std::optional<std::pair<qsizetype, qsizetype>> singleMove(const QStringList& before, const QStringList& after)
{
    if (before.size() != after.size() || before == after) {
        return std::nullopt;
    }
    for (qsizetype from = 0; from < before.size(); ++from) {
        for (qsizetype to = 0; to < before.size(); ++to) {
            if (from == to) {
                continue;
            }
            QStringList moved = before;
            moved.move(from, to);
            if (moved == after) {
                return std::pair { from, to };
            }
        }
    }
    return std::nullopt;
}

} // namespace

const QList<QByteArray>& GenerateSongRowModel::roleNames_()
{
    static const QList<QByteArray> names = { "rowID", "position", "title", "songKey", "bpm", "timeSignature",
        "isKeyOverridden", "isBpmOverridden", "isTimeSigOverridden", "sectionCount", "stemState", "stemPath",
        "stemIsAuto", "stemReason", "candidates", "isShowingCandidates", "isDragging" };
    return names;
}

int GenerateSongRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant GenerateSongRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) {
        return {};
    }
    const int offset = role - Qt::UserRole;
    if (offset < 0 || offset >= roleNames_().size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    if (offset == 0) {
        return row.rowID;
    }
    return row.values.value(QString::fromLatin1(roleNames_().at(offset)));
}

QHash<int, QByteArray> GenerateSongRowModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < roleNames_().size(); ++i) {
        names.insert(Qt::UserRole + static_cast<int>(i), roleNames_().at(i));
    }
    return names;
}

void GenerateSongRowModel::setRows(QList<Row> rows)
{
    if (rows == m_rows) {
        return;
    }
    const QStringList before = idsOf(m_rows);
    const QStringList after = idsOf(rows);
    if (before == after) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!(rows.at(i) == m_rows.at(i))) {
                m_rows[i] = rows.at(i);
                const QModelIndex changed = index(static_cast<int>(i));
                Q_EMIT dataChanged(changed, changed);
            }
        }
        return;
    }
    if (const auto move = singleMove(before, after)) {
        const auto [from, to] = *move;
        // Qt counts the destination before the removal.
        const int destination = static_cast<int>(to > from ? to + 1 : to);
        beginMoveRows(QModelIndex(), static_cast<int>(from), static_cast<int>(from), QModelIndex(), destination);
        m_rows.move(from, to);
        endMoveRows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!(rows.at(i) == m_rows.at(i))) {
                m_rows[i] = rows.at(i);
                const QModelIndex changed = index(static_cast<int>(i));
                Q_EMIT dataChanged(changed, changed);
            }
        }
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
