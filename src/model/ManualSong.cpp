/*
 * Converts one hand-entered song to and from JSON, using camelCase keys where ReviewedSong uses
 * snake_case, so the two forms are not interchangeable.
 */
#include "model/ManualSong.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

ManualSong ManualSong::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    ManualSong song;
    song.id = object.get<QUuid>(u"id"_s);
    song.title = object.get<QString>(u"title"_s);
    // An empty key is kept as an empty text; it turns into an absent one when
    // ReviewedSet::fromManual builds a reviewed song.
    song.key = object.get<QString>(u"key"_s);
    song.bpm = object.get<double>(u"bpm"_s);
    song.timeSignature = object.get<QString>(u"timeSignature"_s);
    song.stemOverride = object.getOptional<QString>(u"stemOverride"_s);
    song.stemDecision = object.get<SongStemDecision>(u"stemDecision"_s);
    return song;
}

QJsonObject ManualSong::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"title"_s, title)
        .set(u"key"_s, key)
        .set(u"bpm"_s, bpm)
        .set(u"timeSignature"_s, timeSignature)
        .setOptional(u"stemOverride"_s, stemOverride)
        .set(u"stemDecision"_s, stemDecision);
}
