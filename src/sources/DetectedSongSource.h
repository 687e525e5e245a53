#pragma once

// What a song folder or file chosen for the Set Builder holds: the kinds of source found, the
// audio files and Live sets, the stem roles, how ready each way of using it is, and the notes for
// the user. Made by the song source detector, stored on a Set Builder song, shown by the
// workspace. JSON keys are snake_case; only the two "likely" paths may be missing.

#include "sources/SetBuilderReadinessStatus.h"
#include "sources/SetBuilderSongSourceType.h"

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <map>
#include <optional>
#include <vector>

// The kinds of source a detection can find, in the order a detection lists them.
enum class DetectedSongSourceCandidate {
    stemFolder,
    abletonSongSession,
    abletonProjectFolder,
    incompleteAbletonProject,
    unknownSource,
};

[[nodiscard]] const std::array<DetectedSongSourceCandidate, 5>& allDetectedSongSourceCandidates();

// "stem_folder", "ableton_song_session", "ableton_project_folder", "incomplete_ableton_project",
// "unknown_source".
[[nodiscard]] QString rawValue(DetectedSongSourceCandidate candidate);
[[nodiscard]] std::optional<DetectedSongSourceCandidate> detectedSongSourceCandidateFromRawValue(QStringView raw);

// How ready each of the four ways of using a source is. Keys "generate_using_stems",
// "use_song_session", "use_both", "structure_only", all required.
struct DetectedSongSourceOptionReadiness {
    SetBuilderReadinessStatus generateUsingStems = SetBuilderReadinessStatus::ready;
    SetBuilderReadinessStatus useSongSession = SetBuilderReadinessStatus::ready;
    SetBuilderReadinessStatus useBoth = SetBuilderReadinessStatus::ready;
    SetBuilderReadinessStatus structureOnly = SetBuilderReadinessStatus::ready;

    bool operator==(const DetectedSongSourceOptionReadiness&) const = default;

    // The field that answers to the type: stems to `generateUsingStems`, song session to
    // `useSongSession`, both to `useBoth`, structure only to `structureOnly`.
    [[nodiscard]] SetBuilderReadinessStatus forSourceType(SetBuilderSongSourceType type) const;

    static DetectedSongSourceOptionReadiness fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// The files of the stem folder that were classified into one role. Keys "count", "file_names",
// "needs_review", "warnings", all required.
struct DetectedSongSourceRoleSummary {
    qint64 count = 0; // files in the role, repeats included
    QStringList fileNames; // with extension, sorted ascending
    bool needsReview = false;
    QStringList warnings; // without repeats, in first-met order

    bool operator==(const DetectedSongSourceRoleSummary&) const = default;

    static DetectedSongSourceRoleSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

struct DetectedSongSource {
    QString selectedPath; // standardised, plain file-system path
    std::vector<DetectedSongSourceCandidate> sourceCandidates;
    SetBuilderSongSourceType recommendedSourceType = SetBuilderSongSourceType::structureOnly;
    qint64 audioFilesFoundCount = 0;
    std::optional<QString> likelyStemFolderPath;
    QStringList alsFilesFound; // sorted ascending by code point
    std::optional<QString> likelyMainALS;
    QStringList mediaFolderCandidates; // sorted ascending by code point
    std::map<QString, DetectedSongSourceRoleSummary> roleSummary; // by role name
    DetectedSongSourceOptionReadiness optionReadiness;
    SetBuilderReadinessStatus readiness = SetBuilderReadinessStatus::ready;
    QStringList warnings;
    QStringList unsupportedReasons;

    bool operator==(const DetectedSongSource&) const = default;

    // "12 audio files found - 2 song sessions found - stems in Stems": the audio count always
    // ("1 audio file found" for one), the Live set count when there are any, and the stem folder's
    // name when there is one.
    [[nodiscard]] QString summaryText() const;

    static DetectedSongSource fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

template <> struct cvl::json::Decode<DetectedSongSourceCandidate> {
    static DetectedSongSourceCandidate decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<DetectedSongSourceCandidate> {
    static QJsonValue encode(DetectedSongSourceCandidate v) { return rawValue(v); }
};
