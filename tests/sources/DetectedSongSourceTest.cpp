/*
 * Checks the result of a song folder scan as a value: its one-line summary, its JSON form, its
 * equality and the path helpers that go with it. Most JSON checks start from one fully filled
 * sample, encode it, change a copy and decode that again, comparing whole objects. Two paths are
 * optional and may be absent or null, while the other keys tested for absence or null are
 * required. The path helpers work on text alone, so the paths used here do not have to exist.
 */
#include "sources/DetectedSongSource.h"
#include "sources/SourcePath.h"

#include "support/json/JsonEncoder.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

// Sets both optional paths and uses uneven values, so that a field lost or swapped in encoding
// shows up in the comparison. The backup session comes first in the list while the main one is
// second, which keeps "main" distinct from "first".
DetectedSongSource sampleDetection()
{
    DetectedSongSource source;
    source.selectedPath = u"/Music/Song"_s;
    source.sourceCandidates
        = { DetectedSongSourceCandidate::stemFolder, DetectedSongSourceCandidate::abletonSongSession };
    source.recommendedSourceType = SetBuilderSongSourceType::stems;
    source.audioFilesFoundCount = 12;
    source.likelyStemFolderPath = u"/Music/Song/Stems"_s;
    source.alsFilesFound = { u"/Music/Song/Backup/Song.als"_s, u"/Music/Song/Song.als"_s };
    source.likelyMainALS = u"/Music/Song/Song.als"_s;
    source.mediaFolderCandidates = { u"/Music/Song/Samples"_s };
    source.roleSummary[u"Drums"_s] = DetectedSongSourceRoleSummary { 2, { u"Kick.wav"_s, u"Snare.wav"_s }, false, {} };
    source.roleSummary[u"Other"_s]
        = DetectedSongSourceRoleSummary { 1, { u"x.wav"_s }, true, { u"Unclassified file"_s } };
    // The order is stems, song session, both, structure only. All four differ, so reading the
    // wrong slot gives a wrong status; the equality test below relies on this.
    source.optionReadiness = { SetBuilderReadinessStatus::ready, SetBuilderReadinessStatus::needsReview,
        SetBuilderReadinessStatus::safeCandidate, SetBuilderReadinessStatus::blocked };
    source.readiness = SetBuilderReadinessStatus::ready;
    source.warnings = { u"Backup sessions found"_s };
    source.unsupportedReasons = {};
    return source;
}

// Works on its own copy, so the caller's object stays whole and can serve as the base for the next
// broken variant.
QJsonObject withoutKey(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

} // namespace

TEST(DetectedSongSource, SummaryText)
{
    struct Row {
        qint64 audio;
        int sessions;
        std::optional<QString> stemFolder;
        QString expected;
    };
    // The audio part is there even for zero, while sessions and stems appear only when there are
    // some. Just the number 1 takes the singular, so 0 reads "0 audio files". The stem folder is
    // shown by its last component, with a trailing slash ignored: "/m/Song/Multitracks/" gives
    // "Multitracks".
    const std::vector<Row> rows {
        { 1, 0, u"/m/Song/Stems"_s, u"1 audio file found - stems in Stems"_s },
        { 12, 2, std::nullopt, u"12 audio files found - 2 song sessions found"_s },
        { 0, 1, std::nullopt, u"0 audio files found - 1 song session found"_s },
        { 0, 0, std::nullopt, u"0 audio files found"_s },
        { 3, 1, u"/m/Song/Multitracks/"_s, u"3 audio files found - 1 song session found - stems in Multitracks"_s },
    };
    for (const Row& row : rows) {
        DetectedSongSource source;
        source.audioFilesFoundCount = row.audio;
        for (int i = 0; i < row.sessions; ++i) {
            // Only the number of sessions matters to the summary, so the paths are simply
            // numbered.
            source.alsFilesFound.append(u"/m/s%1.als"_s.arg(i));
        }
        source.likelyStemFolderPath = row.stemFolder;
        EXPECT_EQ(source.summaryText(), row.expected);
    }
}

