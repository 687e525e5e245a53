/*
 * Ties each event to its wire name through one constant table, which serves the lookup in both
 * directions and the list of all cases. Both lookups walk the table from the start, and nothing
 * here changes after it is built.
 */
#include "analytics/AnalyticsEvent.h"

#include <utility>

namespace {

using Entry = std::pair<AnalyticsEvent, QStringView>;

// Keep one row per enum case, in declaration order, because allAnalyticsEvents copies the order
// from here. The size is written out here and in the header: a row too many does not compile, but
// a missing one leaves a last row of appOpened with an empty name.
constexpr std::array<Entry, 20> kTable { {
    { AnalyticsEvent::appOpened, u"app_opened" },
    { AnalyticsEvent::pcoConnected, u"pco_connected" },
    { AnalyticsEvent::pcoConnectionFailed, u"pco_connection_failed" },
    { AnalyticsEvent::serviceSelected, u"service_selected" },
    { AnalyticsEvent::stemsRootSelected, u"stems_root_selected" },
    { AnalyticsEvent::generationStarted, u"generation_started" },
    { AnalyticsEvent::generationCompleted, u"generation_completed" },
    { AnalyticsEvent::generationCompletedWithWarnings, u"generation_completed_with_warnings" },
    { AnalyticsEvent::generationFailed, u"generation_failed" },
    { AnalyticsEvent::preflightFailed, u"preflight_failed" },
    { AnalyticsEvent::preflightCancelled, u"preflight_cancelled" },
    { AnalyticsEvent::stemMatchMissing, u"stem_match_missing" },
    { AnalyticsEvent::stemMatchAmbiguous, u"stem_match_ambiguous" },
    { AnalyticsEvent::generationCancelled, u"generation_cancelled" },
    { AnalyticsEvent::planRefreshed, u"plan_refreshed" },
    { AnalyticsEvent::setupWizardStarted, u"setup_wizard_started" },
    { AnalyticsEvent::setupWizardCompleted, u"setup_wizard_completed" },
    { AnalyticsEvent::setupWizardSkipped, u"setup_wizard_skipped" },
    { AnalyticsEvent::setupWizardPcoPortalOpened, u"setup_wizard_pco_portal_opened" },
    { AnalyticsEvent::setupBlockedGeneration, u"setup_blocked_generation" },
} };

} // namespace

QString rawValue(AnalyticsEvent event)
{
    for (const auto& [entry, text] : kTable) {
        if (entry == event) {
            return text.toString();
        }
    }
    // Reached only for a value without a row, such as an integer cast to the enum.
    return {};
}

// The match is exact and case-sensitive, so "App_Opened" finds nothing.
std::optional<AnalyticsEvent> analyticsEventFromRawValue(QStringView text)
{
    for (const auto& [entry, raw] : kTable) {
        if (raw == text) {
            return entry;
        }
    }
    return std::nullopt;
}

const std::array<AnalyticsEvent, 20>& allAnalyticsEvents()
{
    // Built on the first call, which the language makes thread-safe; the returned reference stays
    // valid afterwards.
    static const std::array<AnalyticsEvent, 20> cases = [] {
        std::array<AnalyticsEvent, 20> out {};
        for (std::size_t i = 0; i < kTable.size(); ++i) {
            out[i] = kTable[i].first;
        }
        return out;
    }();
    return cases;
}
