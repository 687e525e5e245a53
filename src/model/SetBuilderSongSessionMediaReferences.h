#pragma once

// The media references of a song's attached Live session as the song source summary shows them.
// Unlike the other Set Builder records its JSON keys are its camelCase field names
// ("referenceCount", not the "reference_count" of the engine's own summary).

#include "sources/SetBuilderReadinessStatus.h"
#include "model/AttachedALSMediaReferencesSummary.h"
#include "model/SetBuilderAttachedSession.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The engine's media verdict as a readiness status; no verdict needs review.
[[nodiscard]] SetBuilderReadinessStatus mediaReadinessStatus(std::optional<AttachedALSMediaReadiness> readiness);

// "status", "summary" and "warnings" are required; the counts and the folder status are optional.
struct SetBuilderSongSessionMediaReferences {
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::needsReview;
    QString summary; // one-line count text
    QStringList warnings;
    std::optional<qint64> referenceCount;
    std::optional<qint64> readyCount;
    std::optional<qint64> missingCount;
    std::optional<qint64> unresolvedCount;
    std::optional<qint64> inaccessibleCount;
    std::optional<QString> projectFolderStatus;

    bool operator==(const SetBuilderSongSessionMediaReferences&) const = default;

    // While no analysis has checked the references: needs review, "Media references are not
    // verified yet.", one note asking to verify them before export, no counts.
    [[nodiscard]] static SetBuilderSongSessionMediaReferences notVerified();

    // None without an attached session; the analysis' media summary when there is one; otherwise
    // (no analysis yet, or one without a media summary) the not-verified record.
    [[nodiscard]] static std::optional<SetBuilderSongSessionMediaReferences> forAttachedSession(
        const std::optional<SetBuilderAttachedSession>& session);

    // From the analysis' media summary, none when it has none: the verdict as a status, the
    // summary line, the summary's warnings then its unsupported reasons, and its counts (the ready
    // count falling back to the accessible count).
    [[nodiscard]] static std::optional<SetBuilderSongSessionMediaReferences> fromAnalysis(
        const AttachedALSAnalysis& analysis);

    static SetBuilderSongSessionMediaReferences fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