TEST(DetectedSongSource, JsonRoundTripAndAbsentPaths)
{
    const DetectedSongSource full = sampleDetection();
    const QJsonObject json = full.toJson();
    // One key for each field, including the empty unsupportedReasons: an empty list is written,
    // not left out. Only the two optional paths can drop out, which gives 13 - 2 = 11 for the bare
    // object below.
    EXPECT_EQ(json.size(), 13);
    EXPECT_EQ(json.value(u"source_candidates"_s).toArray().at(1).toString(), u"ableton_song_session"_s);
    // Here the key is "use_both", although the source type itself is written as "both".
    EXPECT_EQ(json.value(u"option_readiness"_s).toObject().value(u"use_both"_s).toString(), u"safe_candidate"_s);
    EXPECT_EQ(json.value(u"role_summary"_s).toObject().value(u"Other"_s).toObject().value(u"needs_review"_s),
        QJsonValue(true));
    EXPECT_EQ(cvl::json::decode<DetectedSongSource>(QJsonValue(json)), full);

    DetectedSongSource bare = full;
    bare.likelyStemFolderPath.reset();
    bare.likelyMainALS.reset();
    const QJsonObject bareJson = bare.toJson();
    EXPECT_EQ(bareJson.size(), 11);
    EXPECT_FALSE(bareJson.contains(u"likely_stem_folder_path"_s));
    EXPECT_FALSE(bareJson.contains(u"likely_main_als"_s));
    EXPECT_EQ(cvl::json::decode<DetectedSongSource>(QJsonValue(bareJson)), bare);

    // The two optional paths read null as absent; unknown keys are ignored at every level.
    QJsonObject withNulls = json;
    withNulls.insert(u"likely_main_als"_s, QJsonValue::Null);
    withNulls.insert(u"extra"_s, 1);
    // value() hands out a copy, so the nested object has to be changed and then inserted again to
    // take effect.
    QJsonObject readiness = withNulls.value(u"option_readiness"_s).toObject();
    readiness.insert(u"extra"_s, u"x"_s);
    withNulls.insert(u"option_readiness"_s, readiness);
    // Only the path set to null may differ from the full sample; the extra keys at both levels
    // must leave no trace.
    DetectedSongSource expected = full;
    expected.likelyMainALS.reset();
    EXPECT_EQ(cvl::json::decode<DetectedSongSource>(QJsonValue(withNulls)), expected);
}

TEST(DetectedSongSource, DecodingFailures)
{
    // Each variant below differs from this valid object in a single place, so a failure to decode
    // can be put down to that one change.
    const QJsonObject json = sampleDetection().toJson();

    QJsonObject noUseBoth = json;
    noUseBoth.insert(u"option_readiness"_s, withoutKey(json.value(u"option_readiness"_s).toObject(), u"use_both"_s));

    QJsonObject unknownCandidate = json;
    // One unknown entry fails the whole decoding; it is not skipped.
    unknownCandidate.insert(u"source_candidates"_s, QJsonArray { u"stems_folder"_s });

    QJsonObject roleWithoutWarnings = json;
    QJsonObject roles = json.value(u"role_summary"_s).toObject();
    // The other role stays complete, so this shows that each role summary is checked, not just the
    // presence of the map.
    roles.insert(u"Drums"_s, withoutKey(roles.value(u"Drums"_s).toObject(), u"warnings"_s));
    roleWithoutWarnings.insert(u"role_summary"_s, roles);

    QJsonObject nullWarnings = json;
    // Null does not stand for an empty list here, unlike the two optional paths, where it reads as
    // absent.
    nullWarnings.insert(u"warnings"_s, QJsonValue::Null);

    QJsonObject badReadiness = json;
    // Status texts are matched with their case, so the capital letter alone makes this unknown.
    badReadiness.insert(u"readiness"_s, u"Ready"_s);

    const std::vector<std::pair<const char*, QJsonObject>> broken {
        { "warnings missing", withoutKey(json, u"warnings"_s) },
        { "warnings null", nullWarnings },
        { "option readiness without use_both", noUseBoth },
        { "unknown candidate", unknownCandidate },
        { "role summary without warnings", roleWithoutWarnings },
        { "count missing", withoutKey(json, u"audio_files_found_count"_s) },
        { "readiness text", badReadiness },
    };
    for (const auto& [name, object] : broken) {
        // The cast drops the unused result. Only a DecodingError counts, so an exception of
        // another type fails the row as well.
        EXPECT_THROW((void)cvl::json::decode<DetectedSongSource>(QJsonValue(object)), DecodingError) << name;
    }
}

