/*
 * Converts the engine's build report to and from JSON and answers questions about it from the
 * free-form cues summary. fromJson stores that summary whole; the views look into it again on each
 * call and cache nothing. Most views go through objectReading, which turns a missing or mistyped
 * object into an empty one, and entry, which looks up one key, so a chain of lookups ends in none
 * or an empty container. Verdicts such as producedNoTracks and hasWarnings combine these readings
 * and fall back from one source to another.
 */
#include "protocol/EngineBuildResult.h"

#include "support/json/JsonEncoder.h"
#include "support/text/NumberConversion.h"
#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using LooseObject = EngineLooseJSONValue::Object;

// Answers a copy, and an empty object for null or for a value that is not an object, so callers
// can look up a key without checking first.
LooseObject objectReading(const EngineLooseJSONValue* value)
{
    if (value) {
        if (const LooseObject* object = value->objectValue()) {
            return *object;
        }
    }
    return {};
}

// The pointer leads into the object passed in and is valid only while that object lives. Callers
// that use it beyond one expression hold the object in a local.
const EngineLooseJSONValue* entry(const LooseObject& object, const QString& key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// An absent key and a value with no integer reading both give none, so callers cannot tell the two
// apart.
std::optional<qint64> integerReading(const LooseObject& object, const QString& key)
{
    const EngineLooseJSONValue* value = entry(object, key);
    return value ? value->intValue() : std::nullopt;
}

// The objects of the warnings' "issues" list; whatever else it holds is passed over.
std::vector<const LooseObject*> issueObjects(const LooseObject& warnings)
{
    // These pointers lead into the caller's object, which must outlive the list. Passing a
    // temporary in the head of a range-for could leave them dangling while the loop runs.
    std::vector<const LooseObject*> objects;
    const EngineLooseJSONValue* issues = entry(warnings, u"issues"_s);
    if (const EngineLooseJSONValue::Array* elements = issues ? issues->arrayValue() : nullptr) {
        for (const EngineLooseJSONValue& element : *elements) {
            if (const LooseObject* issue = element.objectValue()) {
                objects.push_back(issue);
            }
        }
    }
    return objects;
}

// An absent version becomes empty text, which equals no version name. Case and outer spaces do not
// matter: " Live_10 " reads as "live_10".
QString normalizedVersion(const std::optional<QString>& version)
{
    return cvl::text::trimmed(version.value_or(QString())).toLower();
}

} // namespace

// ---- derived views -------------------------------------------------------------------------

std::optional<qint64> EngineBuildResult::cuesSummaryInt(const QString& key) const
{
    return integerReading(objectReading(cuesSummary ? &*cuesSummary : nullptr), key);
}

std::optional<qint64> EngineBuildResult::tracksWired() const
{
    return cuesSummaryInt(u"tracks_wired"_s);
}

std::optional<qint64> EngineBuildResult::dynamicTracksCreated() const
{
    return cuesSummaryInt(u"dynamic_tracks_created"_s);
}

std::optional<qint64> EngineBuildResult::droppedStems() const
{
    return cuesSummaryInt(u"dropped_stems"_s);
}

EngineLooseJSONValue::Object EngineBuildResult::stemsSummary() const
{
    // The inner object is a temporary that lives to the end of this full expression. The pointer
    // from entry is used, and its object copied, before then; splitting the line and keeping only
    // the pointer would leave it dangling.
    return objectReading(entry(objectReading(cuesSummary ? &*cuesSummary : nullptr), u"stems_summary"_s));
}

EngineLooseJSONValue::Object EngineBuildResult::generationWarnings() const
{
    return objectReading(entry(objectReading(cuesSummary ? &*cuesSummary : nullptr), u"generation_warnings"_s));
}

std::optional<qint64> EngineBuildResult::songsTotal() const
{
    // The report's own count comes first, then the summary's total, then the one nested in the
    // stems summary. A count of 0 is present and ends the search, since the test is for presence
    // and not for a positive number.
    if (songCount) {
        return songCount;
    }
    if (auto total = cuesSummaryInt(u"songs_total"_s)) {
        return total;
    }
    return integerReading(stemsSummary(), u"songs_total"_s);
}

