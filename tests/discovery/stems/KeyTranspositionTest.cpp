#include "discovery/KeyTransposition.h"

#include "discovery/DiscoveryTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
namespace KT = cvl::KeyTransposition;

namespace {

TEST(KeyTransposition, ReadsPitchClassesOfKeyTexts)
{
    const std::pair<QString, std::optional<int>> cases[] = {
        { u"Bb"_s, 10 }, { u"A minor"_s, 9 }, { u"F\u266Fm"_s, 6 }, { u"Eb/G"_s, 3 }, { u"C#maj"_s, 1 },
        { u" G major "_s, 7 }, { u"Cmin"_s, 0 }, { u"bm"_s, 11 }, { u"DB"_s, 1 }, { u"E#"_s, 5 }, { u"Fb"_s, 4 },
        { u"Cb"_s, 11 }, { u"B\u266D"_s, 10 }, { u"\nD\t"_s, 2 },
        { u"original"_s, std::nullopt }, { u"None"_s, std::nullopt }, { u"\u2014"_s, std::nullopt },
        { u"-"_s, std::nullopt }, { QString(), std::nullopt }, { u"H"_s, std::nullopt }, { u"B#"_s, std::nullopt },
        { u"Am7"_s, std::nullopt }, { u"major"_s, std::nullopt },
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(KT::pitchClass(key), expected) << key.toStdString();
    }
}

TEST(KeyTransposition, NamesTheTonicInTheTablesNotation)
{
    EXPECT_EQ(KT::canonicalKeyName(u"a minor"_s), u"A"_s);
    EXPECT_EQ(KT::canonicalKeyName(u"f\u266Fm"_s), u"F#"_s);
    EXPECT_EQ(KT::canonicalKeyName(u"DB"_s), u"Db"_s);
    EXPECT_EQ(KT::canonicalKeyName(u"B#"_s), std::nullopt);
    EXPECT_EQ(KT::bracketedKey(u"Song [Eb] [x] [G]"_s), u"G"_s);
    EXPECT_EQ(KT::bracketedKey(u"Song [H]"_s), std::nullopt);
}

TEST(KeyTransposition, ReadsTheKeyOfAStemsFolderFromItsName)
{
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        { u"/Stems/River of Light - Bb - 72bpm"_s, u"Bb"_s },
        { u"/Stems/River of Light [Eb]"_s, u"Eb"_s },
        { u"/Stems/River of Light [Eb] [G]"_s, u"G"_s },
        { u"/Stems/River_of_Light_F#m_120BPM"_s, u"F#"_s },
        { u"/Stems/G River of Light"_s, u"G"_s },
        { u"/Stems/A New Song"_s, u"A"_s },
        { u"/Stems/River of Light - (Db) - 95.5 bp/"_s, u"Db"_s },
        // A sharp or flat followed by a word keeps its accidental.
        { u"/Stems/River of Light - F# Live"_s, u"F#"_s },
        { u"/Stems/River of Light - Bb Acoustic"_s, u"Bb"_s },
        { u"/Stems/Amazing"_s, std::nullopt },
        { u"/Stems/River of Light"_s, std::nullopt },
        { u"/Stems/River of Light (D)"_s, std::nullopt },
        { u"/Stems/River of Light - 128 BPM"_s, std::nullopt },
        { u"/Stems/Bbq Night"_s, std::nullopt },
        { u"   "_s, std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(KT::folderKey(path), expected) << path.value_or(u"<none>"_s).toStdString();
    }
}

TEST(KeyTransposition, TakesTheShortestShiftBetweenKeys)
{
    // (song key, folder key) -> shift
    const std::tuple<QString, QString, int> cases[] = {
        { u"A"_s, u"G"_s, 2 }, { u"F"_s, u"G"_s, -2 }, { u"C"_s, u"B"_s, 1 }, { u"B"_s, u"C"_s, -1 },
        { u"F#"_s, u"C"_s, 6 }, { u"C"_s, u"F#"_s, -6 }, { u"Gb"_s, u"F#"_s, 0 }, { u"G"_s, u"Ab"_s, -1 },
    };
    for (const auto& [song, folder, expected] : cases) {
        EXPECT_EQ(KT::semitoneDelta(*KT::pitchClass(folder), *KT::pitchClass(song)), expected)
            << song.toStdString() << " from " << folder.toStdString();
    }
}

ManualSong manualSong(QString title, QString key, std::optional<QString> stemOverride, SongStemDecision decision)
{
    ManualSong song;
    song.title = std::move(title);
    song.key = std::move(key);
    song.stemOverride = std::move(stemOverride);
    song.stemDecision = std::move(decision);
    return song;
}

TEST(KeyTransposition, ShiftsHandTypedSongsFromTheirChosenFolderKey)
{
    const auto map = KT::manualTransposeSemitones({
        // The matched folder wins over the override.
        manualSong(u"  River of Light \n"_s, u"A"_s, u"/s/River - C"_s, SongStemDecision::matched(u"/s/River - G"_s)),
        manualSong(u"Holy Ground"_s, u"F"_s, u"/s/Holy Ground - G"_s, SongStemDecision::needsReview()),
        manualSong(u"Skipped"_s, u"D"_s, u"/s/Skipped - E"_s, SongStemDecision::skipped()),
        manualSong(u"Same Key"_s, u"Gb"_s, u"/s/Same Key - F#"_s, SongStemDecision::matched(u"/s/Same Key - F#"_s)),
        manualSong(u"No Folder Key"_s, u"C"_s, u"/s/No Folder Key"_s, SongStemDecision::needsReview()),
        manualSong(u"   "_s, u"C"_s, u"/s/x - D"_s, SongStemDecision::needsReview()),
        manualSong(u"No Song Key"_s, u"original"_s, u"/s/x - D"_s, SongStemDecision::needsReview()),
    });
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(*map, (KT::TransposeMap { { u"River of Light"_s, 2 }, { u"Holy Ground"_s, -2 }, { u"Skipped"_s, -2 } }));

    EXPECT_EQ(KT::manualTransposeSemitones({ manualSong(u"In Key"_s, u"G"_s, u"/s/In Key - G"_s, SongStemDecision()) }),
        std::nullopt);
    EXPECT_EQ(KT::manualTransposeSemitones({}), std::nullopt);
}

PCOSongOverride planSong(QString title, QString originalKey, std::optional<QString> folder,
    std::optional<QString> keyOverride)
{
    PCOSongOverride song;
    song.title = std::move(title);
    song.originalKey = std::move(originalKey);
    song.stemOverride = std::move(folder);
    song.keyOverride = std::move(keyOverride);
    return song;
}

TEST(KeyTransposition, ShiftsPlanSongsFromTheFolderKeyOrThePlanKeyWhenOverridden)
{
    const auto map = KT::planTransposeSemitones({
        planSong(u"Folder Key"_s, u"G"_s, u"/s/River of Light - A"_s, std::nullopt),
        planSong(u"Override Only"_s, u"G"_s, u"/s/River of Light"_s, u"A"_s),
        planSong(u"Folder And Override"_s, u"G"_s, u"/s/Song [C]"_s, u" D "_s),
        planSong(u"Neither"_s, u"G"_s, u"/s/River of Light"_s, std::nullopt),
        planSong(u"Blank Override"_s, u"G"_s, std::nullopt, u"  "_s),
        planSong(u"No Key"_s, u""_s, u"/s/x - A"_s, std::nullopt),
    });
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(*map,
        (KT::TransposeMap { { u"Folder Key"_s, -2 }, { u"Override Only"_s, 2 }, { u"Folder And Override"_s, 2 } }));
    EXPECT_EQ(KT::planTransposeSemitones({ planSong(u"x"_s, u"G"_s, std::nullopt, std::nullopt) }), std::nullopt);
}

} // namespace
