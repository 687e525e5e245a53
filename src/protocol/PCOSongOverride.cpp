#include "protocol/PCOSongOverride.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PCOSongOverride PCOSongOverride::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PCOSongOverride song;
    song.title = object.get<QString>(u"title"_s);
    song.index = object.get<qint64>(u"index"_s);
    song.originalKey = object.get<QString>(u"original_key"_s);
    song.pcoItemID = object.getOptional<QString>(u"pco_item_id"_s);
    song.serviceItemID = object.getOptional<QString>(u"service_item_id"_s);
    song.pcoSongID = object.getOptional<QString>(u"pco_song_id"_s);
    song.pcoArrangementID = object.getOptional<QString>(u"pco_arrangement_id"_s);
    song.stemOverride = object.getOptional<QString>(u"stem_override"_s);
    song.sourcePath = object.getOptional<QString>(u"source_path"_s);
    song.stemOverrideSandboxToken = object.getOptional<QString>(u"stem_override_sandbox_token"_s);
    song.keyOverride = object.getOptional<QString>(u"key_override"_s);
    song.bpmOverride = object.getOptional<double>(u"bpm_override"_s);
    song.timeSignatureOverride = object.getOptional<QString>(u"time_signature_override"_s);
    return song;
}

QJsonObject PCOSongOverride::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"title"_s, title)
        .set(u"index"_s, index)
        .set(u"original_key"_s, originalKey)
        .setOptional(u"pco_item_id"_s, pcoItemID)
        .setOptional(u"service_item_id"_s, serviceItemID)
        .setOptional(u"pco_song_id"_s, pcoSongID)
        .setOptional(u"pco_arrangement_id"_s, pcoArrangementID)
        .setOptional(u"stem_override"_s, stemOverride)
        .setOptional(u"source_path"_s, sourcePath)
        .setOptional(u"stem_override_sandbox_token"_s, stemOverrideSandboxToken)
        .setOptional(u"key_override"_s, keyOverride)
        .setOptional(u"bpm_override"_s, bpmOverride)
        .setOptional(u"time_signature_override"_s, timeSignatureOverride);
}
