#pragma once

#include "model/ReviewedFlowMoment.h"
#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// Where a reviewed song came from. `unknown` is a case of its own, not a fallback: texts outside
// "planning_center", "manual" and "unknown" fail to decode.
enum class ReviewedSongSourceKind { planningCenter, manual, unknown };

// The state of the analysis of a song's attached Live set: "pending", "ready", "failed".
enum class ReviewedSongAnalysisStatus { pending, ready, failed };

[[nodiscard]] QString rawValue(ReviewedSongSourceKind kind);
[[nodiscard]] std::optional<ReviewedSongSourceKind> reviewedSongSourceKindFromRawValue(QStringView raw);
[[nodiscard]] QString rawValue(ReviewedSongAnalysisStatus status);
[[nodiscard]] std::optional<ReviewedSongAnalysisStatus> reviewedSongAnalysisStatusFromRawValue(QStringView raw);

// One song of a set as it enters the Set Builder. JSON keys are snake_case; absent optionals are
// left out, and a missing key or null reads as absent.
struct ReviewedSong {
    QUuid id;
    QString title;
    std::optional<QString> key;
    std::optional<double> bpm;
    std::optional<QString> timeSignature;
    std::optional<double> duration;
    qint64 orderIndex = 0; // 0-based place in the set; decoding keeps whatever it is given
    ReviewedSongSourceKind sourceKind = ReviewedSongSourceKind::unknown;
    std::optional<QString> attachedALSPath;
    std::optional<ReviewedSongAnalysisStatus> analysisStatus;
    std::optional<ReviewedFlowMoment> flowMomentAfter;

    bool operator==(const ReviewedSong&) const = default;

    static ReviewedSong fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

template <> struct cvl::json::Decode<ReviewedSongSourceKind> {
    static ReviewedSongSourceKind decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<ReviewedSongSourceKind> {
    static QJsonValue encode(ReviewedSongSourceKind v) { return rawValue(v); }
};

template <> struct cvl::json::Decode<ReviewedSongAnalysisStatus> {
    static ReviewedSongAnalysisStatus decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<ReviewedSongAnalysisStatus> {
    static QJsonValue encode(ReviewedSongAnalysisStatus v) { return rawValue(v); }
};
