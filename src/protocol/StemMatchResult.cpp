/*
 * Translates stem match proposals between the engine's snake_case JSON and the typed records, in
 * both directions. A result decodes its list of entries, and each entry reads its own fields from
 * its own object. Fields are split into required ones, read with `get` and written with `set`, and
 * optional ones, which use `getOptional` and `setOptional`. A key or its kind must change in the
 * reader and the writer together, since a confirmed entry is sent back to the engine.
 */
#include "protocol/StemMatchResult.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

StemMatchEntry StemMatchEntry::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    StemMatchEntry entry;
    entry.stemKey = object.get<QString>(u"stem_key"_s);
    entry.stemPath = object.get<QString>(u"stem_path"_s);
    // Optional so that an absent index stays distinct from index 0: a missing key leaves the field
    // empty, while 0 is kept as a value.
    entry.targetTrackIndex = object.getOptional<qint64>(u"target_track_index"_s);
    entry.targetTrackId = object.getOptional<qint64>(u"target_track_id"_s);
    entry.targetTrackName = object.getOptional<QString>(u"target_track_name"_s);
    entry.confidence = object.get<double>(u"confidence"_s);
    // Kept as free text and not checked against the constants in the header, so an action this
    // application does not know survives a decode and encode unchanged.
    entry.action = object.get<QString>(u"action"_s);
    entry.reasoning = object.get<QString>(u"reasoning"_s);
    entry.competingTracks = object.get<std::vector<QString>>(u"competing_tracks"_s);
    entry.warnings = object.get<std::vector<QString>>(u"warnings"_s);
    entry.targetSongIndex = object.getOptional<qint64>(u"target_song_index"_s);
    entry.targetSongSlotIndex = object.getOptional<qint64>(u"target_song_slot_index"_s);
    entry.targetSongSlotGroupId = object.getOptional<qint64>(u"target_song_slot_group_id"_s);
    entry.targetSongSlotName = object.getOptional<QString>(u"target_song_slot_name"_s);
    entry.cloneFromTrackIndex = object.getOptional<qint64>(u"clone_from_track_index"_s);
    entry.cloneFromTrackId = object.getOptional<qint64>(u"clone_from_track_id"_s);
    entry.cloneFromTrackName = object.getOptional<QString>(u"clone_from_track_name"_s);
    return entry;
}

QJsonObject StemMatchEntry::toJson() const
{
    // Mirrors the reader key by key. An infinite or NaN `confidence` cannot be expressed in JSON,
    // so such an entry raises an encoding error here.
    return cvl::json::ObjectWriter()
        .set(u"stem_key"_s, stemKey)
        .set(u"stem_path"_s, stemPath)
        .setOptional(u"target_track_index"_s, targetTrackIndex)
        .setOptional(u"target_track_id"_s, targetTrackId)
        .setOptional(u"target_track_name"_s, targetTrackName)
        .set(u"confidence"_s, confidence)
        .set(u"action"_s, action)
        .set(u"reasoning"_s, reasoning)
        .set(u"competing_tracks"_s, competingTracks)
        .set(u"warnings"_s, warnings)
        .setOptional(u"target_song_index"_s, targetSongIndex)
        .setOptional(u"target_song_slot_index"_s, targetSongSlotIndex)
        .setOptional(u"target_song_slot_group_id"_s, targetSongSlotGroupId)
        .setOptional(u"target_song_slot_name"_s, targetSongSlotName)
        .setOptional(u"clone_from_track_index"_s, cloneFromTrackIndex)
        .setOptional(u"clone_from_track_id"_s, cloneFromTrackId)
        .setOptional(u"clone_from_track_name"_s, cloneFromTrackName);
}

StemMatchResult StemMatchResult::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    StemMatchResult result;
    result.matches = object.get<std::vector<StemMatchEntry>>(u"matches"_s);
    // A list of lists: the inner grouping is kept, so [["a", "b"], ["c"]] stays two rows of two
    // and one texts.
    result.unmatchedStems = object.get<std::vector<std::vector<QString>>>(u"unmatched_stems"_s);
    result.protectedTracks = object.get<std::vector<EngineLooseJSONValue>>(u"protected_tracks"_s);
    result.strategy = object.get<QString>(u"strategy"_s);
    result.requiresUserReview = object.get<bool>(u"requires_user_review"_s);
    return result;
}

QJsonObject StemMatchResult::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"matches"_s, matches)
        .set(u"unmatched_stems"_s, unmatchedStems)
        .set(u"protected_tracks"_s, protectedTracks)
        .set(u"strategy"_s, strategy)
        .set(u"requires_user_review"_s, requiresUserReview);
}
