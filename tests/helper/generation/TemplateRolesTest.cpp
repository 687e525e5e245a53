// The template check and the build agree: every stem lands on the track the check said takes its
// role, for a template named the way bands name their tracks; the check names every track's stems
// in its answer, and asks about the track whose name says none, whose answer the build follows.

#include "helper/common/StemFixtures.h"

#include "helper/analysis/TemplatePreflight.h"
#include "helper/generation/ProjectBuilder.h"
#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeWav;

namespace {

TEST(TemplateRoles, EveryStemLandsOnTheTrackTheCheckPromised)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString projectDir = QDir(dir.path()).filePath(u"Band Template Project"_s);
    ASSERT_TRUE(QDir().mkpath(projectDir));
    LiveSetDocument document;
    document.version = LiveVersion::live12;
    for (const QString& name : { u"E.Gtr"_s, u"Pads/Keys"_s, u"Gtr. Ac"_s, u"BGV"_s, u"Click"_s, u"Audio 6"_s }) {
        LiveSetAudioTrack track;
        track.name = name;
        document.tracks.push_back(track);
    }
    const QString alsPath = QDir(projectDir).filePath(u"Band Template.als"_s);
    {
        QFile file(alsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(liveSetGzip(LiveSetWriter::toXml(document)));
    }

    // The check settles every track a band's name names and says which stems it takes; the one
    // whose name says nothing is asked about.
    const CTPreflightResponse preflight = templatePreflightResponse(analyzeTemplate(alsPath), u"Band"_s, alsPath);
    ASSERT_EQ(preflight.questions.size(), 1U);
    EXPECT_EQ(preflight.questions.front().trackName, u"Audio 6"_s);
    ASSERT_TRUE(preflight.trackRoles.has_value());
    ASSERT_EQ(preflight.trackRoles->size(), 6U);
    std::map<QString, QString> trackOfStems; // stems code -> the track the check promised
    for (const CTTemplateTrackRole& track : *preflight.trackRoles) {
        EXPECT_EQ(track.settled, track.trackName != u"Audio 6"_s) << track.trackName.toStdString();
        if (track.settled) {
            trackOfStems.emplace(track.stems, track.trackName);
        }
    }
    const std::map<QString, QString> promised { { u"electric_guitar"_s, u"E.Gtr"_s },
        { u"synth"_s, u"Pads/Keys"_s }, { u"acoustic_guitar"_s, u"Gtr. Ac"_s },
        { u"background_vocals"_s, u"BGV"_s }, { u"click"_s, u"Click"_s } };
    EXPECT_EQ(trackOfStems, promised);
    // It promises the tracks a build adds for stems no track takes, by the rule the build follows.
    ASSERT_TRUE(preflight.addedTracks.has_value());
    QStringList addedFor;
    for (const CTTemplateAddedTrack& added : *preflight.addedTracks) {
        addedFor.append(added.stems);
        EXPECT_EQ(added.why, u"no_track_of_role"_s);
    }
    EXPECT_EQ(addedFor, (QStringList { u"guide"_s, u"drums"_s, u"percussion"_s, u"bass"_s, u"lead_vocal"_s }));

    // Two songs, their stems named as bands name them; the bass and the drums have no track in the
    // template, and the user gave the asked track to stems: the first of them takes it.
    const auto stems = [&dir](const QString& song, const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) {
            paths.append(writeWav(QDir(dir.path()).filePath(u"Stems/%1/%2.wav"_s.arg(song, name)), 1));
        }
        return paths;
    };
    BuildPlan plan;
    plan.source = u"manual"_s;
    plan.projectName = u"Sunday"_s;
    plan.outputDir = QDir(dir.path()).filePath(u"Out"_s);
    plan.target = LiveVersion::live12;
    SongSpec first;
    first.title = u"First"_s;
    first.stemFiles = stems(u"First"_s, { u"E.Gtr"_s, u"Pads-Keys"_s, u"AG"_s, u"BGV"_s, u"Click"_s, u"Bass"_s, u"Drums"_s });
    SongSpec second;
    second.title = u"Second"_s;
    second.stemFiles = stems(u"Second"_s, { u"EG"_s, u"Pads & Keys"_s, u"Gtr. Ac"_s, u"BV"_s, u"Click"_s });
    plan.songs = { first, second };
    plan.customTemplate.strategy = u"matched_deep_merge"_s;
    plan.customTemplate.alsPath = alsPath;
    plan.customTemplate.projectDir = projectDir;
    plan.customTemplate.templateID = u"Band"_s;
    plan.customTemplate.trackRoles = { { preflight.questions.front().stableRef, u"stem_lane"_s } };
    const BuildOutcome outcome = buildProject(plan, {});
    ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed) << outcome.failure.message.toStdString();

    std::map<QString, QStringList> landed; // clip -> the tracks it is on
    for (const LiveSetReading::Track& track : LiveSetReader::readFile(outcome.setPath).tracks) {
        for (const LiveSetReading::Clip& clip : track.clips) {
            landed[clip.name].append(track.name);
        }
    }
    const std::map<QString, QStringList> expected { { u"E.Gtr"_s, { u"E.Gtr"_s } }, { u"EG"_s, { u"E.Gtr"_s } },
        { u"Pads-Keys"_s, { u"Pads/Keys"_s } }, { u"Pads & Keys"_s, { u"Pads/Keys"_s } },
        { u"AG"_s, { u"Gtr. Ac"_s } }, { u"Gtr. Ac"_s, { u"Gtr. Ac"_s } }, { u"BGV"_s, { u"BGV"_s } },
        { u"BV"_s, { u"BGV"_s } }, { u"Click"_s, { u"Click"_s, u"Click"_s } }, { u"Drums"_s, { u"Audio 6"_s } },
        { u"Bass"_s, { u"Bass"_s } } };
    EXPECT_EQ(landed, expected);
}

