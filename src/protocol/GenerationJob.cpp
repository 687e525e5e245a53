/*
 * Keeps the state of one generation job as engine events arrive. A job starts in submitted, and
 * applyProgress, applyCompletion and applyFailure each pass their event's sequence number through
 * admit before they change anything. Log lines can use the same gate through admitLogLine, so
 * events and lines share one counter, lastSequence. Once a job is completed, failed or cancelled,
 * admit refuses everything, which makes the first final state the lasting one. The rest converts
 * status and progress to and from text and describes the job for display and logs.
 */
#include "protocol/GenerationJob.h"

#include "protocol/EngineJSONCoding.h"
#include "support/json/RawValueTable.h"

#include "support/text/NumberFormat.h"
#include "support/text/Trim.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr cvl::json::RawValueTable<GenerationJob::Status, 5> statusTexts { {
    { GenerationJob::Status::queued, u"queued" },
    { GenerationJob::Status::running, u"running" },
    { GenerationJob::Status::completed, u"completed" },
    { GenerationJob::Status::failed, u"failed" },
    { GenerationJob::Status::cancelled, u"cancelled" },
} };

// These texts are what toJson writes for reachedStage. Changing one makes progress stored under
// the old text load without a stage.
constexpr cvl::json::RawValueTable<GenerationJob::Progress::Stage, 9> stageTexts { {
    { GenerationJob::Progress::Stage::working, u"working" },
    { GenerationJob::Progress::Stage::startingUp, u"startingUp" },
    { GenerationJob::Progress::Stage::planningCenter, u"planningCenter" },
    { GenerationJob::Progress::Stage::songs, u"songs" },
    { GenerationJob::Progress::Stage::stems, u"stems" },
    { GenerationJob::Progress::Stage::guide, u"guide" },
    { GenerationJob::Progress::Stage::building, u"building" },
    { GenerationJob::Progress::Stage::writing, u"writing" },
    { GenerationJob::Progress::Stage::finalizing, u"finalizing" },
} };

} // namespace

QString rawValue(GenerationJob::Status status)
{
    return cvl::json::rawValueIn(statusTexts, status);
}

std::optional<GenerationJob::Status> generationJobStatusFromRawValue(QStringView text)
{
    return cvl::json::caseIn(statusTexts, text);
}

GenerationJob::Status cvl::json::Decode<GenerationJob::Status>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(statusTexts, v, u"GenerationJob.Status");
}

// ---- progress ------------------------------------------------------------------------------

const GenerationJob::Progress& GenerationJob::Progress::initial()
{
    // One shared object, built on first use, so callers copy it before changing anything. Its
    // fraction of 0.05 is the same value fromJson uses when highWaterMarkFraction is absent.
    static const Progress value { u"Waiting for engine updates\u2026"_s, std::nullopt, std::nullopt, u"idle"_s,
        std::nullopt, 0.05 };
    return value;
}

GenerationJob::Progress GenerationJob::Progress::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    Progress progress;
    progress.label = object.get<QString>(u"label"_s);
    progress.currentStep = object.getOptional<qint64>(u"currentStep"_s);
    progress.totalSteps = object.getOptional<qint64>(u"totalSteps"_s);
    progress.lastEventType = object.get<QString>(u"lastEventType"_s);
    progress.updatedAt = decodeOptionalEngineTimestamp(object, u"updatedAt"_s);
    progress.highWaterMarkFraction = object.getOr<double>(u"highWaterMarkFraction"_s, 0.05);
    // A stage this version does not know is read as none: the next label sets it again.
    if (const std::optional<QString> stage = object.getOptional<QString>(u"reachedStage"_s)) {
        progress.reachedStage = cvl::json::caseIn(stageTexts, *stage);
    }
    progress.engineStage = object.getOptional<QString>(u"engineStage"_s);
    return progress;
}

QJsonObject GenerationJob::Progress::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"label"_s, label)
        .setOptional(u"currentStep"_s, currentStep)
        .setOptional(u"totalSteps"_s, totalSteps)
        .set(u"lastEventType"_s, lastEventType)
        .setOptional(u"updatedAt"_s, updatedAt)
        .set(u"highWaterMarkFraction"_s, highWaterMarkFraction)
        .setOptional(u"reachedStage"_s,
            reachedStage ? std::optional<QString>(cvl::json::rawValueIn(stageTexts, *reachedStage)) : std::nullopt)
        .setOptional(u"engineStage"_s, engineStage);
}

// ---- job -----------------------------------------------------------------------------------

GenerationJob GenerationJob::submitted(EngineGenerationRequest request, QString planTitle)
{
    GenerationJob job;
    // The job gets two unrelated UUIDs: id stays a QUuid, while jobID is text in lower case
    // without braces.
    job.id = QUuid::createUuid();
    job.jobID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    job.startTime = QDateTime::currentDateTimeUtc();
    job.requestPayload = std::move(request);
    job.planTitle = std::move(planTitle);
    return job;
}

bool GenerationJob::isFinished() const
{
    return status == Status::completed || status == Status::failed || status == Status::cancelled;
}

// Answers whether an event may be applied and, if so, records its number, so call it once per
// event: a second call with the same number is refused. With lastSequence at 7, events 6 and 7 are
// refused and 9 is accepted; a late 8 is then refused too. An event without a number passes while
// the job is unfinished and leaves the counter alone.
bool GenerationJob::admit(const std::optional<qint64>& sequence)
{
    if (isFinished()) {
        return false;
    }
    if (sequence) {
        if (lastSequence && *lastSequence >= *sequence) {
            return false;
        }
        lastSequence = sequence;
    }
    return true;
}

