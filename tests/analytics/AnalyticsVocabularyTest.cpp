#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsProperty.h"
#include "analytics/AnalyticsValue.h"
#include "analytics/OutputLocationType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The names the analytics service knows, in declaration order. Changing one breaks every chart
// built on it, so they are written out here rather than derived.
const QStringList kEventNames {
    u"app_opened"_s,
    u"pco_connected"_s,
    u"pco_connection_failed"_s,
    u"service_selected"_s,
    u"stems_root_selected"_s,
    u"generation_started"_s,
    u"generation_completed"_s,
    u"generation_completed_with_warnings"_s,
    u"generation_failed"_s,
    u"preflight_failed"_s,
    u"preflight_cancelled"_s,
    u"stem_match_missing"_s,
    u"stem_match_ambiguous"_s,
    u"generation_cancelled"_s,
    u"plan_refreshed"_s,
    u"setup_wizard_started"_s,
    u"setup_wizard_completed"_s,
    u"setup_wizard_skipped"_s,
    u"setup_wizard_pco_portal_opened"_s,
    u"setup_blocked_generation"_s,
};

const QStringList kPropertyNames {
    u"app_version"_s,
    u"helper_version"_s,
    u"macos_version"_s,
    u"generation_id"_s,
    u"duration_ms"_s,
    u"song_count"_s,
    u"songs_matched_count"_s,
    u"songs_missing_count"_s,
    u"tracks_wired_count"_s,
    u"tracks_skipped_count"_s,
    u"marker_count"_s,
    u"whisper_used_count"_s,
    u"silent_guide_count"_s,
    u"transpose_used_count"_s,
    u"closest_key_used_count"_s,
    u"failure_phase"_s,
    u"error_code"_s,
    u"helper_exit_code"_s,
    u"output_location_type"_s,
    u"service_type_id_hash"_s,
    u"plan_id_hash"_s,
    u"setup_wizard_step"_s,
    u"missing_pco"_s,
    u"missing_stems_folder"_s,
    u"app_build"_s,
    u"include_stems"_s,
    u"stems_root_count"_s,
    u"warning_count"_s,
    u"stem_match_ambiguous_count"_s,
    u"stem_match_missing_count"_s,
};

TEST(AnalyticsVocabulary, EventsHaveTheirServiceNamesInOrderAndReadBack)
{
    QStringList names;
    for (AnalyticsEvent event : allAnalyticsEvents()) {
        names.append(rawValue(event));
        EXPECT_EQ(analyticsEventFromRawValue(rawValue(event)), event);
    }
    EXPECT_EQ(names, kEventNames);
    EXPECT_FALSE(analyticsEventFromRawValue(u"App_Opened"_s));
    EXPECT_FALSE(analyticsEventFromRawValue(u"app_closed"_s));
}

TEST(AnalyticsVocabulary, PropertiesHaveTheirServiceNamesInOrderAndReadBack)
{
    QStringList names;
    for (AnalyticsProperty property : allAnalyticsProperties()) {
        names.append(rawValue(property));
        EXPECT_EQ(analyticsPropertyFromRawValue(rawValue(property)), property);
    }
    EXPECT_EQ(names, kPropertyNames);
    EXPECT_FALSE(analyticsPropertyFromRawValue(u"appVersion"_s));
    EXPECT_FALSE(analyticsPropertyFromRawValue(u""_s));
}

TEST(AnalyticsVocabulary, OutputLocationTypesReadBack)
{
    const std::array cases { OutputLocationType::desktop, OutputLocationType::documents,
        OutputLocationType::externalVolume, OutputLocationType::unknown };
    QStringList names;
    for (OutputLocationType type : cases) {
        names.append(rawValue(type));
        EXPECT_EQ(outputLocationTypeFromRawValue(rawValue(type)), type);
    }
    EXPECT_EQ(names, (QStringList { u"desktop"_s, u"documents"_s, u"external_volume"_s, u"unknown"_s }));
}

TEST(AnalyticsValue, EqualOnlyForTheSameCaseAndPayload)
{
    EXPECT_NE(AnalyticsValue(1), AnalyticsValue(1.0));
    EXPECT_NE(AnalyticsValue(1), AnalyticsValue(true));
    EXPECT_NE(AnalyticsValue(1.0), AnalyticsValue(true));
    EXPECT_NE(AnalyticsValue(u"1"_s), AnalyticsValue(1));
    EXPECT_EQ(AnalyticsValue(qint64 { 42 }), AnalyticsValue(42));
    EXPECT_EQ(AnalyticsValue(u"x"_s), AnalyticsValue(u"x"_s));

    const AnalyticsValue nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(nan, nan);
}

TEST(AnalyticsValue, HandsOnPlainValuesOfItsOwnType)
{
    const QVariant big = AnalyticsValue(qint64 { 9007199254740993 }).toVariant();
    EXPECT_EQ(big.typeId(), QMetaType::LongLong);
    EXPECT_EQ(big.toLongLong(), 9007199254740993);
    EXPECT_EQ(AnalyticsValue(2.5).toVariant().typeId(), QMetaType::Double);
    EXPECT_EQ(AnalyticsValue(false).toVariant().typeId(), QMetaType::Bool);
    EXPECT_EQ(AnalyticsValue(u"t"_s).toVariant(), QVariant(u"t"_s));
    EXPECT_EQ(AnalyticsValue(true).kind(), AnalyticsValue::Kind::boolean);
}

} // namespace
