/*
 * Decodes and encodes one section or marker of an attached Live set. All twelve keys are read as
 * optional, so an object holding none of them gives an empty section. No value is derived from
 * another or checked against it.
 */
#include "model/AttachedALSSection.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

AttachedALSSection AttachedALSSection::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    AttachedALSSection section;
    section.name = object.getOptional<QString>(u"name"_s);
    // No fallback between start_beat and time is applied here: a section with only a time of 32.0
    // leaves startBeat empty, and the code using it has to choose.
    section.startBeat = object.getOptional<double>(u"start_beat"_s);
    section.time = object.getOptional<double>(u"time"_s);
    section.songIndex = object.getOptional<qint64>(u"song_index"_s);
    section.source = object.getOptional<QString>(u"source"_s);
    section.sourceTrackName = object.getOptional<QString>(u"source_track_name"_s);
    section.confidence = object.getOptional<double>(u"confidence"_s);
    section.category = object.getOptional<QString>(u"category"_s);
    section.canonicalSection = object.getOptional<QString>(u"canonical_section"_s);
    // These flags have three states. An absent flag differs from false, also under operator==, so
    // test for presence before reading the value.
    section.measured = object.getOptional<bool>(u"measured"_s);
    section.inferred = object.getOptional<bool>(u"inferred"_s);
    section.ambiguous = object.getOptional<bool>(u"ambiguous"_s);
    return section;
}

QJsonObject AttachedALSSection::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"name"_s, name)
        .setOptional(u"start_beat"_s, startBeat)
        .setOptional(u"time"_s, time)
        .setOptional(u"song_index"_s, songIndex)
        .setOptional(u"source"_s, source)
        .setOptional(u"source_track_name"_s, sourceTrackName)
        .setOptional(u"confidence"_s, confidence)
        .setOptional(u"category"_s, category)
        .setOptional(u"canonical_section"_s, canonicalSection)
        .setOptional(u"measured"_s, measured)
        .setOptional(u"inferred"_s, inferred)
        .setOptional(u"ambiguous"_s, ambiguous);
}
