/*
 * Turns a session into JSON and back. Both directions leave the set's basic fields to shared
 * helpers in cvl::model and handle the eight planning states here, each under its own key. A key
 * therefore appears once in the reader and once in the writer, and the two must be changed
 * together or a written session no longer reads back the same.
 */
#include "model/SetBuilderSession.h"

#include "model/SetListRecordKeys.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderSession SetBuilderSession::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderSession session;
    cvl::model::readSetFields(object, session);
    session.stemsState = object.getOr<SetBuilderStemsState>(u"stems_state"_s, {});
    session.templateLayoutState = object.getOr<SetBuilderTemplateLayoutState>(u"template_set_layout"_s, {});
    session.generationOptionsState = object.getOr<SetBuilderGenerationOptionsState>(u"generation_options"_s, {});
    session.trackGroupsState = object.getOr<SetBuilderTrackGroupsState>(u"track_groups_state"_s, {});
    session.extraSpaceState = object.getOr<SetBuilderExtraSpaceState>(u"extra_space_state"_s, {});
    session.playbackRoutingState = object.getOr<SetBuilderPlaybackRoutingState>(u"playback_routing_state"_s, {});
    session.outputSettings = object.getOr<SetBuilderOutputSettings>(u"output_settings"_s, {});
    session.exportReadiness = object.getOr<SetBuilderExportReadiness>(u"export_readiness"_s, {});
    // Positions follow the list, not what each song object claims.
    for (std::size_t i = 0; i < session.songs.size(); ++i) {
        // This has to run after readSetFields has filled the list. Two songs that both claim
        // position 5 come out as 0 and 1, and toJson later writes those numbers.
        session.songs[i].orderIndex = static_cast<qint64>(i);
    }
    return session;
}

QJsonObject SetBuilderSession::toJson() const
{
    return cvl::model::setFieldsWriter(*this)
        .set(u"stems_state"_s, stemsState)
        .set(u"template_set_layout"_s, templateLayoutState)
        .set(u"generation_options"_s, generationOptionsState)
        .set(u"track_groups_state"_s, trackGroupsState)
        .set(u"extra_space_state"_s, extraSpaceState)
        .set(u"playback_routing_state"_s, playbackRoutingState)
        .set(u"output_settings"_s, outputSettings)
        .set(u"export_readiness"_s, exportReadiness);
}
