/*
 * Turns the engine's preflight reply into a struct and back under the same snake_case keys.
 * Reading comes in three grades: members read with get have no fallback, the question lists and
 * optional members may be absent, and four late additions may even be malformed. Writing works
 * from the decoded struct, so defaults and dropped members show in the output.
 */
#include "protocol/templates/CTPreflightResponse.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

CTPreflightCounts CTPreflightCounts::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // The values are matched to the fields by position. All three are qint64, so a swapped pair
    // would still compile and only mix up the counts.
    return { object.get<qint64>(u"auto_apply"_s), object.get<qint64>(u"ask_user"_s), object.get<qint64>(u"total"_s) };
}

QJsonObject CTPreflightCounts::toJson() const
{
    return cvl::json::ObjectWriter().set(u"auto_apply"_s, autoApply).set(u"ask_user"_s, askUser).set(u"total"_s, total);
}

CTPreflightResponse CTPreflightResponse::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    CTPreflightResponse response;
    response.templateID = object.get<QString>(u"template_id"_s);
    response.alsPath = object.get<QString>(u"als_path"_s);
    response.fingerprint = object.get<QString>(u"fingerprint"_s);
    // Stays empty when the engine sends none, and CTSetupAnswersEnvelope::make() then gives no
    // envelope for it.
    response.templateFingerprint = object.getOptional<CTJSONValue>(u"template_fingerprint"_s);
    response.questionSetFingerprint = object.getOptional<CTJSONValue>(u"question_set_fingerprint"_s);
    response.questions = object.getOr<std::vector<CTSetupQuestion>>(u"questions"_s, {});
    response.songStructureQuestions
        = object.getOr<std::vector<CTSongStructureQuestion>>(u"song_structure_questions"_s, {});
    response.songStructureQuestionSetFingerprint
        = object.getOptional<CTJSONValue>(u"song_structure_question_set_fingerprint"_s);
    // Each tolerant member has a try of its own, so one bad shape costs only that member: a number
    // under "held_out" empties heldOut, while a valid "track_roles" is still kept.
    try {
        response.heldOut = object.getOptional<std::vector<QString>>(u"held_out"_s);
    } catch (const cvl::json::DecodingError&) {
        response.heldOut = std::nullopt;
    }
    try {
        // The whole list is decoded inside the try, so a decoding error from a single entry drops
        // the list, not just that entry.
        response.trackRoles = object.getOptional<std::vector<CTTemplateTrackRole>>(u"track_roles"_s);
    } catch (const cvl::json::DecodingError&) {
        response.trackRoles = std::nullopt;
    }
    try {
        response.addedTracks = object.getOptional<std::vector<CTTemplateAddedTrack>>(u"added_tracks"_s);
    } catch (const cvl::json::DecodingError&) {
        response.addedTracks = std::nullopt;
    }
    try {
        response.templateLiveVersion = object.getOptional<qint64>(u"template_live_version"_s);
    } catch (const cvl::json::DecodingError&) {
        response.templateLiveVersion = std::nullopt;
    }
    // Outside any try, so a decoding error in the counts fails the whole reply.
    response.counts = object.get<CTPreflightCounts>(u"counts"_s);
    return response;
}

QJsonObject CTPreflightResponse::toJson() const
{
    // A member that fromJson() dropped is left out here too, so decoding and encoding again does
    // not bring back a malformed value.
    return cvl::json::ObjectWriter()
        .set(u"template_id"_s, templateID)
        .set(u"als_path"_s, alsPath)
        .set(u"fingerprint"_s, fingerprint)
        .setOptional(u"template_fingerprint"_s, templateFingerprint)
        .setOptional(u"question_set_fingerprint"_s, questionSetFingerprint)
        .set(u"questions"_s, questions)
        .set(u"song_structure_questions"_s, songStructureQuestions)
        .setOptional(u"song_structure_question_set_fingerprint"_s, songStructureQuestionSetFingerprint)
        .setOptional(u"held_out"_s, heldOut)
        .setOptional(u"track_roles"_s, trackRoles)
        .setOptional(u"added_tracks"_s, addedTracks)
        .setOptional(u"template_live_version"_s, templateLiveVersion)
        .set(u"counts"_s, counts);
}