bool EngineBuildResult::noSongsMatched() const
{
    const LooseObject summary = stemsSummary();
    const auto matched = integerReading(summary, u"songs_matched"_s);
    const auto total = integerReading(summary, u"songs_total"_s);
    // Both counts are needed for a verdict; with either one missing the answer is false, meaning
    // not known rather than matched.
    if (!matched || !total) {
        return false;
    }
    // 0 matched of 5 is true; 0 of 0 is false, because there was nothing to match.
    return *matched == 0 && *total > 0;
}

bool EngineBuildResult::producedNoTracks() const
{
    const auto wired = tracksWired();
    const auto created = dynamicTracksCreated();
    // With neither counter reported, the song match decides. If only one is there, the other
    // counts as 0: wired 0 with created absent gives 0, so no tracks, while wired 3 with created
    // absent gives 3.
    if (!wired && !created) {
        return noSongsMatched();
    }
    // Held at the 64-bit bounds: two huge counts must not wrap round into "no tracks".
    return cvl::text::saturatingAdd(wired.value_or(0), created.value_or(0)) <= 0;
}

bool EngineBuildResult::hasWarnings() const
{
    // A positive count settles it. A count of 0 or a missing one does not rule warnings out,
    // because the stems summary's flag is asked next.
    const auto count = integerReading(generationWarnings(), u"warning_count"_s);
    if (count && *count > 0) {
        return true;
    }
    // Held in a local because warningOnly points into it.
    const LooseObject summary = stemsSummary();
    if (const EngineLooseJSONValue* warningOnly = entry(summary, u"warning_only"_s)) {
        if (auto flag = warningOnly->boolValue()) {
            return *flag;
        }
    }
    return false;
}

QStringList EngineBuildResult::warningReasons() const
{
    QStringList reasons;
    const LooseObject warnings = generationWarnings();
    // One entry per issue with a text reason, in the list's order. Repeats are kept, so two issues
    // with the same reason give it twice.
    for (const LooseObject* issue : issueObjects(warnings)) {
        if (const EngineLooseJSONValue* reason = entry(*issue, u"reason"_s)) {
            if (auto text = reason->stringValue()) {
                reasons.append(*text);
            }
        }
    }
    return reasons;
}

QStringList EngineBuildResult::skippedSongTitles() const
{
    QStringList titles;
    const LooseObject warnings = generationWarnings();
    const EngineLooseJSONValue* skipped = entry(warnings, u"skipped_song_titles"_s);
    const EngineLooseJSONValue::Array* elements = skipped ? skipped->arrayValue() : nullptr;
    if (!elements) {
        return titles;
    }
    for (const EngineLooseJSONValue& element : *elements) {
        // Elements that are not text are skipped, so the list can be shorter than the engine's.
        if (auto text = element.stringValue()) {
            titles.append(*text);
        }
    }
    return titles;
}

std::vector<EngineBuildResult::DoubtfulCues> EngineBuildResult::doubtfulCues() const
{
    std::vector<DoubtfulCues> told;
    const LooseObject warnings = generationWarnings();
    for (const LooseObject* issue : issueObjects(warnings)) {
        const EngineLooseJSONValue* reason = entry(*issue, u"reason"_s);
        // An optional without a value never equals the text, so an issue whose reason is missing
        // or not text is passed over here too.
        if (!reason || reason->stringValue() != u"doubtful_cues"_s) {
            continue;
        }
        DoubtfulCues cues;
        const EngineLooseJSONValue* song = entry(*issue, u"song"_s);
        // Trimmed so that a name made only of spaces ends up empty and is dropped by the check
        // below.
        cues.song = cvl::text::trimmed(song ? song->stringValue().value_or(QString()) : QString());
        const EngineLooseJSONValue* message = entry(*issue, u"message"_s);
        cues.message = message ? message->stringValue().value_or(QString()) : QString();
        const EngineLooseJSONValue* bars = entry(*issue, u"bars"_s);
        if (const EngineLooseJSONValue::Array* list = bars ? bars->arrayValue() : nullptr) {
            for (const EngineLooseJSONValue& bar : *list) {
                // Bars count from 1, so zero and negative numbers are left out along with
                // non-integers: 0, 5, -1 leaves just 5.
                if (const std::optional<qint64> number = bar.intValue(); number && *number > 0) {
                    cues.bars.push_back(*number);
                }
            }
        }
        if (!cues.song.isEmpty() && !cues.bars.empty()) {
            told.push_back(std::move(cues));
        }
    }
    return told;
}

