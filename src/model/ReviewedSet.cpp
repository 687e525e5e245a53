#include "model/ReviewedSet.h"

#include "support/json/JsonEncoder.h"
#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString trimmedOr(const QString& text, const QString& fallback)
{
    QString result = cvl::text::trimmed(text);
    return result.isEmpty() ? fallback : result;
}

std::optional<QString> trimmedOrNone(const QString& text)
{
    QString result = cvl::text::trimmed(text);
    if (result.isEmpty()) {
        return std::nullopt;
    }
    return result;
}

} // namespace

ReviewedSet ReviewedSet::fromManual(
    const QString& manualName, const std::vector<ManualSong>& songs, std::optional<QString> abletonVersion)
{
    ReviewedSet set;
    set.id = QUuid::createUuid();
    set.name = trimmedOr(manualName, u"Untitled Set"_s);
    set.abletonVersion = std::move(abletonVersion);
    set.songs.reserve(songs.size());
    for (const ManualSong& manual : songs) {
        ReviewedSong song;
        song.id = manual.id;
        song.title = trimmedOr(manual.title, u"Untitled Song"_s);
        song.key = trimmedOrNone(manual.key);
        song.bpm = manual.bpm;
        song.timeSignature = trimmedOrNone(manual.timeSignature);
        song.sourceKind = ReviewedSongSourceKind::manual;
        set.songs.push_back(std::move(song));
    }
    set.renumberSongs();
    return set;
}

void ReviewedSet::renumberSongs()
{
    for (size_t i = 0; i < songs.size(); ++i) {
        songs[i].orderIndex = static_cast<qint64>(i);
    }
}

ReviewedSet ReviewedSet::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    ReviewedSet set;
    set.id = object.get<QUuid>(u"id"_s);
    set.name = object.get<QString>(u"name"_s);
    set.date = object.getOptional<QString>(u"date"_s);
    set.songs = object.get<std::vector<ReviewedSong>>(u"songs"_s);
    set.abletonVersion = object.getOptional<QString>(u"ableton_version"_s);
    set.routingPresetID = object.getOptional<QString>(u"routing_preset_id"_s);
    set.defaultFlowMoment = object.getOptional<ReviewedFlowMoment>(u"default_flow_moment"_s);
    return set;
}

QJsonObject ReviewedSet::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"name"_s, name)
        .setOptional(u"date"_s, date)
        .set(u"songs"_s, songs)
        .setOptional(u"ableton_version"_s, abletonVersion)
        .setOptional(u"routing_preset_id"_s, routingPresetID)
        .setOptional(u"default_flow_moment"_s, defaultFlowMoment);
}
