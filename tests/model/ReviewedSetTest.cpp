#include "model/ReviewedSet.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

ManualSong manualSong(
    const QString& title, const QString& key = u"G"_s, const QString& timeSignature = u"4/4"_s, double bpm = 72)
{
    return ManualSong { QUuid::createUuid(), title, key, bpm, timeSignature, u"/override"_s,
        SongStemDecision::matched(u"/stems"_s) };
}

} // namespace

TEST(ReviewedSet, FromManualTrimsAndFillsDefaults)
{
    const struct {
        QString name;
        QString expected;
    } names[] = {
        { u"  Sunday AM \n"_s, u"Sunday AM"_s },
        { u" \t\u3000\n"_s, u"Untitled Set"_s },
        { QString(), u"Untitled Set"_s },
    };
    for (const auto& c : names) {
        EXPECT_EQ(ReviewedSet::fromManual(c.name, {}, std::nullopt).name, c.expected);
    }

    const ManualSong blank = manualSong(u"  \u00A0 "_s, u"   "_s, u" \n"_s, 0);
    const ManualSong padded = manualSong(u" Way Maker\n"_s, u" Bb "_s, u" 6/8 "_s);
    const ReviewedSet set = ReviewedSet::fromManual(u"s"_s, { blank, padded }, u"12"_s);

    ASSERT_EQ(set.songs.size(), 2U);
    const ReviewedSong& first = set.songs[0];
    EXPECT_EQ(first.title, u"Untitled Song"_s);
    EXPECT_EQ(first.key, std::nullopt);
    EXPECT_EQ(first.timeSignature, std::nullopt);
    EXPECT_EQ(first.bpm, 0.0); // a tempo of 0 is still carried

    const ReviewedSong& second = set.songs[1];
    EXPECT_EQ(second.id, padded.id);
    EXPECT_EQ(second.title, u"Way Maker"_s);
    EXPECT_EQ(second.key, u"Bb"_s);
    EXPECT_EQ(second.timeSignature, u"6/8"_s);
    EXPECT_EQ(second.bpm, 72.0);
    EXPECT_EQ(second.duration, std::nullopt);
    EXPECT_EQ(second.sourceKind, ReviewedSongSourceKind::manual);
    EXPECT_EQ(second.attachedALSPath, std::nullopt);
    EXPECT_EQ(second.analysisStatus, std::nullopt);
    EXPECT_EQ(second.flowMomentAfter, std::nullopt);

    EXPECT_EQ(set.abletonVersion, u"12"_s);
    EXPECT_EQ(set.date, std::nullopt);
    EXPECT_EQ(set.routingPresetID, std::nullopt);
    EXPECT_EQ(set.defaultFlowMoment, std::nullopt);
}

TEST(ReviewedSet, FromManualKeepsOrderAndIdsAndMintsANewSetId)
{
    const std::vector<ManualSong> songs { manualSong(u"A"_s), manualSong(u"B"_s), manualSong(u"C"_s) };
    const ReviewedSet first = ReviewedSet::fromManual(u"s"_s, songs, std::nullopt);
    const ReviewedSet second = ReviewedSet::fromManual(u"s"_s, songs, std::nullopt);

    ASSERT_EQ(first.songs.size(), 3U);
    for (size_t i = 0; i < songs.size(); ++i) {
        EXPECT_EQ(first.songs[i].id, songs[i].id);
        EXPECT_EQ(first.songs[i].orderIndex, static_cast<qint64>(i));
    }
    EXPECT_EQ(first.abletonVersion, std::nullopt);
    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.songs, second.songs);

    EXPECT_TRUE(ReviewedSet::fromManual(u"s"_s, {}, std::nullopt).songs.empty());
}

TEST(ReviewedSet, RenumberSongs)
{
    ReviewedSet set = ReviewedSet::fromManual(u"s"_s, { manualSong(u"A"_s), manualSong(u"B"_s) }, std::nullopt);
    std::swap(set.songs[0], set.songs[1]);
    set.songs[1].orderIndex = 42;
    set.renumberSongs();
    EXPECT_EQ(set.songs[0].title, u"B"_s);
    EXPECT_EQ(set.songs[0].orderIndex, 0);
    EXPECT_EQ(set.songs[1].orderIndex, 1);
}

