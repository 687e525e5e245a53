/*
 * Converts the two per-track results of a template check to JSON and back under the same keys. The
 * writers set every field, while the readers fill in a default for most absent ones, so a shorter
 * object still reads.
 */
#include "protocol/templates/CTTemplateTrackRole.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

CTTemplateTrackRole CTTemplateTrackRole::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    CTTemplateTrackRole track;
    // Read without a fallback, because the reference is what ties this entry to a question or an
    // answer.
    track.stableRef = object.get<QString>(u"stable_ref"_s);
    track.trackName = object.getOr<QString>(u"track_name"_s, QString());
    track.role = object.getOr<QString>(u"role"_s, QString());
    track.settled = object.getOr<bool>(u"settled"_s, false);
    track.stems = object.getOr<QString>(u"stems"_s, QString());
    return track;
}

QJsonObject CTTemplateTrackRole::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"stable_ref"_s, stableRef)
        .set(u"track_name"_s, trackName)
        .set(u"role"_s, role)
        .set(u"settled"_s, settled)
        .set(u"stems"_s, stems);
}

CTTemplateAddedTrack CTTemplateAddedTrack::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // Filled by position: all three members are strings, so a swapped pair would still compile.
    return { object.get<QString>(u"stems"_s), object.getOr<QString>(u"track_name"_s, QString()),
        object.getOr<QString>(u"why"_s, QString()) };
}

QJsonObject CTTemplateAddedTrack::toJson() const
{
    return cvl::json::ObjectWriter().set(u"stems"_s, stems).set(u"track_name"_s, trackName).set(u"why"_s, why);
}
