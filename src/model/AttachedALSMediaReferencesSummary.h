#pragma once

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// The engine's verdict on an attached set's media: "ready", "needs_review", "blocked"; no fallback.
enum class AttachedALSMediaReadiness { ready, needsReview, blocked };

[[nodiscard]] QString rawValue(AttachedALSMediaReadiness readiness);
[[nodiscard]] std::optional<AttachedALSMediaReadiness> attachedALSMediaReadinessFromRawValue(QStringView raw);

// One audio file an attached Live set refers to. Every field may be missing; `extensionName`
// travels under the key "extension".
struct AttachedALSMediaReference {
    std::optional<qint64> index;
    std::optional<QString> basename;
    std::optional<QString> extensionName;
    std::optional<QString> pathKind;
    std::optional<QString> status;
    std::optional<bool> exists;
    std::optional<QString> rawPath;
    std::optional<QString> relativePath;
    std::optional<QString> resolvedPath;
    std::optional<QString> projectRelationship;
    std::optional<bool> sampleRef;
    std::optional<QString> trackID;
    std::optional<QString> trackName;
    std::optional<QString> trackType;
    std::optional<QString> accessWarning;

    bool operator==(const AttachedALSMediaReference&) const = default;

    static AttachedALSMediaReference fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// The audio files an attached Live set refers to. Unlike the rest of the analysis this record is
// lenient: a missing or null reference count reads as 0 and missing lists read as empty, so an
// empty object is a valid (empty) summary.
struct AttachedALSMediaReferencesSummary {
    qint64 referenceCount = 0;
    std::optional<qint64> uniqueReferenceCount;
    std::optional<qint64> sampleCount;
    std::optional<qint64> stemCount;
    std::optional<qint64> accessibleCount;
    std::optional<qint64> readyCount;
    std::optional<qint64> missingCount;
    std::optional<qint64> unresolvedCount;
    std::optional<qint64> inaccessibleCount;
    std::optional<QString> projectFolderStatus;
    std::optional<AttachedALSMediaReadiness> readiness;
    std::vector<AttachedALSMediaReference> references;
    QStringList warnings;
    QStringList unsupportedReasons;

    bool operator==(const AttachedALSMediaReferencesSummary&) const = default;

    // "12 found, 10 ready, 2 missing/unresolved", or "0 media references found" when there are
    // none. Ready is the ready count, else the accessible count, else 0; the problem counts are
    // summed without overflowing (held at the 64-bit limit).
    [[nodiscard]] QString summaryLine() const;

    static AttachedALSMediaReferencesSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

template <> struct cvl::json::Decode<AttachedALSMediaReadiness> {
    static AttachedALSMediaReadiness decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<AttachedALSMediaReadiness> {
    static QJsonValue encode(AttachedALSMediaReadiness v) { return rawValue(v); }
};
