// The result cards' rows: the precedence of the manifest source's counts, the sections card's
// tail, the recommendation and issue texts, the cache status words and absent blocks.

#include "ui/playback/PlaybackFormatting.h"
#include "ui/playback/PlaybackReadinessPanel.h"

#include <gtest/gtest.h>

#include <QVariantMap>

using namespace Qt::StringLiterals;
using namespace PlaybackReadinessPanel;

namespace {

// Looks a row up by its label and returns its display text. The first match wins if a label occurs
// twice. A label that no row carries gives "<missing row>", so a dropped row can't be mistaken for
// one whose text is empty or "Not reported".
QString textOf(const QVariantList& rows, const QString& label)
{
    for (const QVariant& row : rows) {
        if (row.toMap().value(u"label"_s).toString() == label) {
            return row.toMap().value(u"text"_s).toString();
        }
    }
    return u"<missing row>"_s;
}

// Keeps the rows' order and any duplicates, so comparing the result with a list pins the number
// and sequence of rows as well as their names.
QStringList labels(const QVariantList& rows)
{
    QStringList result;
    for (const QVariant& row : rows) {
        result.append(row.toMap().value(u"label"_s).toString());
    }
    return result;
}

// Two inputs can supply the same count: the manifest source comes first, and the summary fills in
// where the source has no value. Both carry an ignored count here, 0 and 7, so the text shows
// which one was used.
TEST(PlaybackReadinessPanel, ManifestSourceCountsFallBackToTheSummary)
{
    PlaybackReadinessSummary summary;
    summary.scannedAudioFileCount = 42;
    summary.ignoredFileCount = 7;
    PlaybackReadinessManifestSource source;
    source.mode = u"auto_from_stems"_s;
    source.bpm = 120;
    source.ignoredFileCount = 0;

    // The source has no scanned count of its own, so the row takes the summary's 42. Its ignored
    // count of 0 is set and therefore beats the summary's 7; a test for "non-zero" in place of
    // "has a value" would wrongly show 7.
    QVariantList rows = manifestSourceRows(source, summary);
    EXPECT_EQ(labels(rows),
        (QStringList { u"Mode"_s, u"Title"_s, u"Key"_s, u"BPM"_s, u"Scanned Audio Files"_s, u"Manifest Stems"_s,
            u"Resolved Stem Files"_s, u"Ignored Files"_s, u"Hidden Metadata Files"_s }));
    EXPECT_EQ(textOf(rows, u"Mode"_s), u"Auto-created from stems"_s);
    EXPECT_EQ(textOf(rows, u"BPM"_s), u"120.00"_s);
    EXPECT_EQ(textOf(rows, u"Scanned Audio Files"_s), u"42"_s);
    // Zero is a value, not an absence.
    EXPECT_EQ(textOf(rows, u"Ignored Files"_s), u"0"_s);
    // Neither the source nor the summary was given a manifest stem count, so there is nothing to
    // fall back to.
    EXPECT_EQ(textOf(rows, u"Manifest Stems"_s), u"Not reported"_s);

    // With no source at all the counts still come from the summary, hence 7, while the mode has no
    // second place to come from.
    rows = manifestSourceRows(std::nullopt, summary);
    EXPECT_EQ(textOf(rows, u"Mode"_s), u"Not reported"_s);
    EXPECT_EQ(textOf(rows, u"Ignored Files"_s), u"7"_s);
}

TEST(PlaybackReadinessPanel, ManifestAndSections)
{
    PlaybackReadinessManifestSummary manifest;
    // 185000 ms is 185 seconds, which is 3 × 60 + 5 and reads "3m 5s".
    manifest.durationMs = 185000;
    // A list that is present but empty must read "Not reported", not leave a blank row.
    manifest.songTitles = std::vector<QString> {};
    manifest.sectionConfidence = 0.8;
    manifest.canJumpSections = false;
    manifest.sectionSource = PlaybackReadinessSectionSource::fullSong;
    std::vector<QString> names;
    // Fifteen names go past the row's limit of twelve: the expected text stops at S12, with no
    // ellipsis or count for the three left out.
    for (int i = 1; i <= 15; ++i) {
        names.push_back(u"S%1"_s.arg(i));
    }
    manifest.sectionNames = names;
    // An empty preview list does not count as a preview, so the names row stays and the card has
    // nine rows.
    manifest.sectionsPreview = std::vector<PlaybackReadinessSectionPreview> {};

    EXPECT_EQ(textOf(manifestRows(manifest), u"Duration"_s), u"3m 5s"_s);
    EXPECT_EQ(textOf(manifestRows(manifest), u"Song Titles"_s), u"Not reported"_s);
    QVariantList rows = sectionRows(manifest);
    EXPECT_EQ(rows.size(), 9);
    // The same section source feeds two rows: the status turns it into a sentence, while the
    // source row shows the raw word full_song.
    EXPECT_EQ(textOf(rows, u"Status"_s), u"Using full song as one section"_s);
    EXPECT_EQ(textOf(rows, u"Source"_s), u"full_song"_s);
    EXPECT_EQ(textOf(rows, u"Confidence"_s), u"0.80"_s);
    EXPECT_EQ(textOf(rows, u"Jump Sections Available"_s), u"No"_s);
    EXPECT_EQ(textOf(rows, u"Loop Sections Available"_s), u"Not reported"_s);
    EXPECT_EQ(textOf(rows, u"Section Names"_s), u"S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12"_s);
    // The manifest has section names, so no empty-card text is wanted even though its preview list
    // is empty.
    EXPECT_EQ(sectionsEmptyText(manifest), QString());

    // A preview replaces the names row.
    manifest.sectionsPreview = std::vector<PlaybackReadinessSectionPreview> { PlaybackReadinessSectionPreview {} };
    // One preview entry is enough to drop the names row, taking the count from nine to eight. The
    // entry is left at its defaults so that the placeholders for name and timing show up.
    EXPECT_EQ(sectionRows(manifest).size(), 8);
    // value(0) on an empty list gives an invalid variant and then an empty map, so a missing
    // preview fails the checks below instead of reading out of range.
    const QVariantMap preview = sectionPreview(manifest).value(0).toMap();
    EXPECT_EQ(preview.value(u"name"_s).toString(), u"Unnamed section"_s);
    EXPECT_EQ(preview.value(u"timing"_s).toString(), u"Timing not reported"_s);

    // Without a manifest the card keeps its eight fixed rows and has no names row, and the empty
    // text now has something to say.
    EXPECT_EQ(sectionRows(std::nullopt).size(), 8);
    EXPECT_EQ(sectionsEmptyText(std::nullopt), u"No section summary returned."_s);
}

// A missing block still yields its full set of rows, so a card keeps its shape whether or not the
// reply carried the data. The exact counts have to change along with any row added or removed.
TEST(PlaybackReadinessPanel, AbsentBlocksReadNotReported)
{
    const QVariantList gain = gainRows(std::nullopt);
    EXPECT_EQ(gain.size(), 20);
    // The flag is what marks a row as having no value, apart from the words in its text, so it
    // must be false on all twenty rows.
    for (const QVariant& row : gain) {
        EXPECT_FALSE(row.toMap().value(u"reported"_s).toBool());
    }
    EXPECT_EQ(routingRows(std::nullopt).size(), 6);
    EXPECT_EQ(stemsRows(std::nullopt).size(), 4);
    PlaybackReadinessResult result;
    const QVariantList diagnostics = diagnosticsRows(result, std::nullopt);
    EXPECT_EQ(diagnostics.size(), 15);
    EXPECT_EQ(textOf(diagnostics, u"Guide Analysis Cache"_s), u"Not reported"_s);

    // The privacy answers are set to false on purpose: a reported false reads "No", which must
    // stay distinct from "Not reported".
    result.privacy = PlaybackReadinessPrivacy { false, false, false };
    PlaybackGuideAnalysisCacheSummary cache;
    // The hit flag is set but the cache status is not. The two rows are independent: "Cache Hit"
    // turns to "Yes" while "Guide Analysis Cache" goes on reading "Not reported".
    cache.hit = true;
    const QVariantList filled = diagnosticsRows(result, cache);
    EXPECT_EQ(textOf(filled, u"Guide Analysis Cache"_s), u"Not reported"_s);
    EXPECT_EQ(textOf(filled, u"Cache Hit"_s), u"Yes"_s);
    EXPECT_EQ(textOf(filled, u"No Upload"_s), u"No"_s);
}

TEST(PlaybackReadinessPanel, GainRows)
{
    PlaybackReadinessGainStagingSummary gain;
    // 1.125 is exact in binary and lies midway between 1.12 and 1.13, so the expected "1.12" pins
    // how the formatter settles a tie. Rounding halves up would give "1.13".
    gain.maxPeak = 1.125;
    // 65432 ms is 65.432 seconds: one minute and five seconds, with the fraction dropped and the
    // seconds padded to two digits.
    gain.worstPositionMs = 65432;
    gain.safePlayGainDb = -6.5;
    gain.requestedGainClearsClipping = false;
    const QVariantList rows = gainRows(gain);
    EXPECT_EQ(textOf(rows, u"Max Peak"_s), u"1.12"_s);
    EXPECT_EQ(textOf(rows, u"Worst Position"_s), u"1:05"_s);
    EXPECT_EQ(textOf(rows, u"Recommended Safe Gain"_s), u"-6.50 dB"_s);
    EXPECT_EQ(textOf(rows, u"Requested Gain Verified"_s), u"No"_s);
}

TEST(PlaybackReadinessPanel, IssuesAndRecommendations)
{
    EXPECT_TRUE(issues({}).isEmpty());
    // The last field is the recommendation. The first issue leaves it out and the second gives an
    // empty string, and hasRecommendation tells these apart: false for the absent one, true for
    // the empty one.
    const QVariantList cards = issues({ PlaybackReadinessIssue { u"Warning"_s, std::nullopt, u"CLIP"_s, u"Clips"_s,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        PlaybackReadinessIssue { u"info"_s, std::nullopt, u"NOTE"_s, u"Note"_s, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, u""_s } });
    ASSERT_EQ(cards.size(), 2);
    // The severity arrives as "Warning" and is shown in capitals. Its colour is still found, so
    // the match must not depend on the capitals of the reply.
    EXPECT_EQ(cards[0].toMap().value(u"severity"_s).toString(), u"WARNING"_s);
    EXPECT_EQ(cards[0].toMap().value(u"color"_s).value<QColor>(), PlaybackFormatting::warningAmber());
    EXPECT_FALSE(cards[0].toMap().value(u"hasRecommendation"_s).toBool());
    EXPECT_EQ(cards[1].toMap().value(u"color"_s).value<QColor>(), PlaybackFormatting::infoBlue());
    EXPECT_TRUE(cards[1].toMap().value(u"hasRecommendation"_s).toBool());

    // Three ways to fill a row: a value with its unit, a value alone, and no value. In the last
    // case the message stands in and the unit is ignored, so "dB" is not tacked onto a sentence.
    const QVariantList rows = recommendationRows({
        PlaybackReadinessRecommendation { u"gain"_s, u"Lower it"_s, -6.0, u"dB"_s, std::nullopt },
        PlaybackReadinessRecommendation { u"gain_plain"_s, u"Lower it"_s, -6.0, std::nullopt, std::nullopt },
        PlaybackReadinessRecommendation { u"guide"_s, u"Add a guide track"_s, std::nullopt, u"dB"_s, std::nullopt },
    });
    EXPECT_EQ(textOf(rows, u"gain"_s), u"-6.00 dB"_s);
    EXPECT_EQ(textOf(rows, u"gain_plain"_s), u"-6.00"_s);
    EXPECT_EQ(textOf(rows, u"guide"_s), u"Add a guide track"_s);
}

TEST(PlaybackReadinessPanel, CacheStatusWords)
{
    using K = PlaybackGuideAnalysisCacheStatus::Kind;
    // The last case carries a status word outside the known kinds. It gets a general text, and the
    // word itself, "stale", is not shown to the user.
    const std::pair<PlaybackGuideAnalysisCacheStatus, const char16_t*> cases[] = {
        { K::hit, u"Guide analysis cached" },
        { K::miss, u"Guide analysis generated" },
        { K::refreshed, u"Guide analysis refreshed" },
        { K::bypassed, u"Guide analysis cache bypassed" },
        { K::unavailable, u"Guide analysis cache unavailable" },
        { K::readError, u"Guide analysis cache read issue" },
        { K::writeError, u"Guide analysis cache save issue" },
        { K::hitRuntimeUnavailable, u"Using cached guide sections; runtime unavailable" },
        { PlaybackGuideAnalysisCacheStatus::unknown(u"stale"_s), u"Guide analysis cache status unknown" },
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(cacheStatusText(status), QString::fromUtf16(text));
    }
}

TEST(PlaybackReadinessPanel, VerdictAndTiles)
{
    // A null result is a valid argument and means that no check has delivered anything yet.
    EXPECT_EQ(verdictLine(nullptr), u"No readiness result yet."_s);
    PlaybackReadinessResult result;
    result.status = PlaybackReadinessStatus::fail;
    EXPECT_EQ(verdictLine(&result), u"The endpoint reported blockers or errors."_s);
    PlaybackReadinessSummary summary;
    // One count is set to zero and the others are left unset. The first tile must read "0" and the
    // last one "-", so that a clean count is not confused with a missing one.
    summary.blockingCount = 0;
    const QVariantList tiles = summaryTiles(summary);
    // This has to stop the test on a wrong size, because tiles[12] below would otherwise read past
    // the end of the list.
    ASSERT_EQ(tiles.size(), 13);
    EXPECT_EQ(tiles[0].toMap().value(u"text"_s).toString(), u"0"_s);
    EXPECT_EQ(tiles[12].toMap().value(u"label"_s).toString(), u"Clipping Issues"_s);
    EXPECT_EQ(tiles[12].toMap().value(u"text"_s).toString(), u"-"_s);
}

} // namespace
