/*
 * Turns the end of a generation attempt into its lasting traces: analytics events, a history
 * record, a validation state for the template and log lines. A completion goes through analytics,
 * then history, then the template; a failure goes through analytics, then the template. The
 * payload comes from the caller, but the job is read from the shared application state, so the
 * finished job must still be current there when a completion is recorded. With no current job, a
 * completion leaves no trace at all.
 */
#include "generation/GenerationOutcome.h"

#include "generation/GenerationLog.h"

#include "analytics/Analytics.h"
#include "services/HistoryRecord.h"
#include "services/HistoryStore.h"
#include "state/CorvaluneAppState.h"
#include "state/FriendlyMessage.h"
#include "support/settings/PlatformPaths.h"
#include "templates/TemplateBookmarkManager.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Warning reasons of a completed build that count as missing stems. `ambiguous` is absent because
// it has its own count and event.
const QStringList missingStemsReasons { u"folder_not_found"_s, u"low_confidence"_s, u"no_audio_files"_s,
    u"unreadable_folder"_s };

// Entries must be lower case, since the failure's code is lowercased before the lookup.
const QSet<QString> preflightFailureCodes { u"preflight_failed"_s, u"pco_credentials_rejected"_s,
    u"pco_access_denied"_s, u"plan_not_found"_s, u"plan_has_no_songs"_s, u"pco_request_timeout"_s,
    u"pco_request_failed"_s, u"stems_root_missing"_s, u"stems_root_invalid"_s, u"stems_permission_error"_s,
    u"stem_match_missing"_s, u"stem_match_ambiguous"_s, u"no_audio_files_found"_s, u"output_permission_error"_s,
    u"stem_override_no_audio"_s };

// An absent key gives none rather than zero, so callers can leave out a property whose value is
// unknown.
std::optional<qint64> looseInt(const EngineLooseJSONValue::Object& object, const QString& key)
{
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : found->second.intValue();
}

} // namespace

// `templates` may be null, which turns off the template steps. `now` must be callable: it runs
// even when a payload has its own timestamp, because `value_or` evaluates its argument first.
GenerationOutcome::GenerationOutcome(CorvaluneAppState& appState, AnalyticsRecorder analytics,
    TemplateBookmarkManager* templates, std::function<QDateTime()> now, QString homeDirectory)
    : m_appState(appState)
    , m_analytics(analytics)
    , m_templates(templates)
    , m_now(std::move(now))
    , m_homeDirectory(std::move(homeDirectory))
{
}

// An empty stored directory means the platform's own. The result decides how analytics classifies
// the output path.
QString GenerationOutcome::homeDirectory() const
{
    return m_homeDirectory.isEmpty() ? cvl::PlatformPaths::homeDirectory() : m_homeDirectory;
}

void GenerationOutcome::recordCompletion(const EngineCompletionPayload& completion)
{
    recordCompletionAnalytics(completion);
    recordHistoryEntry(completion.timestamp.value_or(m_now()));
    const auto& job = m_appState.currentJob();
    if (!job || !m_templates) {
        return;
    }
    // A job without a strategy yields an empty string, which matches neither branch and leaves the
    // template's validation as it was.
    const QString strategy = job->requestPayload.templateStrategy.value_or(QString());
    if (strategy == u"matched_deep_merge"_s) {
        m_templates->recordValidation(
            TemplateValidationState::pass, u"Stems merged into your template tracks successfully."_s);
    } else if (strategy == u"adaptive_safe_append"_s) {
        m_templates->recordValidation(TemplateValidationState::pass,
            u"Template copied successfully. Generated tracks, markers, guide, click, and stems were added "
            u"to a safe Corvalune section."_s);
    }
}

// A cancellation sends a bare event with no properties, but still reaches the template step, where
// the code's prefix alone decides.
void GenerationOutcome::recordFailure(const EngineStructuredErrorPayload& failure)
{
    if (failure.isCancelled()) {
        m_analytics.capture(AnalyticsEvent::generationCancelled);
    } else {
        reportFailureAnalytics(failure);
    }
    recordTemplateFailure(failure);
}

void GenerationOutcome::recordTemplateFailure(const EngineStructuredErrorPayload& failure)
{
    if (failure.code.startsWith(u"template_"_s) && m_templates) {
        // The card's note says it in the user's language where the app has words for it.
        const std::optional<FriendlyMessage> versions = FriendlyMessage::templateVersionMessage(failure);
        m_templates->recordValidation(
            TemplateValidationState::warn, versions ? versions->body : failure.errorDescription());
    }
}