TEST(DetectedSongSource, EqualityIsOrderSensitive)
{
    DetectedSongSource a = sampleDetection();
    a.warnings = { u"one"_s, u"two"_s };
    DetectedSongSource b = a;
    EXPECT_EQ(a, b);
    // The same two warnings in another order make the values unequal, so code that builds a
    // detection has to keep its lists in a stable order if results are to compare equal.
    b.warnings = { u"two"_s, u"one"_s };
    EXPECT_NE(a, b);

    EXPECT_EQ(a.optionReadiness.forSourceType(SetBuilderSongSourceType::stems), SetBuilderReadinessStatus::ready);
    EXPECT_EQ(
        a.optionReadiness.forSourceType(SetBuilderSongSourceType::songSession), SetBuilderReadinessStatus::needsReview);
    EXPECT_EQ(
        a.optionReadiness.forSourceType(SetBuilderSongSourceType::both), SetBuilderReadinessStatus::safeCandidate);
    EXPECT_EQ(
        a.optionReadiness.forSourceType(SetBuilderSongSourceType::structureOnly), SetBuilderReadinessStatus::blocked);
}

TEST(SourcePath, LexicalHelpers)
{
    using namespace cvl::discovery;
    // In the second row "." is dropped, ".." takes "Song" with it and the double slash closes up,
    // leaving "/Music/Other/x.als". At the root ".." has nothing to remove, so "/.." is "/". A
    // relative path stays relative and keeps a leading "..", since what lies above it is not
    // known.
    const std::vector<std::pair<QString, QString>> standardized {
        { u"/Music/Song/"_s, u"/Music/Song"_s },
        { u"/Music/./Song/../Other//x.als"_s, u"/Music/Other/x.als"_s },
        { u"/.."_s, u"/"_s },
        { u"/"_s, u"/"_s },
        { u"Backup/x.als"_s, u"Backup/x.als"_s },
        { u"../a/./b"_s, u"../a/b"_s },
    };
    for (const auto& [in, out] : standardized) {
        EXPECT_EQ(standardizedPath(in), out) << in.toStdString();
    }
    EXPECT_EQ(lastPathComponent(u"/m/Song/Stems/"), u"Stems"_s);
    EXPECT_EQ(lastPathComponent(u"Song.als"), u"Song.als"_s);
    // The root has no component after its slash, so it answers with itself. In the same way the
    // parent of "/a" is "/" and not an empty text.
    EXPECT_EQ(lastPathComponent(u"/"), u"/"_s);
    EXPECT_EQ(parentPath(u"/a/b.als"), u"/a"_s);
    EXPECT_EQ(parentPath(u"/a"), u"/"_s);
    EXPECT_EQ(parentPath(u"Backup/x.als"), u"Backup"_s);
    // The extension keeps its case, so a caller looking for "als" has to compare without regard to
    // case.
    EXPECT_EQ(pathExtension(u"/Music/Song.ALS"), u"ALS"_s);
    // A name that only begins with a dot is a whole name and not an extension.
    EXPECT_EQ(pathExtension(u"/Music/.als"), QString());
    EXPECT_EQ(pathExtension(u"/Music/Song"), QString());
}
