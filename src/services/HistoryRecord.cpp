/*
 * Turns a finished generation job into a history record and carries that record to and from JSON.
 * For the Live set path and the name, the job's own value is preferred and the build result fills
 * in when it is blank; the project folder comes from the result alone. A job with neither path
 * gives no record, so a row of the history has a place on disk to point to.
 */
#include "services/HistoryRecord.h"

#include "protocol/GenerationJob.h"
#include "support/json/JsonEncoder.h"
#include "support/json/Rfc3339.h"
#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The text itself (untrimmed) when it is present and not blank.
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    if (text && !cvl::text::isBlank(*text)) {
        return text;
    }
    return std::nullopt;
}

} // namespace

std::optional<HistoryRecord> HistoryRecord::fromCompletedJob(const GenerationJob& job, const QDateTime& completedAt)
{
    if (job.status != GenerationJob::Status::completed) {
        return std::nullopt;
    }
    const std::optional<EngineBuildResult>& result = job.buildResult;
    HistoryRecord record;
    record.projectFolderPath = result ? nonBlank(result->projectFolder) : std::nullopt;
    record.outputALSPath = nonBlank(job.outputPath);
    if (!record.outputALSPath && result) {
        record.outputALSPath = nonBlank(result->outputALS);
    }
    // Tested after both sources of the Live set path have been tried, so a result that carries
    // only a project folder or only a Live set still makes a record.
    if (!record.projectFolderPath && !record.outputALSPath) {
        return std::nullopt;
    }
    if (const auto name = nonBlank(job.displayProjectName())) {
        record.projectName = *name;
    } else if (const auto resultName = result ? nonBlank(result->projectName) : std::nullopt) {
        record.projectName = *resultName;
    } else {
        // The last resort is taken as it is, even when blank, so the name is not filtered here as
        // the other texts are.
        record.projectName = job.planTitle;
    }
    record.id = job.id;
    record.songCount = result ? result->songsTotal() : std::nullopt;
    record.generatedAt = completedAt;
    record.abletonVersion = result ? nonBlank(result->targetAbletonVersion) : std::nullopt;
    record.schemaVersion = 1;
    return record;
}

HistoryRecord HistoryRecord::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    HistoryRecord record;
    record.id = object.get<QUuid>(u"id"_s);
    record.projectName = object.get<QString>(u"projectName"_s);
    record.projectFolderPath = object.getOptional<QString>(u"projectFolderPath"_s);
    record.outputALSPath = object.getOptional<QString>(u"outputALSPath"_s);
    record.songCount = object.getOptional<qint64>(u"songCount"_s);
    const cvl::json::Value date = object.at(u"generatedAt"_s);
    // 2025-03-01T18:20:05Z is accepted; 2025-03-01T18:20:05.5Z is not. The dereference further
    // down relies on fail() leaving the function.
    const auto generatedAt = cvl::json::parseRfc3339(date.toString(), cvl::json::FractionRule::forbidden);
    if (!generatedAt) {
        date.fail(u"Expected date string to be ISO8601-formatted."_s);
    }
    record.generatedAt = *generatedAt;
    record.abletonVersion = object.getOptional<QString>(u"abletonVersion"_s);
    record.schemaVersion = object.get<qint64>(u"schemaVersion"_s);
    return record;
}

QJsonObject HistoryRecord::toJson() const
{
    // The keys must stay those that fromJson reads, or a saved history would not load again.
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"projectName"_s, projectName)
        .setOptional(u"projectFolderPath"_s, projectFolderPath)
        .setOptional(u"outputALSPath"_s, outputALSPath)
        .setOptional(u"songCount"_s, songCount)
        .set(u"generatedAt"_s, generatedAt)
        .setOptional(u"abletonVersion"_s, abletonVersion)
        .set(u"schemaVersion"_s, schemaVersion)
        .object();
}
