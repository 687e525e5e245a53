/*
 * Turns stems settings and per-song matches into one readiness status, and converts the stems
 * types to and from JSON. Both ways of building a stems state, make and fromJson, sort the song
 * states by position and then settle the status. They differ in that last step: make computes the
 * status each time, while fromJson keeps a stored one and computes only when there is none. The
 * status is a plain field, so code that edits the other fields afterwards has to compute it again.
 */
#include "model/SetBuilderStemsState.h"

#include "support/json/RawValueTable.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

using Decision = SetBuilderStemDecision;

// One table serves writing and reading, so the two directions cannot drift apart. The texts end up
// in saved sessions: changing one means that sessions written with the old text no longer match
// it. A new decision needs a row here, a larger size and an entry in allSetBuilderStemDecisions.
constexpr cvl::json::RawValueTable<Decision, 5> decisionTexts { {
    { Decision::matched, u"matched" },
    { Decision::skipped, u"skipped" },
    { Decision::needsReview, u"needs_review" },
    { Decision::searching, u"searching" },
    { Decision::unavailable, u"unavailable" },
} };

// Stability matters because matchedStemState takes the first entry that fits, so the order among
// equal positions can decide which one a song gets. Positions 2, 1, 1 for songs C, A, B come out
// as A, B, C.
void sortByOrderIndex(std::vector<SetBuilderStemSongState>& states)
{
    std::stable_sort(states.begin(), states.end(),
        [](const SetBuilderStemSongState& a, const SetBuilderStemSongState& b) { return a.orderIndex < b.orderIndex; });
}

} // namespace

const std::array<SetBuilderStemDecision, 5>& allSetBuilderStemDecisions()
{
    static const std::array<Decision, 5> cases { Decision::matched, Decision::skipped, Decision::needsReview,
        Decision::searching, Decision::unavailable };
    return cases;
}

QString rawValue(SetBuilderStemDecision decision)
{
    return cvl::json::rawValueIn(decisionTexts, decision);
}

std::optional<SetBuilderStemDecision> setBuilderStemDecisionFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(decisionTexts, raw);
}

SetBuilderStemDecision cvl::json::Decode<SetBuilderStemDecision>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(decisionTexts, v, u"SetBuilderStemDecision");
}

// ---- song state -------------------------------------------------------------------------------

SetBuilderStemSongState SetBuilderStemSongState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderStemSongState state;
    // The fields are taken as stored: nothing here checks that decision, isSearching and status
    // agree with one another.
    state.id = object.get<QUuid>(u"id"_s);
    state.title = object.get<QString>(u"title"_s);
    state.orderIndex = object.get<qint64>(u"order_index"_s);
    state.sourceKind = object.get<ReviewedSongSourceKind>(u"source_kind"_s);
    state.decision = object.get<SetBuilderStemDecision>(u"decision"_s);
    state.selectedPath = object.getOptional<QString>(u"selected_path"_s);
    state.candidateCount = object.get<qint64>(u"candidate_count"_s);
    state.isSearching = object.get<bool>(u"is_searching"_s);
    state.isAutoPopulated = object.get<bool>(u"is_auto_populated"_s);
    state.status = object.get<SetBuilderReadinessStatus>(u"status"_s);
    return state;
}

QJsonObject SetBuilderStemSongState::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"title"_s, title)
        .set(u"order_index"_s, orderIndex)
        .set(u"source_kind"_s, sourceKind)
        .set(u"decision"_s, decision)
        .setOptional(u"selected_path"_s, selectedPath)
        .set(u"candidate_count"_s, candidateCount)
        .set(u"is_searching"_s, isSearching)
        .set(u"is_auto_populated"_s, isAutoPopulated)
        .set(u"status"_s, status);
}

// ---- stems state ------------------------------------------------------------------------------

SetBuilderStemsState SetBuilderStemsState::make(bool includeStems, std::optional<QString> primaryLibraryPath,
    QStringList additionalLibraryPaths, std::vector<SetBuilderStemSongState> songStates)
{
    SetBuilderStemsState state;
    state.includeStems = includeStems;
    state.primaryLibraryPath = std::move(primaryLibraryPath);
    state.additionalLibraryPaths = std::move(additionalLibraryPaths);
    state.songStates = std::move(songStates);
    sortByOrderIndex(state.songStates);
    // Computed from the members because the parameters were moved from above and no longer hold
    // the library path or the songs.
    state.status = computeStatus(state.includeStems, state.primaryLibraryPath, state.songStates);
    return state;
}

// The order of the tests is the ranking, as the first one that applies decides. With a library
// set, one song searching and another unavailable give support preview; once the search ends, the
// unavailable song turns the result into needs review. Without a library the songs are not looked
// at.
SetBuilderReadinessStatus SetBuilderStemsState::computeStatus(bool includeStems,
    const std::optional<QString>& primaryLibraryPath, const std::vector<SetBuilderStemSongState>& songStates)
{
    if (!includeStems) {
        return SetBuilderReadinessStatus::ready;
    }
    if (!primaryLibraryPath) {
        return SetBuilderReadinessStatus::needsReview;
    }
    // This tests the isSearching flag and not the decision, which is a separate field.
    const auto searching = [](const SetBuilderStemSongState& s) { return s.isSearching; };
    if (std::any_of(songStates.begin(), songStates.end(), searching)) {
        return SetBuilderReadinessStatus::supportPreview;
    }
    const auto unresolved = [](const SetBuilderStemSongState& s) {
        return s.decision == Decision::needsReview || s.decision == Decision::unavailable;
    };
    if (std::any_of(songStates.begin(), songStates.end(), unresolved)) {
        return SetBuilderReadinessStatus::needsReview;
    }
    // An empty song list also ends here, since any_of finds nothing in it: stems included, a
    // library and no songs is ready.
    return SetBuilderReadinessStatus::ready;
}

SetBuilderStemsState SetBuilderStemsState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderStemsState state;
    state.includeStems = object.getOr<bool>(u"include_stems"_s, false);
    state.primaryLibraryPath = object.getOptional<QString>(u"primary_library_path"_s);
    state.additionalLibraryPaths = cvl::json::textListOrEmpty(object, u"additional_library_paths"_s);
    state.songStates = object.getOr<std::vector<SetBuilderStemSongState>>(u"song_states"_s, {});
    sortByOrderIndex(state.songStates);
    // A stored status wins even where the songs would now give another: a stored ready stays ready
    // beside an unavailable song. The computed branch serves input without a status.
    if (auto stored = object.getOptional<SetBuilderReadinessStatus>(u"status"_s)) {
        state.status = *stored;
    } else {
        state.status = computeStatus(state.includeStems, state.primaryLibraryPath, state.songStates);
    }
    return state;
}

QJsonObject SetBuilderStemsState::toJson() const
{
    // The status is written along with the fields it derives from, so reading this output back
    // restores it instead of computing it again. The keys have to stay the same as those in
    // fromJson.
    return cvl::json::ObjectWriter()
        .set(u"include_stems"_s, includeStems)
        .setOptional(u"primary_library_path"_s, primaryLibraryPath)
        .set(u"additional_library_paths"_s, additionalLibraryPaths)
        .set(u"song_states"_s, songStates)
        .set(u"status"_s, status);
}