bool EngineBuildResult::isLive10Build() const
{
    // Target and template must both say Live 10. A Live 10 template aimed at Live 11 belongs to
    // isLive10TemplateOnLive11, so the two checks are never true together.
    return normalizedVersion(targetAbletonVersion) == u"live_10"_s
        && normalizedVersion(templateAbletonVersion) == u"live_10"_s;
}

bool EngineBuildResult::isLive10TemplateOnLive11() const
{
    return normalizedVersion(targetAbletonVersion) == u"live_11"_s
        && normalizedVersion(templateAbletonVersion) == u"live_10"_s;
}

// ---- coding --------------------------------------------------------------------------------

EngineBuildResult::ManifestFields EngineBuildResult::ManifestFields::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    ManifestFields fields;
    fields.failureCode = object.getOptional<QString>(u"failure_code"_s);
    fields.failureReason = object.getOptional<QString>(u"failure_reason"_s);
    fields.ctTemplateID = object.getOptional<QString>(u"ct_template_id"_s);
    // A missing question list reads as an empty one. The vector has no absent state, so after
    // decoding the two cases look the same, unlike the optional members around it.
    fields.ctSongStructureSetupQuestions
        = object.getOr<std::vector<CTSongStructureQuestion>>(u"ct_song_structure_setup_questions"_s, {});
    // Optional member: a JSON null means absent here, never the null value.
    fields.ctSongStructureQuestionSetFingerprint
        = object.getOptional<CTJSONValue>(u"ct_song_structure_question_set_fingerprint"_s);
    return fields;
}

QJsonObject EngineBuildResult::ManifestFields::toJson() const
{
    // The list goes through set because it always has a value; the four optional members go
    // through setOptional.
    return cvl::json::ObjectWriter()
        .setOptional(u"failure_code"_s, failureCode)
        .setOptional(u"failure_reason"_s, failureReason)
        .setOptional(u"ct_template_id"_s, ctTemplateID)
        .set(u"ct_song_structure_setup_questions"_s, ctSongStructureSetupQuestions)
        .setOptional(u"ct_song_structure_question_set_fingerprint"_s, ctSongStructureQuestionSetFingerprint);
}

EngineBuildResult EngineBuildResult::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // Every member is read as optional, so a failed build's report may lack its output paths. The
    // keys must stay in step with toJson: a member read here but not written there would be lost
    // on a round trip.
    EngineBuildResult result;
    result.outputALS = object.getOptional<QString>(u"output_als"_s);
    result.projectFolder = object.getOptional<QString>(u"project_folder"_s);
    result.projectName = object.getOptional<QString>(u"project_name"_s);
    result.songCount = object.getOptional<qint64>(u"song_count"_s);
    result.success = object.getOptional<bool>(u"success"_s);
    result.error = object.getOptional<QString>(u"error"_s);
    result.cuesSummary = object.getOptional<EngineLooseJSONValue>(u"cues_summary"_s);
    result.targetAbletonVersion = object.getOptional<QString>(u"target_ableton_version"_s);
    result.templateAbletonVersion = object.getOptional<QString>(u"template_ableton_version"_s);
    result.templateSourceName = object.getOptional<QString>(u"template_source_name"_s);
    result.collectedSamples = object.getOptional<EngineLooseJSONValue>(u"collected_samples"_s);
    result.awaitingMatchConfirmation = object.getOptional<bool>(u"awaiting_match_confirmation"_s);
    result.matchResult = object.getOptional<StemMatchResult>(u"match_result"_s);
    result.manifestFields = object.getOptional<ManifestFields>(u"manifest_fields"_s);
    return result;
}

QJsonObject EngineBuildResult::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"output_als"_s, outputALS)
        .setOptional(u"project_folder"_s, projectFolder)
        .setOptional(u"project_name"_s, projectName)
        .setOptional(u"song_count"_s, songCount)
        .setOptional(u"success"_s, success)
        .setOptional(u"error"_s, error)
        .setOptional(u"cues_summary"_s, cuesSummary)
        .setOptional(u"target_ableton_version"_s, targetAbletonVersion)
        .setOptional(u"template_ableton_version"_s, templateAbletonVersion)
        .setOptional(u"template_source_name"_s, templateSourceName)
        .setOptional(u"collected_samples"_s, collectedSamples)
        .setOptional(u"awaiting_match_confirmation"_s, awaitingMatchConfirmation)
        .setOptional(u"match_result"_s, matchResult)
        .setOptional(u"manifest_fields"_s, manifestFields);
}
