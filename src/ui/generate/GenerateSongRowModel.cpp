/*
 * Flattens plan songs and hand-entered songs into one row type and serves its values to QML
 * through named roles. The caller builds rows with the two factories, which leave the stems
 * library name and the key shift empty, then passes the whole list to `setRows`. That method
 * compares the row identifiers first and the values second, and picks the narrowest notice that
 * fits: none, changed rows, one move, or a reset. Views answer a notice by reading `data`, where
 * the enum states go out as text.
 */
#include "ui/generate/GenerateSongRowModel.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

QString stemStateName(StemRowState::Kind kind)
{
    // With no default case, a compiler that checks enum switches can point out a kind added later.
    // The return below catches a value outside the enumerators.
    switch (kind) {
    case StemRowState::Kind::searching:
        return u"searching"_s;
    case StemRowState::Kind::matched:
        return u"matched"_s;
    case StemRowState::Kind::needsReview:
        return u"needsReview"_s;
    case StemRowState::Kind::skipped:
        return u"skipped"_s;
    }
    return u"needsReview"_s;
}

QString stemReasonName(StemReviewReason reason)
{
    switch (reason) {
    case StemReviewReason::automaticMiss:
        return u"automaticMiss"_s;
    case StemReviewReason::selectedFolderMiss:
        return u"selectedFolderMiss"_s;
    case StemReviewReason::libraryMiss:
        return u"libraryMiss"_s;
    case StemReviewReason::folderGone:
        return u"folderGone"_s;
    }
    return u"automaticMiss"_s;
}

