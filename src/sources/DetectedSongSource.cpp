/*
 * Converts the result of a song source detection to and from JSON, and derives two things from it:
 * the readiness of one source type and a one-line summary. Candidate kinds go through a single
 * text table in both directions. The larger object nests the role summaries and the option
 * readiness, whose own fromJson and toJson are defined here too. Each fromJson and toJson pair has
 * to use the same keys, or a written object no longer reads back.
 */
#include "sources/DetectedSongSource.h"

#include "support/json/RawValueTable.h"
#include "sources/SourcePath.h"

#include "support/text/NumberFormat.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Candidate = DetectedSongSourceCandidate;

// The one place that pairs a candidate with its text; listing, writing and reading all use it.
// These texts end up in the JSON, so changing one makes data written earlier stop matching. A new
// candidate needs a row here and a larger 5, both here and in the array type of
// allDetectedSongSourceCandidates.
constexpr cvl::json::RawValueTable<Candidate, 5> candidateTexts { {
    { Candidate::stemFolder, u"stem_folder" },
    { Candidate::abletonSongSession, u"ableton_song_session" },
    { Candidate::abletonProjectFolder, u"ableton_project_folder" },
    { Candidate::incompleteAbletonProject, u"incomplete_ableton_project" },
    { Candidate::unknownSource, u"unknown_source" },
} };

} // namespace

const std::array<DetectedSongSourceCandidate, 5>& allDetectedSongSourceCandidates()
{
    // Built from the table on the first call and kept for the whole run, so the returned reference
    // stays valid.
    static const std::array<Candidate, 5> cases = cvl::json::casesIn(candidateTexts);
    return cases;
}

QString rawValue(DetectedSongSourceCandidate candidate)
{
    return cvl::json::rawValueIn(candidateTexts, candidate);
}

std::optional<DetectedSongSourceCandidate> detectedSongSourceCandidateFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(candidateTexts, raw);
}

// Reads through the same table that rawValue writes from, so both directions share one spelling.
// The type name is handed over along with the value.
DetectedSongSourceCandidate cvl::json::Decode<DetectedSongSourceCandidate>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(candidateTexts, v, u"DetectedSongSourceCandidate");
}

// ---- option readiness -------------------------------------------------------------------------

SetBuilderReadinessStatus DetectedSongSourceOptionReadiness::forSourceType(SetBuilderSongSourceType type) const
{
    // Each source type has its own stored status. For `both` that is useBoth as it was given, not
    // a combination of the stems and session statuses. There is no default case, so compilers can
    // warn when a new enumerator is not handled.
    switch (type) {
    case SetBuilderSongSourceType::stems:
        return generateUsingStems;
    case SetBuilderSongSourceType::songSession:
        return useSongSession;
    case SetBuilderSongSourceType::both:
        return useBoth;
    case SetBuilderSongSourceType::structureOnly:
        return structureOnly;
    }
    // Reached only by a value outside the four enumerators, for example one cast from an integer;
    // it gets the structure-only status. Without this line such a value would run off the end of
    // the function.
    return structureOnly;
}

DetectedSongSourceOptionReadiness DetectedSongSourceOptionReadiness::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    DetectedSongSourceOptionReadiness readiness;
    readiness.generateUsingStems = object.get<SetBuilderReadinessStatus>(u"generate_using_stems"_s);
    readiness.useSongSession = object.get<SetBuilderReadinessStatus>(u"use_song_session"_s);
    readiness.useBoth = object.get<SetBuilderReadinessStatus>(u"use_both"_s);
    readiness.structureOnly = object.get<SetBuilderReadinessStatus>(u"structure_only"_s);
    return readiness;
}

QJsonObject DetectedSongSourceOptionReadiness::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"generate_using_stems"_s, generateUsingStems)
        .set(u"use_song_session"_s, useSongSession)
        .set(u"use_both"_s, useBoth)
        .set(u"structure_only"_s, structureOnly);
}

// ---- role summary -----------------------------------------------------------------------------

DetectedSongSourceRoleSummary DetectedSongSourceRoleSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    DetectedSongSourceRoleSummary summary;
    // Read as a member of its own, not derived from file_names; nothing here compares the two.
    summary.count = object.get<qint64>(u"count"_s);
    summary.fileNames = cvl::json::textList(object, u"file_names"_s);
    summary.needsReview = object.get<bool>(u"needs_review"_s);
    summary.warnings = cvl::json::textList(object, u"warnings"_s);
    return summary;
}

