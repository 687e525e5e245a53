#pragma once

// The plan rows of the plans screen's current page, as the list card draws them: the plan's
// identifier, its title line and second line, and whether it is the page's last row (which has no
// separator under it).

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class PlansScreenPlanListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plans screen makes its rows")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Row {
        QString planID;
        QString title;
        QString subtitle;
        bool operator==(const Row&) const = default;
    };

    enum Role { PlanIDRole = Qt::UserRole + 1, TitleRole, SubtitleRole, IsLastRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }
    // Replaces the rows; nothing happens when they are the same.
    void setRows(QList<Row> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<Row> m_rows;
};