// Logs the value without its key and passes no job identifier. In key order, the `diagnostic_`
// lines come before the `preflight_` ones.
void GenerationOutcome::logDiagnosticDetails(const EngineStructuredErrorPayload& failure, EngineLogSource source)
{
    // std::map iterates in key order already.
    for (const auto& [key, value] : failure.details) {
        if ((key.startsWith(u"diagnostic_"_s) || key.startsWith(u"preflight_"_s)) && !value.isEmpty()) {
            appendGenerationLog(m_appState, m_now(), source, EngineLogLevel::error, value);
        }
    }
}

void GenerationOutcome::recordCompletionAnalytics(const EngineCompletionPayload& completion)
{
    const auto& job = m_appState.currentJob();
    if (!job) {
        return;
    }
    const QDateTime completedAt = completion.timestamp.value_or(m_now());
    // A completion time earlier than the start, as after a clock change, gives 0 instead of a
    // negative duration. A start at 10:00:00.000 and an end at 10:02:03.500 give 123500.
    const qint64 duration = std::max<qint64>(0, job->startTime.msecsTo(completedAt));
    AnalyticsProperties properties {
        { AnalyticsProperty::durationMs, AnalyticsValue(duration) },
        { AnalyticsProperty::appVersion, AnalyticsValue(Analytics::appVersionString()) },
        { AnalyticsProperty::appBuild, AnalyticsValue(Analytics::appBuildNumber()) },
        { AnalyticsProperty::osVersion, AnalyticsValue(Analytics::osVersionString()) },
        { AnalyticsProperty::generationId, AnalyticsValue(completion.jobID) },
        { AnalyticsProperty::outputLocationType,
            AnalyticsValue(rawValue(Analytics::outputLocationType(completion.outputPath, homeDirectory()))) },
    };
    const std::optional<EngineBuildResult>& result = completion.result;
    if (result && result->songCount) {
        properties.insert_or_assign(AnalyticsProperty::songCount, AnalyticsValue(*result->songCount));
    }
    // Stays empty when the payload has no result, so the checks further down find nothing.
    QStringList reasons;
    if (result) {
        const EngineLooseJSONValue::Object stems = result->stemsSummary();
        const auto matched = looseInt(stems, u"songs_matched"_s);
        const auto total = looseInt(stems, u"songs_total"_s);
        if (matched) {
            properties.insert_or_assign(AnalyticsProperty::songsMatchedCount, AnalyticsValue(*matched));
        }
        // Needs both numbers: 3 matched of 5 gives 2 missing, while 5 matched of 3 gives 0. With
        // only the matched number known, no missing count is sent.
        if (matched && total) {
            const qint64 missing = *total - *matched;
            properties.insert_or_assign(
                AnalyticsProperty::songsMissingCount, AnalyticsValue(missing < 1 ? qint64(0) : missing));
        }
        properties.insert_or_assign(
            AnalyticsProperty::includeStems, AnalyticsValue(job->requestPayload.options.includeStems));
        if (job->requestPayload.stemsRoots) {
            properties.insert_or_assign(AnalyticsProperty::stemsRootCount,
                AnalyticsValue(static_cast<qint64>(job->requestPayload.stemsRoots->size())));
        }
        if (const auto wired = result->tracksWired()) {
            properties.insert_or_assign(AnalyticsProperty::tracksWiredCount, AnalyticsValue(*wired));
        }
        // The engine's own count wins, even when it is 0; the number of skipped song titles stands
        // in only when that count is absent.
        const auto warningCount = looseInt(result->generationWarnings(), u"warning_count"_s);
        properties.insert_or_assign(AnalyticsProperty::warningCount,
            AnalyticsValue(warningCount.value_or(static_cast<qint64>(result->skippedSongTitles().size()))));
        // Repeated reasons are counted one by one: `ambiguous`, `ambiguous`, `folder_not_found`
        // give an ambiguous count of 2 and a missing count of 1.
        reasons = result->warningReasons();
        properties.insert_or_assign(AnalyticsProperty::stemMatchAmbiguousCount,
            AnalyticsValue(static_cast<qint64>(reasons.count(u"ambiguous"_s))));
        properties.insert_or_assign(AnalyticsProperty::stemMatchMissingCount,
            AnalyticsValue(static_cast<qint64>(std::count_if(reasons.cbegin(), reasons.cend(),
                [](const QString& reason) { return missingStemsReasons.contains(reason); }))));
    }
    m_analytics.capture(AnalyticsEvent::generationCompleted, properties);
    // The warning events come on top of the completion event and carry the same properties, so one
    // build with both kinds of stem warning sends four events. Each stem event is sent once,
    // however often its reason occurs.
    if (result && result->hasWarnings()) {
        m_analytics.capture(AnalyticsEvent::generationCompletedWithWarnings, properties);
        if (reasons.contains(u"ambiguous"_s)) {
            m_analytics.capture(AnalyticsEvent::stemMatchAmbiguous, properties);
        }
        if (std::any_of(reasons.cbegin(), reasons.cend(),
                [](const QString& reason) { return missingStemsReasons.contains(reason); })) {
            m_analytics.capture(AnalyticsEvent::stemMatchMissing, properties);
        }
    }
}