QJsonObject DetectedSongSourceRoleSummary::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"count"_s, count)
        .set(u"file_names"_s, fileNames)
        .set(u"needs_review"_s, needsReview)
        .set(u"warnings"_s, warnings);
}

// ---- detection --------------------------------------------------------------------------------

QString DetectedSongSource::summaryText() const
{
    QStringList parts;
    parts.append(audioFilesFoundCount == 1 ? u"1 audio file found"_s
                                           : cvl::text::formatInteger(audioFilesFoundCount) + u" audio files found"_s);
    // Unlike the audio count, zero sessions add no part at all. Only exactly one session drops the
    // plural "s".
    if (!alsFilesFound.isEmpty()) {
        const qsizetype sessions = alsFilesFound.size();
        parts.append(
            cvl::text::formatInteger(sessions) + u" song session"_s + (sessions == 1 ? u""_s : u"s"_s) + u" found"_s);
    }
    // Tests whether a path is set, not whether it has text. Only the last component is shown,
    // which keeps the line short.
    if (likelyStemFolderPath) {
        parts.append(u"stems in "_s + cvl::discovery::lastPathComponent(*likelyStemFolderPath));
    }
    return parts.join(u" - "_s);
}

// Rebuilds a detection from its JSON object. The stem folder and the main ALS are the two members
// that may have no value, so they alone go through getOptional, matching setOptional in toJson.
DetectedSongSource DetectedSongSource::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    DetectedSongSource source;
    source.selectedPath = object.get<QString>(u"selected_path"_s);
    source.sourceCandidates = object.get<std::vector<DetectedSongSourceCandidate>>(u"source_candidates"_s);
    source.recommendedSourceType = object.get<SetBuilderSongSourceType>(u"recommended_source_type"_s);
    source.audioFilesFoundCount = object.get<qint64>(u"audio_files_found_count"_s);
    source.likelyStemFolderPath = object.getOptional<QString>(u"likely_stem_folder_path"_s);
    source.alsFilesFound = cvl::json::textList(object, u"als_files_found"_s);
    source.likelyMainALS = object.getOptional<QString>(u"likely_main_als"_s);
    source.mediaFolderCandidates = cvl::json::textList(object, u"media_folder_candidates"_s);
    // One summary per text key, each with the members that DetectedSongSourceRoleSummary::fromJson
    // reads.
    source.roleSummary = object.get<std::map<QString, DetectedSongSourceRoleSummary>>(u"role_summary"_s);
    source.optionReadiness = object.get<DetectedSongSourceOptionReadiness>(u"option_readiness"_s);
    // The overall readiness is taken as stored. It is not recomputed from option_readiness and the
    // recommended source type, so a change to either leaves it as it was.
    source.readiness = object.get<SetBuilderReadinessStatus>(u"readiness"_s);
    source.warnings = cvl::json::textList(object, u"warnings"_s);
    source.unsupportedReasons = cvl::json::textList(object, u"unsupported_reasons"_s);
    return source;
}

QJsonObject DetectedSongSource::toJson() const
{
    // The order of these calls does not show in the result, since QJsonObject keeps its members
    // sorted by key. A member added to the struct needs a line here and one in fromJson, otherwise
    // it is lost on a round trip.
    return cvl::json::ObjectWriter()
        .set(u"selected_path"_s, selectedPath)
        .set(u"source_candidates"_s, sourceCandidates)
        .set(u"recommended_source_type"_s, recommendedSourceType)
        .set(u"audio_files_found_count"_s, audioFilesFoundCount)
        .setOptional(u"likely_stem_folder_path"_s, likelyStemFolderPath)
        .set(u"als_files_found"_s, alsFilesFound)
        .setOptional(u"likely_main_als"_s, likelyMainALS)
        .set(u"media_folder_candidates"_s, mediaFolderCandidates)
        .set(u"role_summary"_s, roleSummary)
        .set(u"option_readiness"_s, optionReadiness)
        .set(u"readiness"_s, readiness)
        .set(u"warnings"_s, warnings)
        .set(u"unsupported_reasons"_s, unsupportedReasons);
}