// A band's template written as Live writes one: an audio track of each name, nothing else.
QString writeTemplate(const QString& folder, const QString& name, const QStringList& tracks)
{
    const QString projectDir = QDir(folder).filePath(name + u" Project"_s);
    QDir().mkpath(projectDir);
    LiveSetDocument document;
    document.version = LiveVersion::live12;
    for (const QString& track : tracks) {
        document.tracks.push_back({ track, 0, {} });
    }
    const QString alsPath = QDir(projectDir).filePath(name + u".als"_s);
    QFile file(alsPath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(liveSetGzip(LiveSetWriter::toXml(document)));
    }
    return alsPath;
}

// Each stem of a build inside a split and a compact template, read back from the built set, is on
// the track a band would put it on, and the build adds no track where one of the template's fits.
TEST(TemplateRoles, EachStemIsReadBackOnTheTrackItsNameSays)
{
    const QStringList split { u"CLICK"_s, u"GUIDE"_s, u"KICK"_s, u"SNARE"_s, u"TOMS"_s, u"OVERHEADS"_s, u"PERC"_s,
        u"LOOPS"_s, u"BASS"_s, u"SYNTH BASS"_s, u"PIANO"_s, u"KEYS"_s, u"ORGAN"_s, u"PAD"_s, u"SYNTH"_s, u"STRINGS"_s,
        u"EG 1"_s, u"EG 2"_s, u"AG"_s, u"LEAD VOX"_s, u"BGVS"_s, u"CHOIR"_s };
    const QStringList compact { u"Click"_s, u"Guide"_s, u"Drums"_s, u"Bass"_s, u"E.Gtr"_s, u"A.Gtr"_s,
        u"Pads & Keys"_s, u"Synths"_s, u"Strings"_s, u"BGV"_s, u"Lead Vox"_s };
    // Song -> stem -> the track it is read back on, in the split template and in the compact one.
    struct Stem {
        QString name;
        QString onSplit;
        QString onCompact;
    };
    const std::vector<std::pair<QString, std::vector<Stem>>> songs {
        { u"Way Maker"_s,
            { { u"Way Maker - Click"_s, u"CLICK"_s, u"Click"_s }, { u"Way Maker - Kick"_s, u"KICK"_s, u"Drums"_s },
                { u"Way Maker - Snare"_s, u"SNARE"_s, u"Drums 2"_s },
                { u"Way Maker - Electric 2"_s, u"EG 2"_s, u"Electric Guitar"_s },
                { u"Way Maker - Electric 1"_s, u"EG 1"_s, u"E.Gtr"_s }, { u"Way Maker - Keys"_s, u"KEYS"_s, u"Pads & Keys"_s },
                { u"Way Maker - BGVs"_s, u"BGVS"_s, u"BGV"_s } } },
        { u"Gratitude"_s,
            { { u"Clk"_s, u"CLICK"_s, u"Click"_s }, { u"Toms"_s, u"TOMS"_s, u"Drums"_s }, { u"OH"_s, u"OVERHEADS"_s, u"Drums 2"_s },
                { u"Loop"_s, u"LOOPS"_s, u"Percussion"_s }, { u"Synth Bass"_s, u"SYNTH BASS"_s, u"Bass"_s },
                { u"Organ"_s, u"ORGAN"_s, u"Keys"_s }, { u"Pad"_s, u"PAD"_s, u"Pads & Keys"_s }, { u"Alto"_s, u"BGVS"_s, u"BGV"_s } } },
        { u"Cuán Grande Es Él"_s,
            { { u"Clic"_s, u"CLICK"_s, u"Click"_s }, { u"Bajo"_s, u"BASS"_s, u"Bass"_s },
                { u"Guitarra Acústica"_s, u"AG"_s, u"A.Gtr"_s }, { u"Teclados"_s, u"KEYS"_s, u"Pads & Keys"_s },
                { u"Sintetizadores"_s, u"SYNTH"_s, u"Synths"_s }, { u"Cuerdas"_s, u"STRINGS"_s, u"Strings"_s },
                { u"Coros"_s, u"BGVS"_s, u"BGV"_s }, { u"Voz"_s, u"LEAD VOX"_s, u"Lead Vox"_s } } },
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool splitTemplate : { true, false }) {
        SCOPED_TRACE(splitTemplate ? "split" : "compact");
        const QStringList& tracks = splitTemplate ? split : compact;
        const QString alsPath = writeTemplate(dir.path(), splitTemplate ? u"Split"_s : u"Compact"_s, tracks);
        BuildPlan plan;
        plan.source = u"manual"_s;
        plan.projectName = splitTemplate ? u"Split Sunday"_s : u"Compact Sunday"_s;
        plan.outputDir = QDir(dir.path()).filePath(u"Out"_s);
        plan.target = LiveVersion::live12;
        std::map<QString, QStringList> expected; // stem -> the track it is on
        for (const auto& [title, stems] : songs) {
            SongSpec song;
            song.title = title;
            for (const Stem& stem : stems) {
                song.stemFiles.append(writeWav(QDir(dir.path()).filePath(u"Stems/%1/%2.wav"_s.arg(title, stem.name)), 1));
                expected[stem.name].append(splitTemplate ? stem.onSplit : stem.onCompact);
            }
            plan.songs.push_back(song);
        }
        plan.customTemplate.strategy = u"matched_deep_merge"_s;
        plan.customTemplate.alsPath = alsPath;
        plan.customTemplate.projectDir = QFileInfo(alsPath).absolutePath();
        plan.customTemplate.templateID = plan.projectName;
        const BuildOutcome outcome = buildProject(plan, {});
        ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed) << outcome.failure.message.toStdString();

        std::map<QString, QStringList> landed;
        QStringList added;
        for (const LiveSetReading::Track& track : LiveSetReader::readFile(outcome.setPath).tracks) {
            if (!tracks.contains(track.name) && !track.clips.empty() && track.name != u"Sections"_s) {
                added.append(track.name);
            }
            for (const LiveSetReading::Clip& clip : track.clips) {
                if (expected.contains(clip.name)) { // not a section's clip
                    landed[clip.name].append(track.name);
                }
            }
        }
        for (auto& [stem, on] : landed) {
            on.sort();
        }
        EXPECT_EQ(landed, expected);
        // The split template has a track for every stem; the compact one lacks one for a loop, and
        // a song's snare, overheads, second guitar and organ find theirs taken by the song's others.
        added.sort();
        const QStringList addedToCompact { u"Drums 2"_s, u"Electric Guitar"_s, u"Keys"_s, u"Percussion"_s };
        EXPECT_EQ(added, splitTemplate ? QStringList {} : addedToCompact);
    }
}

