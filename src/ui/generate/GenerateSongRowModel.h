#pragma once

// The song rows of the generate screen's two lists (the plan's songs, the hand-entered set), as
// the look shows them. The screen hands the model its rows anew after every change; the model
// tells the views only what changed: values of rows that stayed in place, one row that moved (so a
// row being dragged keeps its delegate and the drag goes on), or else a whole new list.

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

class GenerateSongRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows of a generate screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One row: `rowID` is its identity (a hand-entered song's identifier, a plan song's position);
    // `values` its fields by role name.
    struct Row {
        QString rowID;
        QVariantMap values;

        bool operator==(const Row&) const = default;
    };

    // The role names every row carries.
    static const QList<QByteArray>& roleNames_();

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }
    void setRows(QList<Row> rows);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<Row> m_rows;
};
