#include "protocol/EngineJSONCoding.h"
#include "protocol/EnginePlan.h"
#include "protocol/EnginePlanFilter.h"
#include "protocol/EnginePlanSong.h"
#include "protocol/EngineServiceType.h"

#include "ProtocolTestSupport.h"
#include "common/TestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The listings wrap their array under one key, as the typed client reads them.
template <typename T> std::vector<T> listing(const QString& fixture, const QString& key)
{
    return cvl::json::Value::parse(cvl::test::readFixture(u"engine/"_s + fixture)).toObject().get<std::vector<T>>(key);
}

} // namespace

TEST(PlanningCenterRecords, DecodeRealisticListings)
{
    const auto types = listing<EngineServiceType>(u"service_types.json"_s, u"service_types"_s);
    EXPECT_EQ(types,
        (std::vector<EngineServiceType> { { u"1092843"_s, u"Sunday Morning"_s }, { u"1092877"_s, u"Youth Night"_s } }));

    const auto plans = listing<EnginePlan>(u"plans.json"_s, u"plans"_s);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(
        plans[0], (EnginePlan { u"71553021"_s, u"Easter Sunday"_s, u"2024-03-31T09:00:00Z"_s, u"March 31, 2024"_s }));
    EXPECT_TRUE(plans[1].title.isEmpty());
    // The engine writes what the app reads with the same records.
    for (const EngineServiceType& type : types) {
        EXPECT_EQ(cvl::test::roundTrip(type), type);
    }
    for (const EnginePlan& plan : plans) {
        EXPECT_EQ(cvl::test::roundTrip(plan), plan);
    }

    const auto songs = listing<EnginePlanSong>(u"plan_songs.json"_s, u"songs"_s);
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].bpm, 68.0);
    EXPECT_EQ(songs[0].sections->size(), 4u);
    EXPECT_EQ(songs[0].pcoArrangementID, u"55102"_s);
    EXPECT_FALSE(songs[1].sections.has_value()) << "null is absent, not an empty list";
    EXPECT_EQ(songs[2], (EnginePlanSong { u"Goodness of God"_s, u"Ab"_s }));
    EXPECT_EQ(cvl::test::encodedKeys(songs[2]), (QStringList { u"key"_s, u"title"_s }));
    for (const EnginePlanSong& song : songs) {
        EXPECT_EQ(cvl::test::roundTrip(song), song);
    }
}

TEST(PlanningCenterRecords, StrictDecoding)
{
    const char* failingPlans[] = {
        R"({"id":"1","title":"t","sort_date":"2024-03-31T09:00:00Z"})",
        R"({"id":"1","title":"t","sort_date":null,"dates":"d"})",
        R"({"id":1,"title":"t","sort_date":"s","dates":"d"})",
    };
    for (const char* json : failingPlans) {
        EXPECT_THROW((void)cvl::test::decodeText<EnginePlan>(json), cvl::json::DecodingError) << json;
    }
    const char* failingSongs[] = {
        R"({"title":"t","key":"E","bpm":"72"})",
        R"({"title":"t","key":"E","pco_song_id":42})",
        R"({"title":"t","key":"E","length":3.5})",
    };
    for (const char* json : failingSongs) {
        EXPECT_THROW((void)cvl::test::decodeText<EnginePlanSong>(json), cvl::json::DecodingError) << json;
    }
    // One bad song fails the whole listing.
    EXPECT_THROW(
        (void)cvl::json::Value::parse(R"({"songs":[{"title":"a","key":"E"},{"title":"b","key":"E","bpm":"1"}]})")
            .toObject()
            .get<std::vector<EnginePlanSong>>(u"songs"_s),
        cvl::json::DecodingError);
}

TEST(EnginePlanFilter, RawValues)
{
    EXPECT_EQ(rawValue(EnginePlanFilter::upcoming), u"future"_s);
    EXPECT_EQ(enginePlanFilterFromRawValue(u"future"), EnginePlanFilter::upcoming);
    EXPECT_EQ(enginePlanFilterFromRawValue(u"past"), EnginePlanFilter::past);
    EXPECT_EQ(enginePlanFilterFromRawValue(u"all"), EnginePlanFilter::all);
    for (QStringView text : { u"Future", u"upcoming", u"ALL", u"" }) {
        EXPECT_EQ(enginePlanFilterFromRawValue(text), std::nullopt) << text.toString().toStdString();
    }
    EXPECT_EQ(allEnginePlanFilters(),
        (std::vector { EnginePlanFilter::upcoming, EnginePlanFilter::past, EnginePlanFilter::all }));
}