// The answer the user gave a track whose name says nothing is what the build follows: answered
// synth, it takes the song's synth and never the second drum a lane of any role would; in a Spanish
// build the tracks added for the rest have Spanish names. The Live set records nothing else new.
TEST(TemplateRoles, AnAnsweredTrackTakesTheStemsTheAnswerNamesAndAddedTracksSpeakTheSetsLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString alsPath = writeTemplate(dir.path(), u"Banda"_s, { u"Batería"_s, u"Pista 7"_s, u"Teclados"_s });
    const CTPreflightResponse preflight = templatePreflightResponse(analyzeTemplate(alsPath), u"Banda"_s, alsPath);
    ASSERT_EQ(preflight.questions.size(), 1U);
    BuildPlan plan;
    plan.source = u"manual"_s;
    plan.projectName = u"Domingo"_s;
    plan.outputDir = QDir(dir.path()).filePath(u"Out"_s);
    plan.target = LiveVersion::live12;
    plan.guideLanguage = u"es"_s;
    SongSpec song;
    song.title = u"Canción"_s;
    for (const QString& stem : { u"Drums"_s, u"Snare"_s, u"Synth"_s, u"Loop"_s, u"Keys"_s }) {
        song.stemFiles.append(writeWav(QDir(dir.path()).filePath(u"Stems/Canción/%1.wav"_s.arg(stem)), 1));
    }
    plan.songs = { song };
    plan.customTemplate.strategy = u"matched_deep_merge"_s;
    plan.customTemplate.alsPath = alsPath;
    plan.customTemplate.projectDir = QFileInfo(alsPath).absolutePath();
    plan.customTemplate.templateID = u"Banda"_s;
    plan.customTemplate.trackRoles = { { preflight.questions.front().stableRef, u"stem_lane"_s, u"synth"_s } };
    const BuildOutcome outcome = buildProject(plan, {});
    ASSERT_EQ(outcome.kind, BuildOutcome::Kind::completed) << outcome.failure.message.toStdString();

    std::map<QString, QString> landed; // stem -> its track
    for (const LiveSetReading::Track& track : LiveSetReader::readFile(outcome.setPath).tracks) {
        for (const LiveSetReading::Clip& clip : track.clips) {
            landed.emplace(clip.name, track.name);
        }
    }
    const std::map<QString, QString> expected { { u"Drums"_s, u"Batería"_s }, { u"Snare"_s, u"Batería 2"_s },
        { u"Synth"_s, u"Pista 7"_s }, { u"Loop"_s, u"Percusión"_s }, { u"Keys"_s, u"Teclados"_s } };
    for (const auto& [stem, track] : expected) {
        EXPECT_EQ(landed[stem], track) << stem.toStdString();
    }
}

} // namespace