// The list is loaded from the history file, not taken from the application state, and the state
// then receives what the append returns. A job that yields no record leaves the history untouched.
void GenerationOutcome::recordHistoryEntry(const QDateTime& generatedAt)
{
    const auto& job = m_appState.currentJob();
    if (!job) {
        return;
    }
    const auto record = HistoryRecord::fromCompletedJob(*job, generatedAt);
    if (!record) {
        return;
    }
    const QList<HistoryRecord> stored = loadHistory(m_appState.historyFilePath());
    m_appState.setHistory(appendHistoryRecord(*record, stored, m_appState.historyFilePath()));
}

// Phase, exit code and job identifier are added only when the failure has them.
void GenerationOutcome::reportFailureAnalytics(const EngineStructuredErrorPayload& failure)
{
    AnalyticsProperties properties {
        { AnalyticsProperty::errorCode, AnalyticsValue(failure.code) },
        { AnalyticsProperty::appVersion, AnalyticsValue(Analytics::appVersionString()) },
        { AnalyticsProperty::appBuild, AnalyticsValue(Analytics::appBuildNumber()) },
        { AnalyticsProperty::osVersion, AnalyticsValue(Analytics::osVersionString()) },
    };
    if (failure.failureReason && !failure.failureReason->isEmpty()) {
        properties.insert_or_assign(AnalyticsProperty::failurePhase, AnalyticsValue(*failure.failureReason));
    }
    if (failure.exitCode) {
        properties.insert_or_assign(
            AnalyticsProperty::helperExitCode, AnalyticsValue(static_cast<qint64>(*failure.exitCode)));
    }
    if (failure.jobID) {
        properties.insert_or_assign(AnalyticsProperty::generationId, AnalyticsValue(*failure.jobID));
    }
    // Lowercased for choosing the event only; the error code property keeps the original spelling.
    const QString code = failure.code.toLower();
    AnalyticsEvent event = AnalyticsEvent::generationFailed;
    // The stem codes must be tested before the preflight set, which contains them too; otherwise
    // they would be sent as `preflightFailed`. So `no_audio_files_found` becomes
    // `stemMatchMissing`, `stem_override_no_audio` becomes `preflightFailed`, and an unlisted code
    // stays `generationFailed`.
    if (code == u"stem_match_ambiguous"_s) {
        event = AnalyticsEvent::stemMatchAmbiguous;
    } else if (code == u"stem_match_missing"_s || code == u"no_audio_files_found"_s) {
        event = AnalyticsEvent::stemMatchMissing;
    } else if (preflightFailureCodes.contains(code)) {
        event = AnalyticsEvent::preflightFailed;
    }
    m_analytics.capture(event, properties);
}

// Takes no failure payload, so the event carries only the application and system versions, with no
// error code or job identifier.
void GenerationOutcome::reportRequestFailureAnalytics()
{
    m_analytics.capture(AnalyticsEvent::generationFailed,
        { { AnalyticsProperty::appVersion, AnalyticsValue(Analytics::appVersionString()) },
            { AnalyticsProperty::appBuild, AnalyticsValue(Analytics::appBuildNumber()) },
            { AnalyticsProperty::osVersion, AnalyticsValue(Analytics::osVersionString()) } });
}
