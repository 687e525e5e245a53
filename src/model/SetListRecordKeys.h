#pragma once

// A reviewed set and a Set Builder session keep the same set fields under the same keys, and their
// songs the same song fields; both read them first, in this order, so a bad key is named alike.
// The records' own fields follow in each record's reader and writer.

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QUuid>

namespace cvl::model {

template <typename Song> void readSongFields(const cvl::json::Object& object, Song& song)
{
    using namespace Qt::Literals::StringLiterals;
    song.id = object.get<QUuid>(u"id"_s);
    song.title = object.get<QString>(u"title"_s);
    song.key = object.getOptional<QString>(u"key"_s);
    song.bpm = object.getOptional<double>(u"bpm"_s);
    song.timeSignature = object.getOptional<QString>(u"time_signature"_s);
    song.duration = object.getOptional<double>(u"duration"_s);
    song.orderIndex = object.get<qint64>(u"order_index"_s);
    song.sourceKind = object.get<decltype(song.sourceKind)>(u"source_kind"_s);
}

template <typename Song> cvl::json::ObjectWriter songFieldsWriter(const Song& song)
{
    using namespace Qt::Literals::StringLiterals;
    cvl::json::ObjectWriter writer;
    writer.set(u"id"_s, song.id)
        .set(u"title"_s, song.title)
        .setOptional(u"key"_s, song.key)
        .setOptional(u"bpm"_s, song.bpm)
        .setOptional(u"time_signature"_s, song.timeSignature)
        .setOptional(u"duration"_s, song.duration)
        .set(u"order_index"_s, song.orderIndex)
        .set(u"source_kind"_s, song.sourceKind);
    return writer;
}

template <typename Set> void readSetFields(const cvl::json::Object& object, Set& set)
{
    using namespace Qt::Literals::StringLiterals;
    set.id = object.get<QUuid>(u"id"_s);
    set.name = object.get<QString>(u"name"_s);
    set.date = object.getOptional<QString>(u"date"_s);
    set.songs = object.get<decltype(set.songs)>(u"songs"_s);
    set.abletonVersion = object.getOptional<QString>(u"ableton_version"_s);
    set.routingPresetID = object.getOptional<QString>(u"routing_preset_id"_s);
    set.defaultFlowMoment = object.getOptional<ReviewedFlowMoment>(u"default_flow_moment"_s);
}

template <typename Set> cvl::json::ObjectWriter setFieldsWriter(const Set& set)
{
    using namespace Qt::Literals::StringLiterals;
    cvl::json::ObjectWriter writer;
    writer.set(u"id"_s, set.id)
        .set(u"name"_s, set.name)
        .setOptional(u"date"_s, set.date)
        .set(u"songs"_s, set.songs)
        .setOptional(u"ableton_version"_s, set.abletonVersion)
        .setOptional(u"routing_preset_id"_s, set.routingPresetID)
        .setOptional(u"default_flow_moment"_s, set.defaultFlowMoment);
    return writer;
}

} // namespace cvl::model
