// The workspace's small rules: the song fields' display and entry, the status words of the inline
// analysis, the recommendation line and the File Access table.

#include "ui/setbuilder/SetBuilderTexts.h"

#include "../common/LookAcrossSizes.h"
#include "model/SetBuilderGenerationOptionsState.h"
#include "services/L10n.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace cvl::ui::setbuilder;
using R = SetBuilderReadinessStatus;

TEST(SetBuilderTexts, BpmEntryAndDisplay)
{
    struct Case {
        QString typed;
        std::optional<double> stored;
        QString shown;
    };
    const Case cases[] = {
        { u" 98 "_s, 98, u"98"_s },
        { u"120.0"_s, 120, u"120"_s },
        { u"92.46"_s, 92.46, u"92.5"_s },
        { u"1e2"_s, 100, u"100"_s },
        { u"0x10"_s, 16, u"16"_s },
        { u"abc"_s, std::nullopt, u""_s },
        { u"120bpm"_s, std::nullopt, u""_s },
        { u"  "_s, std::nullopt, u""_s },
        { u""_s, std::nullopt, u""_s },
        { u"92,5"_s, std::nullopt, u""_s },
    };
    for (const Case& c : cases) {
        const std::optional<double> stored = parseBpm(c.typed);
        EXPECT_EQ(stored, c.stored) << c.typed.toStdString();
        EXPECT_EQ(bpmDisplay(stored), c.shown) << c.typed.toStdString();
    }
    // Values without a whole-number form never fail to show.
    EXPECT_EQ(parseBpm(u"1e400"_s), std::numeric_limits<double>::infinity());
    EXPECT_EQ(bpmDisplay(std::numeric_limits<double>::infinity()), u"inf"_s);
    EXPECT_EQ(bpmDisplay(1e300), QString::asprintf("%.1f", 1e300));
    EXPECT_TRUE(std::isnan(*parseBpm(u"nan"_s)));
    EXPECT_EQ(bpmDisplay(std::nan("")), u"nan"_s);
}

TEST(SetBuilderTexts, KeyAndTimeAreTrimmedAndBlankClears)
{
    EXPECT_EQ(trimmedFieldValue(u" Am "_s), u"Am"_s);
    EXPECT_EQ(trimmedFieldValue(u" \n "_s), std::nullopt);
    EXPECT_EQ(trimmedFieldValue(u"6/8"_s), u"6/8"_s);
}

TEST(SetBuilderTexts, TitleCasedStatusAndSectionSource)
{
    EXPECT_EQ(titleCasedStatus(u"needs_project_folder_access"_s), u"Needs Project Folder Access"_s);
    EXPECT_EQ(titleCasedStatus(u"__needs__review_"_s), u"Needs Review"_s);
    EXPECT_EQ(titleCasedStatus(u""_s), u""_s);
    EXPECT_EQ(sectionSourceLabel(std::nullopt), u"Unknown"_s);
    EXPECT_EQ(sectionSourceLabel(u"marker_track"_s), u"Marker"_s);
    EXPECT_EQ(sectionSourceLabel(u"midi_clip"_s), u"MIDI"_s);
    EXPECT_EQ(sectionSourceLabel(u"locator"_s), u"Locator"_s);
    EXPECT_EQ(sectionSourceLabel(u"unknown"_s), u"Unknown"_s);
    EXPECT_EQ(sectionSourceLabel(u"locators"_s), u"locators"_s);
}

