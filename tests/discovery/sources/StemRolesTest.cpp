#include "discovery/SongSourceDetector.h"

#include "discovery/DiscoveryTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::SongSourceDetector;
using Audio = SongSourceDetector::ScannedAudioFile;

namespace {

std::vector<Audio> filesIn(const QString& folder, const QStringList& names)
{
    std::vector<Audio> files;
    for (const QString& name : names) {
        files.push_back({ folder + u'/' + name, folder, 1 });
    }
    return files;
}

TEST(StemRoles, ClassifiesBaseNamesByTheOrderedRoleTable)
{
    const std::pair<QString, QString> cases[] = {
        { u"01 Click"_s, u"Click"_s }, { u"Guide_Cues"_s, u"Guide/Cues"_s }, { u"Sub-Bass"_s, u"Synth Bass"_s },
        { u"Bass Synth"_s, u"Bass"_s }, { u"Lead Vox"_s, u"Lead Vocal"_s },
        { u"BGV 1"_s, u"Background Vocals/BGV"_s }, { u"Alto"_s, u"Choir"_s }, { u"Drums.Live"_s, u"Drums"_s },
        { u"Tracks"_s, u"Loops"_s }, { u"AG"_s, u"Guitars"_s }, { u"Keys (Pad)"_s, u"Keys/Piano/Organ"_s },
        { u"Synth Pad"_s, u"Pads/Strings"_s }, { u"Click-Track"_s, u"Click"_s }, { u"Perc"_s, u"Percussion"_s },
        { u"Full  Mix"_s, u"Mix/Master"_s }, { u"Count_Off"_s, u"Guide/Cues"_s }, { u"Vocals"_s, u"Vocals"_s },
        { u"CHŒUR Soprano"_s, u"Choir"_s },
    };
    for (const auto& [name, role] : cases) {
        const auto classified = SongSourceDetector::classifyStemRole(name);
        EXPECT_EQ(classified.role, role) << name.toStdString();
        EXPECT_EQ(classified.warning, std::nullopt) << name.toStdString();
    }
}

TEST(StemRoles, FlagsAmbiguousAndUnclearNames)
{
    const std::pair<QString, QString> cases[] = {
        { u"Vocal_FX"_s, u"Vocal FX is ambiguous and needs review."_s },
        { u"Lead Vocal FX"_s, u"Vocal FX is ambiguous and needs review."_s },
        { u"Kick"_s, u"Unclear stem role: Kick"_s },
        { u"Percs"_s, u"Unclear stem role: Percs"_s },
        { u"Leadvocal"_s, u"Unclear stem role: Leadvocal"_s },
    };
    for (const auto& [name, warning] : cases) {
        EXPECT_EQ(SongSourceDetector::classifyStemRole(name), (SongSourceDetector::StemRole { u"Other"_s, warning }))
            << name.toStdString();
    }
}

TEST(StemRoles, SummarisesFilesPerRole)
{
    const auto summary = SongSourceDetector::roleSummary(
        filesIn(u"/m/Song"_s, { u"Snare.wav"_s, u"Kick.wav"_s, u"Kick.aif"_s, u"Click.wav"_s }));
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary.at(u"Other"_s),
        (DetectedSongSourceRoleSummary { 3, { u"Kick.aif"_s, u"Kick.wav"_s, u"Snare.wav"_s }, true,
            { u"Unclear stem role: Snare"_s, u"Unclear stem role: Kick"_s } }));
    EXPECT_EQ(summary.at(u"Click"_s), (DetectedSongSourceRoleSummary { 1, { u"Click.wav"_s }, false, {} }));
}

TEST(StemFolderScore, AddsRolesFilesPlaceAndPathWords)
{
    const QStringList sixRoles { u"Click.wav"_s, u"Guide.wav"_s, u"Drums.wav"_s, u"Kick Drum.wav"_s, u"Bass.wav"_s,
        u"Keys.wav"_s, u"Piano.wav"_s, u"Organ.wav"_s, u"Lead Vox.wav"_s, u"Snare Drum.wav"_s };
    struct Case {
        QString folder;
        std::vector<Audio> files;
        QString chosen;
        double score;
    };
    std::vector<Audio> unclassifiable;
    for (int i = 0; i < 200; ++i) {
        unclassifiable.push_back({ u"/x/Song/Recorded/take%1.wav"_s.arg(i), u"/x/Song/Recorded"_s, 1 });
    }
    const Case cases[] = {
        { u"/x/Song/Stems"_s, filesIn(u"/x/Song/Stems"_s, sixRoles), u"/x/Song"_s, 72 + 10 + 120 },
        { u"/x/Song/Stems"_s, filesIn(u"/x/Song/Stems"_s, sixRoles), u"/x/Song/Stems"_s, 72 + 10 + 40 + 120 },
        { u"/x/Song/Samples/Imported"_s,
            filesIn(u"/x/Song/Samples/Imported"_s, { u"Kick Drum.wav"_s, u"Snare Drum.wav"_s, u"Drums.wav"_s }),
            u"/x/Song"_s, 12 + 3 + 140 + 120 + 50 },
        { u"/x/Song/Recorded"_s, unclassifiable, u"/x/Song"_s, 80 - 90 },
        { u"/Volumes/Audio/Song/Sub"_s, filesIn(u"/Volumes/Audio/Song/Sub"_s, { u"Click.wav"_s }),
            u"/Volumes/Audio/Song"_s, 12 + 1 + 120 },
        // Path words are whole components: "multi_tracks" is none, "multi tracks" is one.
        { u"/x/multi_tracks"_s, filesIn(u"/x/multi_tracks"_s, { u"Click.wav"_s }), u"/y"_s, 12 + 1 },
        { u"/x/Multi Tracks"_s, filesIn(u"/x/Multi Tracks"_s, { u"Click.wav"_s }), u"/y"_s, 12 + 1 + 120 },
        { u"/x/Ableton Project Info/Project"_s, filesIn(u"/x/Ableton Project Info/Project"_s, { u"Click.wav"_s }),
            u"/y"_s, 12 + 1 + 50 - 90 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SongSourceDetector::stemFolderScore(c.folder, c.files, c.chosen), c.score) << c.folder.toStdString();
    }
    EXPECT_EQ(SongSourceDetector::likelyStemFolder(u"/x/Song"_s, unclassifiable), u"/x/Song/Recorded"_s);
}

