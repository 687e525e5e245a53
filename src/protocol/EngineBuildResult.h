#pragma once

// The engine's report on one generation, with the counters, warnings and Live-version checks the
// screens and the generation flow derive from it. The cues summary is the engine's free-form
// object: every view reads it leniently, so a missing or mistyped entry gives none, never an error.

#include "protocol/EngineLooseJSONValue.h"
#include "protocol/StemMatchResult.h"

#include "protocol/templates/CTJSONValue.h"
#include "protocol/templates/CTSongStructureQuestion.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct EngineBuildResult {
    struct ManifestFields {
        std::optional<QString> failureCode;
        std::optional<QString> failureReason;
        std::optional<QString> ctTemplateID;
        std::vector<CTSongStructureQuestion> ctSongStructureSetupQuestions;
        std::optional<CTJSONValue> ctSongStructureQuestionSetFingerprint;

        bool operator==(const ManifestFields&) const = default;

        static ManifestFields fromJson(const cvl::json::Value& value);
        [[nodiscard]] QJsonObject toJson() const;
    };

    std::optional<QString> outputALS;
    std::optional<QString> projectFolder;
    std::optional<QString> projectName;
    std::optional<qint64> songCount;
    std::optional<bool> success;
    std::optional<QString> error;
    std::optional<EngineLooseJSONValue> cuesSummary;
    std::optional<QString> targetAbletonVersion;
    std::optional<QString> templateAbletonVersion;
    std::optional<QString> templateSourceName;
    // How the stems were carried into the project ("files", "reflinked", "hard_linked", "copied",
    // "reused", "bytes_copied").
    std::optional<EngineLooseJSONValue> collectedSamples;
    std::optional<bool> awaitingMatchConfirmation;
    std::optional<StemMatchResult> matchResult;
    std::optional<ManifestFields> manifestFields;

    // One song's cues the engine heard in its guide and could not name (a warning issue whose reason is
    // "doubtful_cues"): the bars, 1 the song's first, where the set has no locator to trust.
    struct DoubtfulCues {
        QString song;
        std::vector<qint64> bars;
        QString message; // the engine's own words for it, as they stand in the warnings' message
    };

    bool operator==(const EngineBuildResult&) const = default;

    // The integer reading of one entry of the cues summary.
    [[nodiscard]] std::optional<qint64> cuesSummaryInt(const QString& key) const;
    [[nodiscard]] std::optional<qint64> tracksWired() const;
    [[nodiscard]] std::optional<qint64> dynamicTracksCreated() const;
    [[nodiscard]] std::optional<qint64> droppedStems() const;
    [[nodiscard]] EngineLooseJSONValue::Object stemsSummary() const;
    [[nodiscard]] EngineLooseJSONValue::Object generationWarnings() const;
    [[nodiscard]] std::optional<qint64> songsTotal() const;
    [[nodiscard]] bool noSongsMatched() const;
    [[nodiscard]] bool producedNoTracks() const;
    [[nodiscard]] bool hasWarnings() const;
    [[nodiscard]] QStringList warningReasons() const;
    [[nodiscard]] QStringList skippedSongTitles() const;
    // Each song's doubtful cues in the order the engine told them; an issue without a song or a bar
    // tells none.
    [[nodiscard]] std::vector<DoubtfulCues> doubtfulCues() const;
    [[nodiscard]] bool isLive10Build() const;
    [[nodiscard]] bool isLive10TemplateOnLive11() const;

    static EngineBuildResult fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
