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

} // namespace