TEST(StemFolderScore, PrefersTheHigherScoreThenTheShorterPath)
{
    const QStringList drums { u"Drums.wav"_s, u"Drum Kit.wav"_s, u"Drums Live.wav"_s, u"Drum.wav"_s };
    std::vector<Audio> files = filesIn(u"/a/Three"_s, drums);
    const auto one = filesIn(u"/a/One"_s, drums);
    files.insert(files.end(), one.begin(), one.end());
    EXPECT_EQ(SongSourceDetector::stemFolderScore(u"/a/One"_s, one, u"/a"_s), 16);
    EXPECT_EQ(SongSourceDetector::likelyStemFolder(u"/a"_s, files), u"/a/One"_s);

    const auto stems = filesIn(u"/a/Three/Stems"_s, { u"Click.wav"_s });
    files.insert(files.end(), stems.begin(), stems.end());
    EXPECT_EQ(SongSourceDetector::likelyStemFolder(u"/a"_s, files), u"/a/Three/Stems"_s);
    EXPECT_EQ(SongSourceDetector::likelyStemFolder(u"/a"_s, {}), std::nullopt);
}

TEST(LiveSetChoice, PrefersSetsOutsideBackupsThenTheSmallerName)
{
    EXPECT_EQ(SongSourceDetector::likelyMainLiveSet({ u"/s/A/Zed.als"_s, u"/s/Backup/Alpha.als"_s }, u"/s"_s),
        u"/s/A/Zed.als"_s);
    EXPECT_EQ(SongSourceDetector::likelyMainLiveSet({ u"/s/Backup/B.als"_s, u"/s/BACKUP/A.als"_s }, u"/s"_s),
        u"/s/BACKUP/A.als"_s);
    // "My Backup" is not a backup folder.
    EXPECT_EQ(SongSourceDetector::likelyMainLiveSet({ u"/s/Backup/A.als"_s, u"/s/My Backup/B.als"_s }, u"/s"_s),
        u"/s/My Backup/B.als"_s);
    // The one set directly in the chosen folder wins; two there leave the choice to the user.
    EXPECT_EQ(SongSourceDetector::likelyMainLiveSet({ u"/s/A/A.als"_s, u"/s/Z.als"_s }, u"/s"_s), u"/s/Z.als"_s);
    EXPECT_EQ(SongSourceDetector::likelyMainLiveSet({ u"/s/Y.als"_s, u"/s/Z.als"_s }, u"/s"_s), std::nullopt);
    EXPECT_EQ(SongSourceDetector::likelyMainLiveSet({}, u"/s"_s), std::nullopt);
}

TEST(SourceJudgement, MarksMediaFoldersAndTooBroadChoices)
{
    EXPECT_EQ(SongSourceDetector::mediaFolderCandidates({ u"/x/Song/Samples/Processed/Freeze"_s, u"/x/Song/Loops"_s,
                  u"/x/Song/Stems/Loops"_s, u"/x/Song/Ableton/Samples/Imported/Kit"_s, u"/x/Song/Backup"_s }),
        (QStringList { u"/x/Song/Ableton/Samples/Imported/Kit"_s, u"/x/Song/Samples/Processed/Freeze"_s,
            u"/x/Song/Stems/Loops"_s }));

    const QString home = u"/home/sam"_s;
    const std::pair<QString, bool> cases[] = {
        { u"/home/sam"_s, true }, { u"/home/sam/"_s, true }, { u"/home/sam/Downloads"_s, true },
        { u"/x/DESKTOP"_s, true }, { u"/x/Down-loads"_s, false }, { u"/home/sam/Music"_s, false },
    };
    for (const auto& [folder, tooBroad] : cases) {
        EXPECT_EQ(SongSourceDetector::isTooBroad(folder, home), tooBroad) << folder.toStdString();
    }
}

} // namespace
