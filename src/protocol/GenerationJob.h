#pragma once

// The application's own record of one generation: what was submitted, how far the engine has got,
// what it logged and how the build ended. Job events are folded in by the apply operations, which
// refuse a repeated or out-of-order event (by sequence number) and anything after the job finished.
//
// The job keeps the submitted request, which holds the user's access token and sandbox tokens: log,
// print or store a job only through redactedDescription() (or the QDebug operator).

#include "protocol/EngineBuildResult.h"
#include "protocol/EngineCompletionPayload.h"
#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineLogEntry.h"
#include "protocol/EngineProgressPayload.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

class QDebug;

struct GenerationJob {
    enum class Status { queued, running, completed, failed, cancelled };

    struct Progress {
        QString label;
        std::optional<qint64> currentStep;
        std::optional<qint64> totalSteps;
        QString lastEventType;
        std::optional<QDateTime> updatedAt;
        // The highest fraction reached; never goes down while the job runs.
        double highWaterMarkFraction = 0.05;
        // The stage of the build the engine's label speaks of, shown as a short text of the app's
        // own in place of that label (the screen words it in the user's language).
        enum class Stage { working, startingUp, planningCenter, songs, stems, guide, building, writing, finalizing };
        // The furthest stage the job's labels have reached, none before its first label. A later
        // label that reads like an earlier stage (a template cloned for the next song, a line no
        // keyword knows) leaves it where it is, so the screen never steps back.
        std::optional<Stage> reachedStage;
        // The stage the engine named in the event ("inspecting", "listening", "collecting",
        // "writing"...); none from an engine that names none.
        std::optional<QString> engineStage;

        bool operator==(const Progress&) const = default;

        // "Waiting for engine updates…", no steps, "idle", no time, 0.05.
        static const Progress& initial();

        // A rough share of the build that is done, from the engine's label and event type by keyword
        // lists: 0.95, 0.85, 0.7, 0.5, 0.35, 0.2, 0.1 or 0.05.
        static double estimatedFraction(QStringView label, QStringView eventType);
        // From the engine's stage when it named one it knows, else from `label` and `lastEventType`;
        // `working` when nothing matches.
        [[nodiscard]] Stage stage() const;
        // What the screen shows: the reached stage, else the label's.
        [[nodiscard]] Stage shownStage() const { return reachedStage.value_or(stage()); }
        // The later of two stages in the build's order: getting started, then a stage no keyword
        // names ("working"), then Planning Center through finalizing.
        [[nodiscard]] static Stage laterStage(std::optional<Stage> reached, Stage next);

        static Progress fromJson(const cvl::json::Value& value);
        [[nodiscard]] QJsonObject toJson() const;
    };

    QUuid id;
    QString jobID;
    QDateTime startTime;
    EngineGenerationRequest requestPayload;
    QString planTitle;
    Status status = Status::queued;
    Progress progress = Progress::initial();
    QList<EngineLogEntry> logs;
    std::optional<QString> outputPath;
    std::optional<EngineBuildResult> buildResult;
    std::optional<EngineStructuredErrorPayload> structuredError;
    std::optional<qint64> lastSequence;

    bool operator==(const GenerationJob&) const = default;

    // A job as it is submitted: new identity, a provisional engine job identifier (a second UUID in
    // lower case) until the engine accepts it, started now, queued.
    static GenerationJob submitted(EngineGenerationRequest request, QString planTitle);

    // Completed, failed or cancelled.
    [[nodiscard]] bool isFinished() const;

    // Each answers whether the event was applied; when not, the job is untouched. `now` stamps a
    // payload that carries no timestamp.
    bool applyProgress(const EngineProgressPayload& payload, const QDateTime& now = QDateTime::currentDateTimeUtc());
    bool applyCompletion(
        const EngineCompletionPayload& payload, const QDateTime& now = QDateTime::currentDateTimeUtc());
    bool applyFailure(
        const EngineStructuredErrorPayload& error, const QDateTime& now = QDateTime::currentDateTimeUtc());

    // Appends and keeps the newest `limit` entries (a negative limit counts as 0).
    void appendLog(EngineLogEntry entry, qsizetype limit);
    // Whether a log line the engine numbered `sequence` is new to the job. The engine numbers its
    // lines with its other events, and the same line can come back: read from the engine's status
    // as its last event, or sent again by an event stream opened anew. A finished job takes any.
    bool admitLogLine(qint64 sequence);

    // The build result's project name, else a name read from the output path; none when neither
    // gives one.
    [[nodiscard]] std::optional<QString> displayProjectName() const;

    // For logs and diagnostics: the job's state and its request with every secret hidden.
    [[nodiscard]] QString redactedDescription() const;

private:
    // The shared guard of the apply operations: refuses after the end and replays.
    bool admit(const std::optional<qint64>& sequence);
};

// "queued", "running", "completed", "failed", "cancelled".
[[nodiscard]] QString rawValue(GenerationJob::Status status);
[[nodiscard]] std::optional<GenerationJob::Status> generationJobStatusFromRawValue(QStringView text);

QDebug operator<<(QDebug debug, const GenerationJob& job);

template <> struct cvl::json::Decode<GenerationJob::Status> {
    static GenerationJob::Status decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<GenerationJob::Status> {
    static QJsonValue encode(GenerationJob::Status v) { return rawValue(v); }
};