bool GenerationJob::applyProgress(const EngineProgressPayload& payload, const QDateTime& now)
{
    if (!admit(payload.sequence)) {
        return false;
    }
    status = Status::running;
    const double estimate = Progress::estimatedFraction(payload.label, payload.eventType);
    // Saved first because the assignment below replaces the whole Progress, and the new one starts
    // without the stage reached so far.
    const std::optional<Progress::Stage> reached = progress.reachedStage;
    // The fraction never moves back: with a mark of 0.40, an estimate of 0.30 leaves 0.40 and one
    // of 0.55 raises it to 0.55.
    progress = Progress { payload.label, payload.currentStep, payload.totalSteps, payload.eventType,
        payload.timestamp.value_or(now),
        progress.highWaterMarkFraction <= estimate ? estimate : progress.highWaterMarkFraction };
    // Set before stage() is asked, so that it sees the new progress in full. laterStage then
    // weighs its answer against the stage saved above.
    progress.engineStage = payload.data.stage;
    progress.reachedStage = Progress::laterStage(reached, progress.stage());
    return true;
}

bool GenerationJob::applyCompletion(const EngineCompletionPayload& payload, const QDateTime& now)
{
    // Must come before the status changes, since admit refuses a job that is already finished. A
    // refused event leaves the job untouched.
    if (!admit(payload.sequence)) {
        return false;
    }
    status = Status::completed;
    outputPath = payload.outputPath;
    buildResult = payload.result;
    structuredError.reset();
    // The step count is brought to its end: step 3 of 8 becomes 8 of 8, while step 3 with no known
    // total stays 3.
    progress = Progress { payload.message, progress.totalSteps ? progress.totalSteps : progress.currentStep,
        progress.totalSteps, u"job.completed"_s, payload.timestamp.value_or(now), 1.0 };
    return true;
}

bool GenerationJob::applyFailure(const EngineStructuredErrorPayload& error, const QDateTime& now)
{
    if (!admit(error.sequence)) {
        return false;
    }
    status = Status::failed;
    structuredError = error;
    // The progress is edited in place rather than replaced, so the steps, fraction and stage still
    // show how far the job got. The error code takes the place of the event type.
    progress.label = error.message;
    progress.lastEventType = error.code;
    progress.updatedAt = error.timestamp.value_or(now);
    return true;
}

bool GenerationJob::admitLogLine(qint64 sequence)
{
    // A finished job still takes log lines, in whatever order, without moving the counter. Before
    // that, a line uses up its number like an event does.
    return isFinished() || admit(sequence);
}

void GenerationJob::appendLog(EngineLogEntry entry, qsizetype limit)
{
    logs.append(std::move(entry));
    // A negative limit is treated as 0, which leaves the log empty. Otherwise the oldest entries
    // go first: with a limit of 3, a fourth entry pushes out the first.
    const qsizetype keep = std::max<qsizetype>(limit, 0);
    if (logs.size() > keep) {
        logs.remove(0, logs.size() - keep);
    }
}

// Prefers the project name from the build result and falls back to the last part of the output
// path. "/out/Sunday Project/" and "/out/Sunday.als" both give "Sunday".
std::optional<QString> GenerationJob::displayProjectName() const
{
    if (buildResult && buildResult->projectName) {
        QString name = cvl::text::trimmed(*buildResult->projectName);
        if (!name.isEmpty()) {
            return name;
        }
    }
    if (!outputPath || outputPath->isEmpty()) {
        return std::nullopt;
    }
    QString path = *outputPath;
    // Trailing slashes would leave an empty last component. The size check keeps a path of "/"
    // from being cut to nothing.
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    const QString component = path.mid(path.lastIndexOf(u'/') + 1);
    // A leading dot names a hidden file, not an extension.
    const qsizetype dot = component.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString extension = hasExtension ? component.mid(dot + 1).toLower() : QString();
    QString base = hasExtension ? component.left(dot) : component;
    // A set file's name is returned as it is, so "Sunday Project.als" keeps the word "Project".
    if (extension == u"als"_s) {
        return base;
    }
    // Project folders are named "<name> Project"; the name alone reads better.
    return base.remove(u" Project"_s);
}

// The request is printed through its own redacted description, the error by its code alone and the
// logs as a count, so message and log texts stay out. The multi-argument arg fills all places in
// one pass, so a "%1" inside a plan title is not replaced.
QString GenerationJob::redactedDescription() const
{
    QString text = u"GenerationJob {id: %1, jobID: %2, status: %3, planTitle: %4, progress: %5 (%6), logs: %7"_s.arg(
        id.toString(QUuid::WithoutBraces), jobID, rawValue(status), planTitle, progress.label,
        cvl::text::formatNumber(progress.highWaterMarkFraction, 3), QString::number(logs.size()));
    if (outputPath) {
        text += u", outputPath: "_s + *outputPath;
    }
    if (lastSequence) {
        text += u", lastSequence: "_s + QString::number(*lastSequence);
    }
    if (structuredError) {
        text += u", error: "_s + structuredError->code;
    }
    text += u", request: "_s + requestPayload.redactedDescription() + u'}';
    return text;
}

QDebug operator<<(QDebug debug, const GenerationJob& job)
{
    // Restores the stream's settings on return, so noquote does not affect what the caller prints
    // next.
    QDebugStateSaver saver(debug);
    debug.noquote() << job.redactedDescription();
    return debug;
}
