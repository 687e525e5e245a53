#pragma once

// How ready one aspect of a Set Builder session is (stems, layout, a song's source...), and the
// rules that fold several of these into one. The enumeration sits with the song-source records
// because detections and access checks carry it too.

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

// Declaration order is the order of the list of all cases, and of every list that shows statuses
// "in case order".
enum class SetBuilderReadinessStatus {
    ready,
    needsReview,
    notReady,
    previewOnly,
    supportPreview,
    safeCandidate,
    safeToExport,
    blocked,
    comingSoon,
};

[[nodiscard]] const std::array<SetBuilderReadinessStatus, 9>& allSetBuilderReadinessStatuses();

// "ready", "needs_review", "not_ready", "preview_only", "support_preview", "safe_candidate",
// "safe_to_export", "blocked", "coming_soon".
[[nodiscard]] QString rawValue(SetBuilderReadinessStatus status);
// Exactly one of the nine texts; anything else (other letter case, surrounding spaces) gives none.
[[nodiscard]] std::optional<SetBuilderReadinessStatus> setBuilderReadinessStatusFromRawValue(QStringView raw);

// One status for several: the worst problem wins (blocked, then not ready, needs review, support
// preview, preview only, coming soon); a list with none of those, or an empty list, is ready. The
// two "safe" statuses count as ready and are never the result.
[[nodiscard]] SetBuilderReadinessStatus combined(const std::vector<SetBuilderReadinessStatus>& statuses);

// The headline of a preflight: like `combined`, except that safe candidate and then safe to export
// are reported in their own right instead of being folded into ready.
[[nodiscard]] SetBuilderReadinessStatus overallPreflightStatus(const std::vector<SetBuilderReadinessStatus>& statuses);

// Whether the user may change the preview state that carries this status: ready, preview only and
// safe candidate. Safe to export is not editable although it counts as ready.
[[nodiscard]] bool allowsPreviewEdits(SetBuilderReadinessStatus status);

template <> struct cvl::json::Decode<SetBuilderReadinessStatus> {
    static SetBuilderReadinessStatus decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderReadinessStatus> {
    static QJsonValue encode(SetBuilderReadinessStatus v) { return rawValue(v); }
};
