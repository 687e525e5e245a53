// The shared text and colour rules of the playback panels, and the title and key read from a
// stems folder's name.

#include "ui/playback/PlaybackFormatting.h"
#include "ui/playback/PlaybackTitleKeyInference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace PlaybackFormatting;

namespace {

// Checks the playback text, colour, number and folder name helpers against literal expected
// results, with no state shared between tests. The larger sets are tables run in a loop, where
// SCOPED_TRACE names the failing row and EXPECT lets the remaining rows run. Much of the checking
// is about keeping a missing value apart from zero or blank text. For that, optional texts pass
// through a helper that quotes a present value and prints none for an absent one, so an empty
// title shows as "" and cannot be confused with no title.
std::string show(const std::optional<QString>& text)
{
    return text ? "\"" + text->toStdString() + "\"" : std::string("none");
}

TEST(PlaybackFormatting, ClockAndDurationTexts)
{
    struct Case {
        qint64 ms;
        const char16_t* clock;
        const char16_t* duration;
    };
    // Milliseconds are cut off, not rounded: 59999 gives 0:59. Negative times show as zero, and
    // minutes run past 59 instead of turning into hours, so 3601000 ms is 3601 s, or 60:01. The
    // clock pads seconds to two digits and the duration does not: 65432 ms gives 1:05 and 1m 5s.
    const Case cases[] = {
        { 0, u"0:00", u"0m 0s" },
        { -1, u"0:00", u"0m 0s" },
        { -999, u"0:00", u"0m 0s" },
        { -1000, u"0:00", u"0m 0s" },
        { -5000, u"0:00", u"0m 0s" },
        { 59999, u"0:59", u"0m 59s" },
        { 60000, u"1:00", u"1m 0s" },
        { 65432, u"1:05", u"1m 5s" },
        { 185000, u"3:05", u"3m 5s" },
        { 600000, u"10:00", u"10m 0s" },
        { 3600000, u"60:00", u"60m 0s" },
        { 3601000, u"60:01", u"60m 1s" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(clockText(c.ms), QString::fromUtf16(c.clock));
        EXPECT_EQ(minutesSecondsText(c.ms), QString::fromUtf16(c.duration));
    }
}

// One section is changed step by step, so each expectation depends on the assignments above it. An
// end without a start counts as no timing, while a start alone is enough for a text.
TEST(PlaybackFormatting, SectionTimingText)
{
    PlaybackReadinessSectionPreview section;
    EXPECT_EQ(sectionTimingText(section), u"Timing not reported"_s);
    section.endMs = 72000;
    EXPECT_EQ(sectionTimingText(section), u"Timing not reported"_s);
    section.endMs.reset();
    section.startMs = 5000;
    EXPECT_EQ(sectionTimingText(section), u"Starts 0:05"_s);
    // Zero is a reported start, not a missing one, so the range appears; 72000 ms is 72 s, hence
    // 1:12.
    section.startMs = 0;
    section.endMs = 72000;
    EXPECT_EQ(sectionTimingText(section), u"0:00 - 1:12"_s);
}

TEST(PlaybackFormatting, SectionSourceNoteAndFallbackReason)
{
    const QString unavailable = u"Guide section detection is not available in this runtime"_s;
    EXPECT_EQ(sectionSourceNote(std::nullopt), std::nullopt);
    // A summary with nothing set gives no note, whereas a source explicitly set to unknown gets a
    // text of its own below.
    PlaybackReadinessManifestSummary summary;
    EXPECT_EQ(sectionSourceNote(summary), std::nullopt);

    struct Case {
        PlaybackReadinessSectionSource source;
        std::optional<QString> reason;
        QString note;
    };
    const Case cases[] = {
        { PlaybackReadinessSectionSource::guideDetected, std::nullopt, u"Sections detected from guide track"_s },
        { PlaybackReadinessSectionSource::fallback, std::nullopt, u"Using fallback sections"_s },
        { PlaybackReadinessSectionSource::fallback, u"guide_analysis_dependency_unavailable"_s, unavailable },
        // The note compares the reason as stored; spaces around it make it another reason.
        { PlaybackReadinessSectionSource::fallback, u" guide_analysis_dependency_unavailable "_s,
            u"Using fallback sections"_s },
        { PlaybackReadinessSectionSource::fullSong, std::nullopt, u"Using full song as one section"_s },
        { PlaybackReadinessSectionSource::unknown, std::nullopt, u"Section source unavailable"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.source).toStdString() + " " + show(c.reason));
        summary.sectionSource = c.source;
        // Set on every pass, even to nullopt, so a reason from the row before cannot leak into
        // this one.
        summary.fallbackReason = c.reason;
        EXPECT_EQ(sectionSourceNote(summary), c.note);
    }

    // Unlike the note, this text trims the reason before comparing it. A blank reason counts as
    // none, and an unrecognised one is passed through trimmed.
    EXPECT_EQ(fallbackReasonText(std::nullopt), std::nullopt);
    EXPECT_EQ(fallbackReasonText(u" \n\t "_s), std::nullopt);
    EXPECT_EQ(fallbackReasonText(u" guide_analysis_dependency_unavailable \n"_s), unavailable);
    EXPECT_EQ(fallbackReasonText(u"  no_guide_track "_s), u"no_guide_track"_s);
}

TEST(PlaybackFormatting, ValueTexts)
{
    EXPECT_EQ(decibelText(std::nullopt), std::nullopt);
    EXPECT_EQ(decibelText(-30.0), u"-30.00 dB"_s);
    EXPECT_EQ(decibelText(0.0), u"0.00 dB"_s);
    EXPECT_EQ(decibelText(-6.5), u"-6.50 dB"_s);
    // printf keeps the sign of a negative value that shows as zero.
    EXPECT_EQ(decibelText(-0.004), u"-0.00 dB"_s);
    EXPECT_EQ(twoDecimals(-6.004), u"-6.00"_s);
    EXPECT_EQ(twoDecimals(0.8), u"0.80"_s);
    EXPECT_EQ(yesNoText(true), u"Yes"_s);
    EXPECT_EQ(yesNoText(false), u"No"_s);
    EXPECT_EQ(yesNoText(std::nullopt), std::nullopt);
    EXPECT_EQ(countText(0), u"0"_s);
    EXPECT_EQ(countText(12), u"12"_s);
    // Counts are not clamped at zero the way the clock texts are.
    EXPECT_EQ(countText(-1), u"-1"_s);
    EXPECT_EQ(countText(std::nullopt), std::nullopt);
}

// Severity ignores case but not spaces, so " error" falls to the default blue. The match is on the
// whole word: "warn" does not count as "warning".
TEST(PlaybackFormatting, Colours)
{
    EXPECT_EQ(severityColor(u"ERROR"_s), errorRed());
    EXPECT_EQ(severityColor(u"blocking"_s), errorRed());
    EXPECT_EQ(severityColor(u"Warning"_s), warningAmber());
    EXPECT_EQ(severityColor(u"warn"_s), infoBlue());
    EXPECT_EQ(severityColor(u" error"_s), infoBlue());
    EXPECT_EQ(severityColor(QString()), infoBlue());
    // QColor stores its channels as integers, so a fraction such as 0.58 may not come back exactly
    // and needs a tolerance.
    EXPECT_NEAR(softRed().redF(), 1.0, 1e-3);
    EXPECT_NEAR(softRed().greenF(), 0.58, 1e-3);
    EXPECT_NEAR(infoBlue().greenF(), 0.62, 1e-3);
}

TEST(PlaybackFormatting, NumbersReadThePosixWayAndWhole)
{
    struct Case {
        QString text;
        std::optional<double> value;
    };
    // Outer spaces are dropped, then the whole remaining text must be one finite decimal number. A
    // unit, a decimal comma or a second sign rejects it, and 1e999 is refused because it overflows
    // a double.
    const Case cases[] = {
        { u"120"_s, 120.0 },
        { u"  120 \n"_s, 120.0 },
        { u"-6.5"_s, -6.5 },
        { u"+3"_s, 3.0 },
        { u"1e2"_s, 100.0 },
        { u".5"_s, 0.5 },
        { u"120 bpm"_s, std::nullopt },
        { u"6,5"_s, std::nullopt },
        { u"abc"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"+-3"_s, std::nullopt },
        { u"inf"_s, std::nullopt },
        { u"nan"_s, std::nullopt },
        { u"1e999"_s, std::nullopt },
        { u"0x10"_s, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(parseNumber(c.text), c.value);
    }
}

// A path shows as its last component, with a trailing slash ignored. The root has no such
// component and shows as the slash itself.
TEST(PlaybackFormatting, PathTextsAndDetailRows)
{
    const QString placeholder = u"No stems folder selected"_s;
    EXPECT_EQ(pathDisplayText(u"   "_s, placeholder), placeholder);
    EXPECT_EQ(pathDisplayText(u"  /Music/Stems/Song A  "_s, placeholder), u"Song A"_s);
    EXPECT_EQ(pathDisplayText(u"/Music/Stems/Song A/"_s, placeholder), u"Song A"_s);
    EXPECT_EQ(pathDisplayText(u"/Music/No Click"_s, placeholder), u"No Click"_s);
    EXPECT_EQ(pathDisplayText(u"/"_s, placeholder), u"/"_s);

    // Blank text is treated like a missing value. The reported flag lets a reader of the row tell
    // the filler from a real value without comparing texts.
    const QVariantMap blank = detailRow(u"Title"_s, u"   "_s);
    EXPECT_EQ(blank.value(u"text"_s).toString(), u"Not reported"_s);
    EXPECT_FALSE(blank.value(u"reported"_s).toBool());
    EXPECT_EQ(detailRow(u"Title"_s, std::nullopt).value(u"text"_s).toString(), u"Not reported"_s);
    const QVariantMap shown = detailRow(u"Title"_s, u" Way Maker "_s);
    EXPECT_EQ(shown.value(u"text"_s).toString(), u"Way Maker"_s);
    EXPECT_TRUE(shown.value(u"reported"_s).toBool());
    EXPECT_EQ(shown.value(u"label"_s).toString(), u"Title"_s);
}

TEST(PlaybackTitleKey, FolderNames)
{
    struct Case {
        QString path;
        std::optional<QString> title;
        std::optional<QString> key;
    };
    // The last path component is used, less a closing "stems" in either case, even when joined to
    // the word. A "key of" phrase is tried before the hyphen rule, which needs a single hyphen:
    // "Song - Live - G" stays whole. Keys need a capital letter, and a flat sign becomes b. A key
    // in round brackets leaves the title unread, while one in square brackets is read and leaves
    // "[" behind. The "key of" path also strips a trailing underscore from the title; the hyphen
    // rule keeps it.
    const Case cases[] = {
        { u"/Music/Amazing Grace - G Stems"_s, u"Amazing Grace"_s, u"G"_s },
        { u"Goodness of God key of A"_s, u"Goodness of God"_s, u"A"_s },
        { u"Goodness of God - Key of Bb stems"_s, u"Goodness of God"_s, u"Bb"_s },
        { u"Way Maker (Key of D) Stems"_s, u"Way Maker"_s, std::nullopt },
        { u"Song - F#m"_s, u"Song"_s, u"F#m"_s },
        { u"Song - E\u266D"_s, u"Song"_s, u"Eb"_s },
        { u"Song - Live - G"_s, u"Song - Live - G"_s, std::nullopt },
        { u"Song - g"_s, u"Song - g"_s, std::nullopt },
        { u"Song [Key of D]"_s, u"Song ["_s, u"D"_s },
        { u"STEMS"_s, u""_s, std::nullopt },
        { u"SongStems"_s, u"Song"_s, std::nullopt },
        { u"/Music/Stems/Oceans - D Stems/"_s, u"Oceans"_s, u"D"_s },
        // Only the first "key of" counts; its word is no key, so the hyphen rule runs on the base.
        { u"Key of Love - C"_s, u"Key of Love"_s, u"C"_s },
        { u"My_Song_ - key of C#"_s, u"My_Song"_s, u"C#"_s },
        { u"My_Song_ - C#"_s, u"My_Song_"_s, u"C#"_s },
        { u" - A"_s, std::nullopt, u"A"_s },
        { u"   "_s, std::nullopt, std::nullopt },
        { u""_s, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const InferredTitleAndKey inferred = inferTitleAndKey(c.path);
        EXPECT_EQ(show(inferred.title), show(c.title));
        EXPECT_EQ(show(inferred.key), show(c.key));
    }
}

} // namespace