TEST(SetBuilderTexts, SongSessionStatusBadge)
{
    AttachedALSAnalysis safe;
    safe.safeToArrange = true;
    AttachedALSAnalysis withWarning;
    withWarning.safetyWarnings = { u"Tempo changes"_s };
    const AttachedALSAnalysis empty;
    using A = ReviewedSongAnalysisStatus;
    struct Case {
        A status;
        std::optional<AttachedALSAnalysis> analysis;
        StatusText expected;
    };
    const Case cases[] = {
        { A::ready, safe, { u"Ready"_s, R::ready } },
        { A::ready, withWarning, { u"Needs Review"_s, R::needsReview } },
        { A::ready, empty, { u"Not Ready"_s, R::notReady } },
        { A::pending, std::nullopt, { u"Analyzing"_s, R::needsReview } },
        { A::ready, std::nullopt, { u"Needs Review"_s, R::previewOnly } },
        { A::failed, std::nullopt, { u"Not Ready"_s, R::notReady } },
        // The analysis decides even while the status says otherwise.
        { A::pending, safe, { u"Ready"_s, R::ready } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(songSessionStatusBadge(c.status, c.analysis), c.expected) << c.expected.text.toStdString();
    }
}

TEST(SetBuilderTexts, RecommendationLine)
{
    using S = SetBuilderSourceAccessStatus;
    using T = SetBuilderSongSourceType;
    DetectedSongSource withSession;
    withSession.likelyMainALS = u"/songs/a/a.als"_s;
    DetectedSongSource withAudio;
    withAudio.audioFilesFoundCount = 4;
    const DetectedSongSource nothing;
    const auto summary = [](T type, std::optional<S> access, R optionStatus) {
        SetBuilderSongSourceSummary value;
        value.sourceType = type;
        value.selectedOptionStatus = optionStatus;
        if (access) {
            value.sourceAccess = SetBuilderSourceAccessState {};
            value.sourceAccess->accessStatus = *access;
        }
        return value;
    };
    const QString grant = u"Corvalune found an Ableton session. Grant access to the project folder to verify its media."_s;
    const QString found = u"Corvalune found an Ableton session. Use it for the arrangement and media."_s;
    const QString audio = u"Corvalune found audio inside this folder."_s;
    const QString choose
        = u"Choose the downloaded song/project folder, or use structure only if no audio is needed."_s;
    struct Case {
        const DetectedSongSource* detection;
        SetBuilderSongSourceSummary summary;
        QString symbol;
        QString message;
        StatusText badge;
    };
    const Case cases[] = {
        // A grant is asked for even without a main Live set.
        { &nothing, summary(T::songSession, S::needsFolderAccess, R::needsReview), u"waveform"_s, grant,
            { u"Needs Folder Access"_s, R::needsReview } },
        { &withSession, summary(T::both, S::likelyMediaNearby, R::needsReview), u"music.note.list"_s, grant,
            { u"Needs Project Folder Access"_s, R::needsReview } },
        { &withSession, summary(T::songSession, S::folderTooBroad, R::blocked), u"music.note.list"_s, found,
            { u"Needs Review"_s, R::needsReview } },
        { &withSession, summary(T::songSession, S::missingMedia, R::blocked), u"music.note.list"_s, found,
            { u"Missing Media"_s, R::blocked } },
        { &withSession, summary(T::songSession, S::permissionBlocked, R::blocked), u"music.note.list"_s, found,
            { u"Permission Blocked"_s, R::blocked } },
        { &withSession, summary(T::both, S::accessReady, R::supportPreview), u"music.note.list"_s, found,
            { u"Support Preview"_s, R::supportPreview } },
        // Stems take the option's own status, whatever the access check says.
        { &withAudio, summary(T::stems, S::missingMedia, R::ready), u"waveform"_s, audio, { u"Ready"_s, R::ready } },
        { &nothing, summary(T::structureOnly, std::nullopt, R::ready), u"waveform"_s, choose, { u"Ready"_s, R::ready } },
    };
    for (const Case& c : cases) {
        const Recommendation line = recommendation(*c.detection, c.summary);
        EXPECT_EQ(line.symbol, c.symbol);
        EXPECT_EQ(line.message, c.message);
        EXPECT_EQ(line.badge, c.badge) << c.badge.text.toStdString() << " got " << line.badge.text.toStdString();
    }
}

TEST(SetBuilderTexts, FileAccessStatusTable)
{
    using F = SetBuilderFileAccessStatus;
    const std::pair<F, std::pair<QString, R>> table[] = {
        { F::disabled, { u"Disabled"_s, R::previewOnly } },
        { F::needsValidation, { u"Needs Validation"_s, R::needsReview } },
        { F::accessReady, { u"Access Ready"_s, R::ready } },
        { F::folderUnavailable, { u"Folder Unavailable"_s, R::blocked } },
        { F::permissionBlocked, { u"Permission Blocked"_s, R::blocked } },
        { F::unsupported, { u"Unsupported"_s, R::blocked } },
    };
    for (const auto& [status, expected] : table) {
        EXPECT_EQ(fileAccessStatusText(status), expected.first);
        EXPECT_EQ(fileAccessBadgeStatus(status), expected.second);
    }
}

// The marker modes' texts a session stores for its project file are the English string table's, the
// ones the screens show: the stored texts named a recogniser the engine does not use.
TEST(SetBuilderTexts, StoredMarkerModeTextsAreTheEnglishTables)
{
    const cvl::test::ui::InterfaceLanguage english(u"en"_s);
    for (const GenerationMarkerMode mode : allGenerationMarkerModes()) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        const QString key = u"generate.options.markers."_s + rawValue(mode);
        EXPECT_EQ(label(mode), L10n::string(key));
        EXPECT_EQ(detail(mode), L10n::string(key + u".subtitle"_s));
        const SetBuilderGenerationOptionsState state = SetBuilderGenerationOptionsState::make(mode, GuideLanguage::english);
        EXPECT_EQ(state.markerModeLabel, label(mode));
        EXPECT_EQ(state.markerModeDetail, detail(mode));
    }
    const SetBuilderGenerationOptionsState fresh;
    EXPECT_EQ(fresh.markerModeDetail, L10n::string(u"generate.options.markers.regular.subtitle"_s));
}
