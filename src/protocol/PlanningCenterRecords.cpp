// Coding of the Planning Center records the engine lists: service types, plans, the plan filter
// and plan songs.

#include "protocol/EnginePlan.h"
#include "protocol/EnginePlanFilter.h"
#include "protocol/EnginePlanSong.h"
#include "protocol/EngineServiceType.h"
#include "support/json/RawValueTable.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr cvl::json::RawValueTable<EnginePlanFilter, 3> filterTexts { {
    { EnginePlanFilter::upcoming, u"future" },
    { EnginePlanFilter::past, u"past" },
    { EnginePlanFilter::all, u"all" },
} };

} // namespace

EngineServiceType EngineServiceType::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    return { object.get<QString>(u"id"_s), object.get<QString>(u"name"_s) };
}

QJsonObject EngineServiceType::toJson() const
{
    return cvl::json::ObjectWriter().set(u"id"_s, id).set(u"name"_s, name);
}

EnginePlan EnginePlan::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EnginePlan plan;
    plan.id = object.get<QString>(u"id"_s);
    plan.title = object.get<QString>(u"title"_s);
    plan.sortDate = object.get<QString>(u"sort_date"_s);
    plan.dates = object.get<QString>(u"dates"_s);
    return plan;
}

QJsonObject EnginePlan::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"title"_s, title)
        .set(u"sort_date"_s, sortDate)
        .set(u"dates"_s, dates);
}

const std::vector<EnginePlanFilter>& allEnginePlanFilters()
{
    static const auto table = cvl::json::casesIn(filterTexts);
    static const std::vector<EnginePlanFilter> cases(table.begin(), table.end());
    return cases;
}

QString rawValue(EnginePlanFilter filter)
{
    return cvl::json::rawValueIn(filterTexts, filter);
}

std::optional<EnginePlanFilter> enginePlanFilterFromRawValue(QStringView text)
{
    return cvl::json::caseIn(filterTexts, text);
}

EnginePlanSong EnginePlanSong::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EnginePlanSong song;
    song.title = object.get<QString>(u"title"_s);
    song.key = object.get<QString>(u"key"_s);
    song.bpm = object.getOptional<double>(u"bpm"_s);
    song.timeSignature = object.getOptional<QString>(u"time_signature"_s);
    song.length = object.getOptional<qint64>(u"length"_s);
    song.sections = object.getOptional<std::vector<QString>>(u"sections"_s);
    song.pcoItemID = object.getOptional<QString>(u"pco_item_id"_s);
    song.serviceItemID = object.getOptional<QString>(u"service_item_id"_s);
    song.pcoSongID = object.getOptional<QString>(u"pco_song_id"_s);
    song.pcoArrangementID = object.getOptional<QString>(u"pco_arrangement_id"_s);
    return song;
}

QJsonObject EnginePlanSong::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"title"_s, title)
        .set(u"key"_s, key)
        .setOptional(u"bpm"_s, bpm)
        .setOptional(u"time_signature"_s, timeSignature)
        .setOptional(u"length"_s, length)
        .setOptional(u"sections"_s, sections)
        .setOptional(u"pco_item_id"_s, pcoItemID)
        .setOptional(u"service_item_id"_s, serviceItemID)
        .setOptional(u"pco_song_id"_s, pcoSongID)
        .setOptional(u"pco_arrangement_id"_s, pcoArrangementID);
}
