#pragma once

// The stems side of a Set Builder session: whether the generation includes stems, the libraries,
// and each song's stem match as the Generate screen last saw it.

#include "sources/SetBuilderReadinessStatus.h"
#include "model/ReviewedSong.h"

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

enum class SetBuilderStemDecision { matched, skipped, needsReview, searching, unavailable };

[[nodiscard]] const std::array<SetBuilderStemDecision, 5>& allSetBuilderStemDecisions();

// "matched", "skipped", "needs_review", "searching", "unavailable".
[[nodiscard]] QString rawValue(SetBuilderStemDecision decision);
[[nodiscard]] std::optional<SetBuilderStemDecision> setBuilderStemDecisionFromRawValue(QStringView raw);

// One song's stem match. Every key is required except "selected_path".
struct SetBuilderStemSongState {
    QUuid id; // the song it describes; fixed when the state is made
    QString title;
    qint64 orderIndex = 0;
    ReviewedSongSourceKind sourceKind = ReviewedSongSourceKind::unknown;
    SetBuilderStemDecision decision = SetBuilderStemDecision::needsReview;
    std::optional<QString> selectedPath; // the stems folder chosen for the song
    qint64 candidateCount = 0;
    bool isSearching = false;
    bool isAutoPopulated = false;
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::ready;

    bool operator==(const SetBuilderStemSongState&) const = default;

    static SetBuilderStemSongState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// `songStates` is kept in ascending `orderIndex` order; `make` and decoding sort it (stably, so
// equal positions keep their given order). A default value is the state of a session that has no
// stems: not included, nothing chosen, ready.
struct SetBuilderStemsState {
    bool includeStems = false;
    std::optional<QString> primaryLibraryPath;
    QStringList additionalLibraryPaths;
    std::vector<SetBuilderStemSongState> songStates;
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::ready;

    bool operator==(const SetBuilderStemsState&) const = default;

    // The state mirrored from Generate: the song states sorted and the status computed.
    [[nodiscard]] static SetBuilderStemsState make(bool includeStems, std::optional<QString> primaryLibraryPath,
        QStringList additionalLibraryPaths, std::vector<SetBuilderStemSongState> songStates);

    // Ready when stems are left out; needs review without a library (an empty path text counts as
    // a library); support preview while any song is still searching, which outranks every
    // decision; needs review for a song that needs review or has no stems; otherwise ready.
    [[nodiscard]] static SetBuilderReadinessStatus computeStatus(bool includeStems,
        const std::optional<QString>& primaryLibraryPath, const std::vector<SetBuilderStemSongState>& songStates);

    // Every key may be missing; a missing or null status is computed from the rest.
    static SetBuilderStemsState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

template <> struct cvl::json::Decode<SetBuilderStemDecision> {
    static SetBuilderStemDecision decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderStemDecision> {
    static QJsonValue encode(SetBuilderStemDecision v) { return rawValue(v); }
};
