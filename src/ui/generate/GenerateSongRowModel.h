#pragma once

// The song-review list both of the generate screen's lists are made of (the plan's songs, the
// hand-entered set): one row a song, each value a role of its own. The screen hands the model its
// rows anew after every change; the model tells the views only what changed: values of rows that
// stayed in place, one row that moved (so a row being dragged keeps its delegate and the drag goes
// on), or else a whole new list.

#include "ui/generate/GenerateSongState.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

class GenerateSongRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Rows of a generate screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        rowIDRole = Qt::UserRole,
        positionRole,
        titleRole,
        songKeyRole,
        bpmRole,
        timeSignatureRole,
        isKeyOverriddenRole,
        isBpmOverriddenRole,
        isTimeSigOverriddenRole,
        sectionCountRole,
        stemStateRole,
        stemPathRole,
        stemIsAutoRole,
        stemReasonRole,
        stemLibraryRole,
        candidatesRole,
        isShowingCandidatesRole,
        isDraggingRole,
        keyShiftRole,
    };
    Q_ENUM(Role)

    // One song's row. `rowID` is its identity: a hand-entered song's identifier, a plan song's
    // position from 0.
    struct Row {
        QString rowID;
        int position = 0; // from 1, as shown
        QString title;
        QString songKey;
        double bpm = 120;
        QString timeSignature;
        bool isKeyOverridden = false;
        bool isBpmOverridden = false;
        bool isTimeSigOverridden = false;
        int sectionCount = 0;
        StemRowState stemState;
        // The stems library's name, said when it held nothing for the song ("" without one).
        QString stemLibrary;
        // The stems panel's list: { id, path, folderName, percent, isStrong, isSelected } each.
        QVariantList candidates;
        bool isShowingCandidates = false;
        bool isDragging = false;
        // What the engine will do to the song's stems ("Stems in A, shifted to G: -2"); "" when
        // they are used as they are.
        QString keyShift;

        bool operator==(const Row&) const = default;

        // A plan song's row at `position` (from 0) of the plan's songs.
        [[nodiscard]] static Row ofPlanSong(const PlanSongRow& song, qsizetype position);
        // A hand-entered song's row, its stems shown as `stemState`.
        [[nodiscard]] static Row ofManualSong(const ManualSongSlot& slot, const StemRowState& stemState, bool isDragging);
    };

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
