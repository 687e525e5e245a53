#pragma once

// The engine's proposal of how stems go onto a custom template's tracks. Entries the user confirms
// travel back in the generation requests, so the entry's encoding is as binding as its decoding.

#include "protocol/EngineLooseJSONValue.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct StemMatchEntry {
    QString stemKey;
    QString stemPath;
    std::optional<qint64> targetTrackIndex;
    std::optional<qint64> targetTrackId;
    std::optional<QString> targetTrackName;
    double confidence = 0.0;
    // Free text; the values the application itself compares or writes are below.
    QString action;
    QString reasoning;
    std::vector<QString> competingTracks;
    std::vector<QString> warnings;
    std::optional<qint64> targetSongIndex;
    std::optional<qint64> targetSongSlotIndex;
    std::optional<qint64> targetSongSlotGroupId;
    std::optional<QString> targetSongSlotName;
    std::optional<qint64> cloneFromTrackIndex;
    std::optional<qint64> cloneFromTrackId;
    std::optional<QString> cloneFromTrackName;

    static inline const QString userDecides = QStringLiteral("user_decides");
    static inline const QString placeIntoExisting = QStringLiteral("place_into_existing");
    static inline const QString createNewTrack = QStringLiteral("create_new_track");
    static inline const QString skip = QStringLiteral("skip");

    bool operator==(const StemMatchEntry&) const = default;

    static StemMatchEntry fromJson(const cvl::json::Value& value);
    // A non-finite confidence fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonObject toJson() const;
};

struct StemMatchResult {
    std::vector<StemMatchEntry> matches;
    std::vector<std::vector<QString>> unmatchedStems;
    std::vector<EngineLooseJSONValue> protectedTracks;
    QString strategy;
    bool requiresUserReview = false;

    bool operator==(const StemMatchResult&) const = default;

    static StemMatchResult fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
