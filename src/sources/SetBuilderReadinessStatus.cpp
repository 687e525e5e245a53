/*
 * Holds the texts of the readiness statuses and the rules that fold a list of statuses into one.
 * Both folding functions pass their own precedence list to the same search and differ only in how
 * far that list reaches. Text lookup, the case list and JSON decoding share a single table.
 */
#include "sources/SetBuilderReadinessStatus.h"

#include "support/json/RawValueTable.h"

#include <algorithm>

namespace {

using Status = SetBuilderReadinessStatus;

constexpr cvl::json::RawValueTable<Status, 9> rawValues { {
    { Status::ready, u"ready" },
    { Status::needsReview, u"needs_review" },
    { Status::notReady, u"not_ready" },
    { Status::previewOnly, u"preview_only" },
    { Status::supportPreview, u"support_preview" },
    { Status::safeCandidate, u"safe_candidate" },
    { Status::safeToExport, u"safe_to_export" },
    { Status::blocked, u"blocked" },
    { Status::comingSoon, u"coming_soon" },
} };

bool holds(const std::vector<Status>& statuses, Status wanted)
{
    return std::find(statuses.begin(), statuses.end(), wanted) != statuses.end();
}

// The first status of `order` that occurs in `statuses`, else ready.
template <std::size_t N> Status firstPresent(const std::vector<Status>& statuses, const std::array<Status, N>& order)
{
    // The outer loop runs over `order`, so the search stops at the highest-ranking status present.
    // With needs review, ready and blocked given in that order, blocked is tried first and
    // returned.
    for (Status candidate : order) {
        if (holds(statuses, candidate)) {
            return candidate;
        }
    }
    // Reached for an empty list, and also when `statuses` holds only values that `order` leaves
    // out.
    return Status::ready;
}

} // namespace

const std::array<SetBuilderReadinessStatus, 9>& allSetBuilderReadinessStatuses()
{
    static const std::array<Status, 9> cases = cvl::json::casesIn(rawValues);
    return cases;
}

QString rawValue(SetBuilderReadinessStatus status)
{
    return cvl::json::rawValueIn(rawValues, status);
}

std::optional<SetBuilderReadinessStatus> setBuilderReadinessStatusFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(rawValues, raw);
}

SetBuilderReadinessStatus combined(const std::vector<SetBuilderReadinessStatus>& statuses)
{
    // The two "safe" statuses are left out on purpose of the result: safe candidate with safe to
    // export matches nothing here and gives ready. A new status that should count as a problem has
    // to be added both here and in the preflight list below.
    static constexpr std::array<Status, 6> precedence {
        Status::blocked,
        Status::notReady,
        Status::needsReview,
        Status::supportPreview,
        Status::previewOnly,
        Status::comingSoon,
    };
    return firstPresent(statuses, precedence);
}

SetBuilderReadinessStatus overallPreflightStatus(const std::vector<SetBuilderReadinessStatus>& statuses)
{
    // The first six entries repeat the order used by `combined`, so both functions name the same
    // problem. The two extra entries come last: ready with safe to export gives safe to export,
    // but adding coming soon to that list gives coming soon.
    static constexpr std::array<Status, 8> precedence {
        Status::blocked,
        Status::notReady,
        Status::needsReview,
        Status::supportPreview,
        Status::previewOnly,
        Status::comingSoon,
        Status::safeCandidate,
        Status::safeToExport,
    };
    return firstPresent(statuses, precedence);
}

bool allowsPreviewEdits(SetBuilderReadinessStatus status)
{
    return status == Status::ready || status == Status::previewOnly || status == Status::safeCandidate;
}

SetBuilderReadinessStatus cvl::json::Decode<SetBuilderReadinessStatus>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(rawValues, v, u"SetBuilderReadinessStatus");
}
