/*
 * Serves maps to QML as a flat list and turns a whole new list into row-level signals. setRows
 * drops the keys that left, checks that the remaining ones keep their relative order, then updates
 * and inserts in one forward pass.
 */
#include "ui/settings/SettingsRowsModel.h"

#include <QSet>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

QVariant idOf(const QVariantMap& row)
{
    return row.value(u"key"_s);
}

} // namespace

SettingsRowsModel::SettingsRowsModel(QStringList roles, QObject* parent)
    : QAbstractListModel(parent)
    , m_roles(std::move(roles))
{
}

int SettingsRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SettingsRowsModel::data(const QModelIndex& index, int role) const
{
    // Role UserRole + n stands for m_roles[n], the same mapping roleNames publishes.
    const int roleIndex = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= m_rows.size() || roleIndex < 0 || roleIndex >= m_roles.size()) {
        return {};
    }
    return m_rows.at(index.row()).value(m_roles.at(roleIndex));
}

QHash<int, QByteArray> SettingsRowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i) {
        names.insert(Qt::UserRole + i, m_roles.at(i).toUtf8());
    }
    return names;
}

void SettingsRowsModel::setRows(QList<QVariantMap> rows)
{
    QSet<QString> newIds;
    for (const QVariantMap& row : rows) {
        newIds.insert(idOf(row).toString());
    }
    // Backwards, so that a removal leaves the indexes still to visit unchanged.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (!newIds.contains(idOf(m_rows.at(i)).toString())) {
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }

    // What is left must come in the new order, so the new rows can be slotted in around it.
    qsizetype next = 0;
    // Kept A, B against new A, X, B finds both in turn; against B, A it finds A, runs out before B
    // and resets.
    for (const QVariantMap& kept : std::as_const(m_rows)) {
        while (next < rows.size() && idOf(rows.at(next)) != idOf(kept)) {
            ++next;
        }
        if (next == rows.size()) {
            beginResetModel();
            m_rows = std::move(rows);
            endResetModel();
            return;
        }
        ++next;
    }

    // Rows before i already match the new list, so a different key at i means a new row belongs
    // there.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i < m_rows.size() && idOf(m_rows.at(i)) == idOf(rows.at(i))) {
            if (m_rows.at(i) != rows.at(i)) {
                m_rows[i] = rows.at(i);
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        beginInsertRows({}, int(i), int(i));
        m_rows.insert(i, rows.at(i));
        endInsertRows();
    }
}
