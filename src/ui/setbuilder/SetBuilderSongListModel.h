#pragma once

// The songs of the Set Builder workspace as a list model, one row per song in set order. Each row
// has three roles, each a map of display values the look binds to: `song` (the row's fields and
// move buttons), `source` (the Song Source block with its details) and `analysis` (the attached
// song session's block). After every change of the workspace the rows are built again and only
// the roles whose values changed are signalled, so text fields keep their focus while typing.

#include <QAbstractListModel>
#include <QUuid>
#include <QVariantMap>

#include <array>
#include <functional>
#include <vector>

namespace cvl::ui::setbuilder {

class SetBuilderSongListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SongRole = Qt::UserRole + 1, SourceRole, AnalysisRole };

    struct Row {
        QUuid songID;
        std::array<QVariantMap, 3> roles; // song, source, analysis
    };
    // Builds every row from the workspace as it is now.
    using RowsBuilder = std::function<std::vector<Row>()>;

    explicit SetBuilderSongListModel(RowsBuilder builder, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The row at `from` now stands at `to`; call before `refresh`.
    void songMoved(int from, int to);
    // Builds the rows again and signals what changed.
    void refresh();

    [[nodiscard]] const std::vector<Row>& rows() const { return m_rows; }

private:
    RowsBuilder m_builder;
    std::vector<Row> m_rows;
};

} // namespace cvl::ui::setbuilder
