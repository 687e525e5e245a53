#pragma once

// A small list of rows for the settings screen's repeated items (the activity log, the additional
// libraries): each row is a map from role name to value, all rows sharing the same names. Rows are
// told apart by their "key", so replacing the list changes only the rows that differ: a row that
// stays keeps its delegate.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

class SettingsRowsModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns its lists")

public:
    // `roles` names the members of every row ("key" among them).
    explicit SettingsRowsModel(QStringList roles, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<QVariantMap>& rows() const { return m_rows; }
    // Replaces the rows: rows whose key left are removed, new keys are inserted and rows whose
    // content changed are updated in place. When the order of the remaining keys changes, the
    // list is reset.
    void setRows(QList<QVariantMap> rows);

private:
    QStringList m_roles;
    QList<QVariantMap> m_rows;
};
