#pragma once

// What a generation leaves on record when it ends: the outcome events for product analytics, the
// history entry of a completed job, the template selection's notice, and a failure's own
// diagnostic lines in the application's log. It keeps no state; the completion records read the
// app state's current job, which is the completed job when they run.

#include "analytics/AnalyticsRecorder.h"
#include "protocol/EngineCompletionPayload.h"
#include "protocol/EngineLogEntry.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include <QDateTime>
#include <QString>

#include <functional>

class CorvaluneAppState;
class TemplateBookmarkManager;

class GenerationOutcome {
public:
    // The events go to `analytics`. `templates` (not owned, may be null) hears how a template
    // generation went. `homeDirectory`: where the output location is judged from; the user's home
    // folder when empty.
    GenerationOutcome(CorvaluneAppState& appState, AnalyticsRecorder analytics, TemplateBookmarkManager* templates,
        std::function<QDateTime()> now, QString homeDirectory);

    // Where the generation's events go, its start and a declined partial build included.
    [[nodiscard]] const AnalyticsRecorder& analytics() const { return m_analytics; }

    // A completed job: its analytics, its history entry and the template's notice, in that order.
    void recordCompletion(const EngineCompletionPayload& completion);
    // A failed job: "generation_cancelled" for a cancellation, the failure's own event otherwise,
    // and the template's warning for a template failure.
    void recordFailure(const EngineStructuredErrorPayload& failure);

    void recordCompletionAnalytics(const EngineCompletionPayload& completion);
    void recordHistoryEntry(const QDateTime& generatedAt);
    void reportFailureAnalytics(const EngineStructuredErrorPayload& failure);
    // A request that ended without the engine's own failure (expired sign-in, unexpected answer).
    void reportRequestFailureAnalytics();
    // A failure whose code starts with "template_" becomes the template selection's warning.
    void recordTemplateFailure(const EngineStructuredErrorPayload& failure);
    // The engine's own diagnostic entries of a failure, each a log line.
    void logDiagnosticDetails(const EngineStructuredErrorPayload& failure, EngineLogSource source);

private:
    [[nodiscard]] QString homeDirectory() const;

    CorvaluneAppState& m_appState;
    AnalyticsRecorder m_analytics;
    TemplateBookmarkManager* m_templates = nullptr;
    std::function<QDateTime()> m_now;
    QString m_homeDirectory;
};
