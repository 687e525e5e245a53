/*
 * Assembles the notes shown for a song's source and converts the summary to and from JSON.
 * `makeWarnings` gathers text from the attached session, the media references, the scan and the
 * access check, while the JSON functions only carry a finished summary. Decoding takes the status
 * and the notes as stored and does not derive them again from the other fields.
 */
#include "model/SetBuilderSongSourceSummary.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

// Each source of notes is looked at on its own, and the source type matters only for the first
// note. A song of type stems that still has an attached session therefore shows that session's
// analysis notes too. With no optional argument set and a type other than structure only, the list
// is empty.
QStringList SetBuilderSongSourceSummary::makeWarnings(SetBuilderSongSourceType sourceType,
    const std::optional<SetBuilderAttachedSession>& attachedSession,
    const std::optional<SetBuilderSongSessionMediaReferences>& mediaReferences,
    const std::optional<DetectedSongSource>& sourceDetection,
    const std::optional<SetBuilderSourceAccessState>& sourceAccess)
{
    QStringList notes;
    if (sourceType == SetBuilderSongSourceType::structureOnly) {
        notes.append(u"No song audio will be attached by Song Source preview state."_s);
    }
    if (attachedSession) {
        switch (attachedSession->analysisStatus) {
        case ReviewedSongAnalysisStatus::pending:
            notes.append(u"Song Session analysis is pending."_s);
            break;
        case ReviewedSongAnalysisStatus::failed:
            // An error text that is present but empty is treated like a missing one, so the list
            // gets the general sentence and not a blank line.
            notes.append(attachedSession->errorMessage && !attachedSession->errorMessage->isEmpty()
                    ? *attachedSession->errorMessage
                    : u"Song Session analysis failed."_s);
            break;
        case ReviewedSongAnalysisStatus::ready:
            break;
        }
    }
    // These warnings already contain the media summary's unsupported reasons when the record came
    // from an analysis, so there is no second list to add here.
    if (mediaReferences) {
        notes += mediaReferences->warnings;
    }
    // This does not depend on the analysis status above. A session marked failed that still holds
    // an analysis adds its failure note first and then the notes of that analysis.
    if (attachedSession && attachedSession->analysis) {
        notes += attachedSession->analysis->safetyWarnings;
        notes += attachedSession->analysis->unsupportedReasons;
    }
    if (sourceDetection) {
        notes += sourceDetection->warnings;
        notes += sourceDetection->unsupportedReasons;
    }
    if (sourceAccess) {
        notes += sourceAccess->warnings;
        notes += sourceAccess->unsupportedReasons;
    }
    return notes;
}

SetBuilderSongSourceSummary SetBuilderSongSourceSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // Starts from the field defaults, which is what `selectedOptionStatus` and `alsCandidates`
    // keep, because no key is read for them.
    SetBuilderSongSourceSummary summary;
    summary.songID = object.get<QUuid>(u"song_id"_s);
    summary.title = object.get<QString>(u"title"_s);
    summary.sourceType = object.get<SetBuilderSongSourceType>(u"source_type"_s);
    summary.stemDecision = object.getOptional<SetBuilderStemDecision>(u"stem_decision"_s);
    summary.stemFolderPath = object.getOptional<QString>(u"stem_folder_path"_s);
    summary.stemStatus = object.getOptional<SetBuilderReadinessStatus>(u"stem_status"_s);
    summary.attachedSongSessionPath = object.getOptional<QString>(u"attached_song_session_path"_s);
    summary.songSessionStatus = object.getOptional<SetBuilderReadinessStatus>(u"song_session_status"_s);
    summary.songSessionMediaReferences
        = object.getOptional<SetBuilderSongSessionMediaReferences>(u"song_session_media_references"_s);
    summary.detectedArrangement = object.getOptional<SetBuilderDetectedArrangement>(u"detected_arrangement"_s);
    summary.detectedTrackGroups = object.getOptional<SetBuilderDetectedTrackGroups>(u"detected_track_groups"_s);
    summary.detectedRouting = object.getOptional<SetBuilderDetectedRouting>(u"detected_routing"_s);
    summary.sourceDetection = object.getOptional<DetectedSongSource>(u"source_detection"_s);
    summary.sourceAccess = object.getOptional<SetBuilderSourceAccessState>(u"source_access"_s);
    summary.selectedSourceType = object.getOptional<SetBuilderSongSourceType>(u"selected_source_type"_s);
    summary.selectedALSCandidatePath = object.getOptional<QString>(u"selected_als_candidate_path"_s);
    // The stored status stands even if it no longer fits the parts decoded above; only building a
    // summary from a session works it out anew.
    summary.status = object.get<SetBuilderReadinessStatus>(u"status"_s);
    summary.warnings = cvl::json::textList(object, u"warnings"_s);
    return summary;
}

QJsonObject SetBuilderSongSourceSummary::toJson() const
{
    // A new field needs a line here and in `fromJson`. The defaulted comparison includes it at
    // once, so a forgotten line makes a summary differ from its own decoded copy whenever the
    // field is not at its default.
    return cvl::json::ObjectWriter()
        .set(u"song_id"_s, songID)
        .set(u"title"_s, title)
        .set(u"source_type"_s, sourceType)
        .setOptional(u"stem_decision"_s, stemDecision)
        .setOptional(u"stem_folder_path"_s, stemFolderPath)
        .setOptional(u"stem_status"_s, stemStatus)
        .setOptional(u"attached_song_session_path"_s, attachedSongSessionPath)
        .setOptional(u"song_session_status"_s, songSessionStatus)
        .setOptional(u"song_session_media_references"_s, songSessionMediaReferences)
        .setOptional(u"detected_arrangement"_s, detectedArrangement)
        .setOptional(u"detected_track_groups"_s, detectedTrackGroups)
        .setOptional(u"detected_routing"_s, detectedRouting)
        .setOptional(u"source_detection"_s, sourceDetection)
        .setOptional(u"source_access"_s, sourceAccess)
        .setOptional(u"selected_source_type"_s, selectedSourceType)
        .setOptional(u"selected_als_candidate_path"_s, selectedALSCandidatePath)
        .set(u"status"_s, status)
        .set(u"warnings"_s, warnings);
}
