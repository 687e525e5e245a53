/*
 * Reads a song row from its JSON object and writes it back. The basic song facts go through
 * helpers in cvl::model, and the rest of the row is handled here key by key. The key names in the
 * two functions must stay paired, since a key renamed on one side would no longer be found by the
 * other.
 */
#include "model/SetBuilderSong.h"

#include "model/SetListRecordKeys.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderSong SetBuilderSong::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderSong song;
    // The fields from `id` to `sourceKind` are not read below, so this call is the only one that
    // can fill them.
    cvl::model::readSongFields(object, song);
    song.attachedSession = object.getOptional<SetBuilderAttachedSession>(u"attached_session"_s);
    // The states and the export readiness are read as required values, so `toJson` has to write
    // them unconditionally for a written song to be readable again.
    song.arrangementState = object.get<SetBuilderArrangementState>(u"arrangement_state"_s);
    song.trackGroupsState = object.get<SetBuilderTrackGroupsState>(u"track_groups_state"_s);
    song.extraSpaceState = object.get<SetBuilderExtraSpaceState>(u"extra_space_state"_s);
    song.playbackRoutingState = object.get<SetBuilderPlaybackRoutingState>(u"playback_routing_state"_s);
    song.sourceDetection = object.getOptional<DetectedSongSource>(u"source_detection"_s);
    song.sourceAccess = object.getOptional<SetBuilderSourceAccessState>(u"source_access"_s);
    song.selectedSourceType = object.getOptional<SetBuilderSongSourceType>(u"selected_source_type"_s);
    song.selectedALSCandidatePath = object.getOptional<QString>(u"selected_als_candidate_path"_s);
    song.exportReadiness = object.get<SetBuilderExportReadiness>(u"export_readiness"_s);
    song.flowMomentAfter = object.getOptional<ReviewedFlowMoment>(u"flow_moment_after"_s);
    return song;
}

QJsonObject SetBuilderSong::toJson() const
{
    return cvl::model::songFieldsWriter(*this)
        .setOptional(u"attached_session"_s, attachedSession)
        .set(u"arrangement_state"_s, arrangementState)
        .set(u"track_groups_state"_s, trackGroupsState)
        .set(u"extra_space_state"_s, extraSpaceState)
        .set(u"playback_routing_state"_s, playbackRoutingState)
        .setOptional(u"source_detection"_s, sourceDetection)
        .setOptional(u"source_access"_s, sourceAccess)
        .setOptional(u"selected_source_type"_s, selectedSourceType)
        .setOptional(u"selected_als_candidate_path"_s, selectedALSCandidatePath)
        .set(u"export_readiness"_s, exportReadiness)
        .setOptional(u"flow_moment_after"_s, flowMomentAfter);
}