TEST(ReviewedSet, JsonForm)
{
    ReviewedSet minimal;
    minimal.id = QUuid(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    minimal.name = u"n"_s;
    EXPECT_EQ(cvl::json::encode(minimal).toObject(),
        cvl::test::jsonObject(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n", "songs": []})"));
    EXPECT_EQ(cvl::test::roundTrip(minimal), minimal);

    const ReviewedFlowMoment moment { QUuid::createUuid(), u"Prayer"_s, u"2 min"_s };
    ReviewedSet full = ReviewedSet::fromManual(u"s"_s, { manualSong(u"A"_s) }, u"11"_s);
    full.date = u"2026-03-01"_s;
    full.routingPresetID = u"preset"_s;
    full.defaultFlowMoment = ReviewedFlowMoment { QUuid::createUuid(), u"Transition"_s, std::nullopt };
    ReviewedSong& song = full.songs[0];
    song.sourceKind = ReviewedSongSourceKind::planningCenter;
    song.duration = 245.5;
    song.attachedALSPath = u"/sets/A.als"_s;
    song.analysisStatus = ReviewedSongAnalysisStatus::failed;
    song.flowMomentAfter = moment;
    EXPECT_EQ(cvl::test::roundTrip(full), full);

    const QJsonObject songJson = cvl::json::encode(song).toObject();
    EXPECT_EQ(songJson.value(u"source_kind"_s).toString(), u"planning_center"_s);
    EXPECT_EQ(songJson.value(u"analysis_status"_s).toString(), u"failed"_s);
    EXPECT_EQ(songJson.value(u"order_index"_s).toInteger(), 0);
    EXPECT_TRUE(songJson.contains(u"time_signature"_s));
    EXPECT_TRUE(songJson.contains(u"attached_als_path"_s));
    EXPECT_EQ(songJson.value(u"flow_moment_after"_s).toObject().value(u"notes"_s).toString(), u"2 min"_s);
    EXPECT_TRUE(cvl::json::encode(full).toObject().contains(u"default_flow_moment"_s));
}

TEST(ReviewedSet, DecodingSongs)
{
    const QString base = uR"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "title": "t", %1})"_s;
    const struct {
        QString fields;
        std::optional<ReviewedSongSourceKind> kind;
        std::optional<DecodingError::Kind> failure;
    } cases[] = {
        { uR"("order_index": 2, "source_kind": "planning_center")"_s, ReviewedSongSourceKind::planningCenter, {} },
        { uR"("order_index": 2, "source_kind": "unknown", "key": null, "bpm": null)"_s, ReviewedSongSourceKind::unknown,
            {} },
        { uR"("order_index": 2, "source_kind": "planningCenter")"_s, {}, DecodingError::Kind::dataCorrupted },
        { uR"("order_index": 2, "source_kind": "Manual")"_s, {}, DecodingError::Kind::dataCorrupted },
        { uR"("source_kind": "manual")"_s, {}, DecodingError::Kind::keyNotFound },
        { uR"("order_index": 2.5, "source_kind": "manual")"_s, {}, DecodingError::Kind::dataCorrupted },
        { uR"("order_index": 2, "source_kind": "manual", "analysis_status": "done")"_s, {},
            DecodingError::Kind::dataCorrupted },
        { uR"("order_index": 2, "source_kind": "manual", "bpm": "120")"_s, {}, DecodingError::Kind::typeMismatch },
    };
    for (const auto& c : cases) {
        const QByteArray json = base.arg(c.fields).toUtf8();
        SCOPED_TRACE(json.toStdString());
        const auto failure = cvl::test::decodingFailure<ReviewedSong>(json);
        if (c.failure) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind(), *c.failure);
            continue;
        }
        ASSERT_FALSE(failure) << failure->message().toStdString();
        const ReviewedSong song = cvl::json::decode<ReviewedSong>(json);
        EXPECT_EQ(song.sourceKind, *c.kind);
        EXPECT_EQ(song.orderIndex, 2); // kept as given
        EXPECT_EQ(song.key, std::nullopt);
        EXPECT_EQ(song.bpm, std::nullopt);
    }
}