// The stems panel's list; `state` marks the candidate a matched song has taken.
QVariantList candidateList(const std::vector<cvl::StemCandidate>& candidates, const StemRowState& state)
{
    QVariantList list;
    for (const cvl::StemCandidate& candidate : candidates) {
        // The score chip: the hundredfold truncated toward zero; none for a score that is no number.
        const double hundredfold = candidate.score * 100;
        // The bound keeps the cast within qint64, since converting a double outside its range is
        // undefined. A score of 0.849 gives 84.9 and so "84%".
        const QString percent = std::isfinite(hundredfold) && std::abs(hundredfold) < 1e15
            ? QString::number(static_cast<qint64>(std::trunc(hundredfold))) + u'%'
            : QString();
        // The identifier must stay in the form without braces, because
        // `SongRowActions::stemAction` compares it as text to find the chosen folder. `isStrong`
        // tests the raw score, not the truncated percent.
        list.append(QVariantMap {
            { u"id"_s, candidate.id.toString(QUuid::WithoutBraces) },
            { u"path"_s, candidate.path },
            { u"folderName"_s, candidate.folderName },
            { u"percent"_s, percent },
            { u"isStrong"_s, candidate.score >= 0.85 },
            { u"isSelected"_s, state.kind == StemRowState::Kind::matched && candidate.path == state.path },
        });
    }
    return list;
}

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
    // Tries each pair of places until one reproduces `after`, so the cost climbs steeply with long
    // lists. Swapped neighbours can be read as either row moving, and the lower `from` wins: [a,
    // b] to [b, a] gives 0 to 1.
    for (qsizetype from = 0; from < before.size(); ++from) {
        for (qsizetype to = 0; to < before.size(); ++to) {
            if (from == to) {
                continue;
            }
            // `to` is the index the element has once the move is done, as QList::move counts it:
            // [a, b, c] to [b, c, a] is 0 to 2.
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

// The identifier is the place in the list, not the song, so the first row has `rowID` "0" and
// usually shows position 1. Plan songs that trade places therefore keep the same identifiers, and
// `setRows` updates their values in place.
GenerateSongRowModel::Row GenerateSongRowModel::Row::ofPlanSong(const PlanSongRow& song, qsizetype position)
{
    Row row;
    row.rowID = QString::number(position);
    row.position = static_cast<int>(song.index);
    row.title = song.title;
    row.songKey = song.songKey;
    row.bpm = song.bpm;
    row.timeSignature = song.timeSignature;
    row.isKeyOverridden = song.isKeyOverridden;
    row.isBpmOverridden = song.isBpmOverridden;
    row.isTimeSigOverridden = song.isTimeSigOverridden;
    // An unknown section count becomes 0, so views can't tell it from a real 0.
    row.sectionCount = static_cast<int>(song.sectionCount.value_or(0));
    row.stemState = song.stemState;
    row.candidates = candidateList(song.stemCandidates, song.stemState);
    row.isShowingCandidates = song.isShowingCandidates;
    return row;
}

// The stems state comes from the argument and not from `slot.stemState`; the candidates are marked
// from the same argument, so the two agree. The override flags and section count keep their
// defaults.
GenerateSongRowModel::Row GenerateSongRowModel::Row::ofManualSong(
    const ManualSongSlot& slot, const StemRowState& stemState, bool isDragging)
{
    Row row;
    // The song's own identifier travels with it, which is what lets `setRows` recognise a
    // reordered set as a move.
    row.rowID = slot.songID.toString(QUuid::WithoutBraces);
    row.position = static_cast<int>(slot.index);
    row.title = slot.title;
    row.songKey = slot.key;
    row.bpm = slot.bpm;
    row.timeSignature = slot.timeSignature;
    row.stemState = stemState;
    row.candidates = candidateList(slot.stemCandidates, stemState);
    row.isShowingCandidates = slot.isShowingCandidates;
    row.isDragging = isDragging;
    return row;
}

int GenerateSongRowModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant GenerateSongRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows.at(index.row());
    // A role not listed here, such as Qt::DisplayRole, falls through to an empty value.
    switch (static_cast<Role>(role)) {
    case rowIDRole:
        return row.rowID;
    case positionRole:
        return row.position;
    case titleRole:
        return row.title;
    case songKeyRole:
        return row.songKey;
    case bpmRole:
        return row.bpm;
    case timeSignatureRole:
        return row.timeSignature;
    case isKeyOverriddenRole:
        return row.isKeyOverridden;
    case isBpmOverriddenRole:
        return row.isBpmOverridden;
    case isTimeSigOverriddenRole:
        return row.isTimeSigOverridden;
    case sectionCountRole:
        return row.sectionCount;
    case stemStateRole:
        return stemStateName(row.stemState.kind);
    case stemPathRole:
        return row.stemState.path;
    case stemIsAutoRole:
        return row.stemState.isAuto;
    // The reason has a value for every kind, "automaticMiss" by default, so it means something
    // only while the state is "needsReview".
    case stemReasonRole:
        return stemReasonName(row.stemState.reason);
    case stemLibraryRole:
        return row.stemLibrary;
    case candidatesRole:
        return row.candidates;
    case isShowingCandidatesRole:
        return row.isShowingCandidates;
    case isDraggingRole:
        return row.isDragging;
    case keyShiftRole:
        return row.keyShift;
    }
    return {};
}

QHash<int, QByteArray> GenerateSongRowModel::roleNames() const
{
    return {
        { rowIDRole, "rowID" },
        { positionRole, "position" },
        { titleRole, "title" },
        { songKeyRole, "songKey" },
        { bpmRole, "bpm" },
        { timeSignatureRole, "timeSignature" },
        { isKeyOverriddenRole, "isKeyOverridden" },
        { isBpmOverriddenRole, "isBpmOverridden" },
        { isTimeSigOverriddenRole, "isTimeSigOverridden" },
        { sectionCountRole, "sectionCount" },
        { stemStateRole, "stemState" },
        { stemPathRole, "stemPath" },
        { stemIsAutoRole, "stemIsAuto" },
        { stemReasonRole, "stemReason" },
        { stemLibraryRole, "stemLibrary" },
        { candidatesRole, "candidates" },
        { isShowingCandidatesRole, "isShowingCandidates" },
        { isDraggingRole, "isDragging" },
        { keyShiftRole, "keyShift" },
    };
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
                // The row is stored before the signal goes out, because views may read `data`
                // while handling it.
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
        // Qt refuses a destination equal to `from` or `from + 1`. `singleMove` never returns equal
        // places, so neither can occur: 0 to 2 gives destination 3, and 2 to 0 gives 0.
        beginMoveRows(QModelIndex(), static_cast<int>(from), static_cast<int>(from), QModelIndex(), destination);
        m_rows.move(from, to);
        endMoveRows();
        // The identifiers now line up, but values can still differ, such as the shown positions
        // renumbered by the move. This runs after `endMoveRows` so that the indexes refer to the
        // new order.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!(rows.at(i) == m_rows.at(i))) {
                m_rows[i] = rows.at(i);
                const QModelIndex changed = index(static_cast<int>(i));
                Q_EMIT dataChanged(changed, changed);
            }
        }
        return;
    }
    // Taken before the assignment, which overwrites the old size. The earlier branches need no
    // such check, as they keep the number of rows.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Sent after the reset has ended, so a listener reads the new count from a settled model. Five
    // songs replaced by five others reset the list without this signal.
    if (countChanges) {
        Q_EMIT countChanged();
    }
}
