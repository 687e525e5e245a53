// Sets built by the running engine program as the app asks for them (a plan from Planning Center,
// songs whose stems folders hold a spoken guide), each .als unpacked and read back element by
// element: every locator's time and name against where each cue was spoken, the clips and tempo
// under them, the result's warnings, and the guide-analysis cache a second look meets.
#include "EngineUnderTest.h"
#include "SetFigures.h"
#include "helper/common/StemFixtures.h"
#include "helper/guide/GuideCorpus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;
using namespace cvl::test;

namespace {

// One song of a plan: its guide spoken (a corpus guide) or silent, and a bass stem as long.
struct PlannedSong {
    QString title;
    std::optional<CorpusGuide> guide; // none: a silent guide
    QStringList sequence; // the plan's arrangement
    double tempo = 120;
    double seconds = 40; // the stems' length; a spoken guide's own
};

struct Expected {
    double time;
    QString name;
};

double fileSeconds(const QString& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        return 0;
    }
    sf_close(file);
    return static_cast<double>(info.frames) / info.samplerate;
}

// A guide of the corpus by name, or one of this test's own: a Spanish voice the corpus has not, which
// the recogniser hears whole (the corpus' other Spanish voices each miss a cue, which the corpus
// test counts).
CorpusGuide corpusGuide(const QString& name)
{
    if (name == u"es-slow") {
        return { u"es-slow"_s, u"es"_s, u"es"_s, 150, 96, 4, 30,
            { { 1, u"Intro"_s, u"Intro"_s }, { 5, u"Verso uno"_s, u"Verse 1"_s }, { 9, u"Coro"_s, u"Chorus"_s },
                { 13, u"Verso dos"_s, u"Verse 2"_s }, { 17, u"Coro"_s, u"Chorus"_s }, { 21, u"Puente"_s, u"Bridge"_s },
                { 25, u"Final"_s, u"Ending"_s } },
            0.04, 0.005, true, 24 };
    }
    for (const CorpusGuide& guide : guideCorpus()) {
        if (guide.name == name) {
            return guide;
        }
    }
    return {};
}

class GuideSetReadBack : public ::testing::Test {
protected:
    // Lays out each song's folder in the stems library: "<title> - Guide.wav" and "<title> - Bass.wav".
    bool layOut(std::vector<PlannedSong>& songs)
    {
        for (PlannedSong& song : songs) {
            const QString folder = QDir(library.path()).filePath(song.title);
            QDir().mkpath(folder);
            const QString guidePath = QDir(folder).filePath(song.title + u" - Guide.wav"_s);
            if (song.guide) {
                const QString made = makeGuide(*song.guide);
                if (made.isEmpty() || !QFile::copy(made, guidePath)) {
                    return false;
                }
                song.seconds = fileSeconds(guidePath);
                song.tempo = song.guide->tempo;
            } else if (writeWav(guidePath, song.seconds).isEmpty()) {
                return false;
            }
            if (writeWav(QDir(folder).filePath(song.title + u" - Bass.wav"_s), song.seconds).isEmpty()) {
                return false;
            }
        }
        return true;
    }

    cvl::standin::PlanningCenterStandinOptions plans(const std::vector<PlannedSong>& songs)
    {
        cvl::standin::PlanningCenterPlan plan { "plan-1", "Readback", 3, {} };
        int n = 0;
        for (const PlannedSong& song : songs) {
            plan.items.push_back(planSong("item-" + std::to_string(++n), song.title, "G", song.tempo, "4/4",
                static_cast<int>(song.seconds), song.sequence));
        }
        cvl::standin::PlanningCenterStandinOptions options;
        options.serviceTypes = { { "st-1", "Sunday", { plan } } };
        return options;
    }

    EngineGenerationRequest request(
        const QString& name, const QString& language, const QString& labels, const QString& mode, const QString& live)
    {
        // As the generate screen's start makes it (makePlanGenerationRequest): the plan, the library,
        // the options card's choices.
        EngineGenerationRequest request;
        request.serviceTypeID = u"st-1"_s;
        request.planID = u"plan-1"_s;
        request.outputPath = output.path();
        request.stemsPath = library.path();
        request.projectName = name;
        request.abletonVersion = live;
        request.targetAbletonVersion = u"live_"_s + live;
        request.options.includeStems = true;
        request.includeDynamicSections = false;
        request.projectLabelSource = labels;
        request.locatorMode = mode;
        request.guideLanguage = language;
        return request;
    }

    // A heard section's name in the words of its guide's language ("Verse 1" from a Spanish guide is
    // "Verso 1"), as the set names it.
    static QString inGuideLanguage(const QString& english, const QString& language)
    {
        if (language != u"es"_s) {
            return english;
        }
        static const std::vector<std::pair<QString, QString>> spanish { { u"Pre-Chorus"_s, u"Precoro"_s },
            { u"Chorus"_s, u"Coro"_s }, { u"Verse"_s, u"Verso"_s }, { u"Bridge"_s, u"Puente"_s },
            { u"Ending"_s, u"Final"_s }, { u"Interlude"_s, u"Interludio"_s } };
        for (const auto& [kind, word] : spanish) {
            if (english == kind || english.startsWith(kind + u' ')) {
                return word + english.mid(kind.size());
            }
        }
        return english;
    }

    // Where each locator must be: the songs laid end to end (each starts on the bar after its longest
    // stem, plus two bars), each spoken cue's section on its bar, named by the guide or the plan.
    static std::vector<Expected> expectedLocators(const std::vector<PlannedSong>& songs, const QString& labels,
        const QString& mode, const QString& language = u"en"_s)
    {
        std::vector<Expected> expected;
        if (mode == u"off") {
            return expected;
        }
        double start = 0;
        for (const PlannedSong& song : songs) {
            expected.push_back({ start, song.title });
            if (song.guide) {
                for (size_t n = 0; n < song.guide->cues.size(); ++n) {
                    const QString name = labels == u"pco" ? song.sequence[static_cast<qsizetype>(n)]
                                                          : inGuideLanguage(song.guide->cues[n].expected, language);
                    expected.push_back(
                        { start + song.guide->cues[n].bar * 4.0, mode == u"ableset" ? u"> "_s + name : name });
                }
            }
            const double beats = song.seconds * song.tempo / 60.0;
            start += (std::ceil(beats / 4.0 - 1e-9) + 2) * 4.0;
        }
        return expected;
    }

    // Reads the built set back and holds it to the songs: the locators, the tempo at each song's
    // start, every clip at its song's start as long as its file, its sample carried into the project.
    void readBack(const StreamedBuild& built, const std::vector<PlannedSong>& songs, const QString& labels,
        const QString& mode, const QString& live, const QString& language)
    {
        ASSERT_EQ(built.finalEvent, u"job.completed"_s) << built.message.toStdString();
        const QString setPath = built.data.value(u"output_path"_s).toString();
        QString error;
        const auto root = readSet(setPath, &error);
        ASSERT_TRUE(root) << setPath.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(root->attribute(u"MinorVersion"_s), live == u"11" ? u"11.0_433"_s : u"12.0_12203"_s);

        const std::vector<SetLocator> locators = setLocators(*root);
        QString reading;
        for (const SetLocator& locator : locators) {
            reading += u"%1@%2; "_s.arg(locator.name).arg(locator.time);
        }
        // What each set holds, for the reader of the log.
        std::printf("[readback] %s: %s\n", qPrintable(QFileInfo(setPath).completeBaseName()), qPrintable(reading));
        const std::vector<Expected> expected = expectedLocators(songs, labels, mode, language);
        ASSERT_EQ(locators.size(), expected.size());
        for (size_t n = 0; n < expected.size(); ++n) {
            SCOPED_TRACE(expected[n].name.toStdString());
            EXPECT_EQ(locators[n].id, static_cast<int>(n));
            EXPECT_DOUBLE_EQ(locators[n].time, expected[n].time);
            EXPECT_EQ(locators[n].name, expected[n].name);
        }

        const std::vector<SetTempoChange> tempos = setTempoChanges(*root);
        const std::vector<SetClip> clips = setClips(*root);
        const QString project = QFileInfo(setPath).absolutePath();
        QString tempoText;
        for (const SetTempoChange& change : tempos) {
            tempoText += u"%1@%2 "_s.arg(change.bpm).arg(change.time);
        }
        ASSERT_EQ(tempos.size(), songs.size()) << tempoText.toStdString();
        ASSERT_EQ(clips.size(), songs.size() * 2);
        const std::vector<Expected> starts = expectedLocators(songs, u"whisper"_s, u"regular"_s);
        size_t song = 0;
        for (const Expected& start : starts) {
            if (start.name != songs[song].title) {
                continue;
            }
            const PlannedSong& planned = songs[song++];
            SCOPED_TRACE(planned.title.toStdString());
            EXPECT_DOUBLE_EQ(tempos[song - 1].time, start.time);
            EXPECT_DOUBLE_EQ(tempos[song - 1].bpm, planned.tempo);
            int found = 0;
            for (const SetClip& clip : clips) {
                if (!clip.name.startsWith(planned.title + u" - "_s)) {
                    continue;
                }
                ++found;
                EXPECT_DOUBLE_EQ(clip.time, start.time);
                EXPECT_NEAR(clip.end - clip.start, planned.seconds * planned.tempo / 60.0, 1e-6);
                EXPECT_FALSE(clip.warped);
                EXPECT_EQ(clip.pitchCoarse, 0);
                EXPECT_EQ(clip.relativePathType, 3);
                EXPECT_EQ(clip.relativePath, u"Samples/Imported/%1/%2.wav"_s.arg(planned.title, clip.name));
                EXPECT_TRUE(QFileInfo(QDir(project).filePath(clip.relativePath)).isFile())
                    << clip.relativePath.toStdString();
            }
            EXPECT_EQ(found, 2);
        }
    }

    QTemporaryDir library;
    QTemporaryDir output;
};

const QStringList englishPlan { u"Intro"_s, u"Verse 1"_s, u"Pre-Chorus"_s, u"Chorus 1"_s, u"Verse 2"_s, u"Bridge"_s,
    u"Chorus 2"_s, u"Outro"_s };

struct LanguageCase {
    const char* language;
    const char* firstGuide;
    const char* secondGuide;
    QStringList firstPlan;
    QStringList secondPlan;
};

// For each guide language: a project of two songs whose guides announce their sections and a third
// whose guide is silent, built with either label source, in the regular and AbleSet marker modes and
// with none, for Live 11 and 12, each set read back; then the readiness check of a song already
// built meets its analysis in the cache.
TEST_F(GuideSetReadBack, EveryLocatorIsWhereItsCueWasSpokenInEachLanguageLabelSourceModeAndLive)
{
    if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    const LanguageCase cases[] = {
        { "en", "en-us", "en-gb", englishPlan,
            { u"Intro"_s, u"Verse 1"_s, u"Chorus 1"_s, u"Verse 2"_s, u"Interlude"_s, u"Bridge"_s, u"Vamp"_s } },
        { "es", "es-es", "es-slow",
            { u"Intro"_s, u"Verso 1"_s, u"Precoro"_s, u"Coro"_s, u"Verso 2"_s, u"Puente"_s, u"Coro"_s, u"Final"_s },
            { u"Intro"_s, u"Verso 1"_s, u"Coro 1"_s, u"Verso 2"_s, u"Coro 2"_s, u"Puente"_s, u"Final"_s } },
    };
    for (const LanguageCase& entry : cases) {
        const QString language = QString::fromLatin1(entry.language);
        SCOPED_TRACE(entry.language);
        QTemporaryDir folder;
        std::vector<PlannedSong> songs {
            { language + u" First"_s, corpusGuide(QString::fromLatin1(entry.firstGuide)), entry.firstPlan },
            { language + u" Second"_s, corpusGuide(QString::fromLatin1(entry.secondGuide)), entry.secondPlan },
            { language + u" Silent"_s, std::nullopt, { u"Verse"_s, u"Chorus"_s }, 90, 40 },
        };
        ASSERT_TRUE(layOut(songs));
        EngineUnderTest engine(plans(songs));
        ASSERT_TRUE(engine.ready());

        int builds = 0;
        for (const QString& labels : { u"whisper"_s, u"pco"_s }) {
            for (const QString& mode : { u"regular"_s, u"ableset"_s, u"off"_s }) {
                for (const QString& live : { u"11"_s, u"12"_s }) {
                    const QString name = u"%1 %2 %3 %4"_s.arg(language, labels, mode, live);
                    SCOPED_TRACE(name.toStdString());
                    const StreamedBuild built = engine.build(request(name, language, labels, mode, live));
                    readBack(built, songs, labels, mode, live, language);
                    const QJsonObject cues = built.cues();
                    if (mode == u"off") {
                        // Nothing is listened for when no marker is written.
                        EXPECT_FALSE(cues.contains(u"guide_analysis"_s));
                        continue;
                    }
                    ++builds;
                    const QJsonObject guides = cues.value(u"guide_analysis"_s).toObject();
                    EXPECT_EQ(guides.value(u"guides"_s).toInt(), 3);
                    EXPECT_EQ(guides.value(u"sections_detected"_s).toInt(), 2);
                    EXPECT_EQ(guides.value(u"silent_guides"_s).toInt(), 1);
                    EXPECT_EQ(guides.value(u"guide_language"_s).toString(), language);
                    EXPECT_EQ(guides.value(u"label_source"_s).toString(), labels);
                    // The first build listens; every later one reads each guide's analysis back.
                    EXPECT_EQ(guides.value(u"cache_hits"_s).toInt(), builds == 1 ? 0 : 3);
                    EXPECT_EQ(cues.value(u"section_source"_s).toString(), u"guide_detected"_s);
                    const QJsonArray issues
                        = cues.value(u"generation_warnings"_s).toObject().value(u"issues"_s).toArray();
                    ASSERT_EQ(issues.size(), 1);
                    EXPECT_EQ(issues[0].toObject().value(u"reason"_s).toString(), u"silent_guide"_s);
                    EXPECT_EQ(issues[0].toObject().value(u"song"_s).toString(), songs[2].title);
                }
            }
        }

        // The readiness check of an English song already built finds its guide's analysis kept.
        if (language == u"en") {
            const QJsonObject answer
                = engine.readiness(QDir(library.path()).filePath(songs[0].title), songs[0].title, songs[0].tempo);
            const QJsonObject manifest
                = answer.value(u"data"_s).toObject().value(u"readiness"_s).toObject().value(u"manifest"_s).toObject();
            EXPECT_EQ(manifest.value(u"section_source"_s).toString(), u"guide_detected"_s)
                << QJsonDocument(answer).toJson().toStdString();
            EXPECT_TRUE(manifest.value(u"guide_analysis_cache_hit"_s).toBool());
            EXPECT_TRUE(manifest.value(u"guide_analysis_used_cached_sections"_s).toBool());
            EXPECT_FALSE(manifest.value(u"guide_analysis_runtime_used"_s).toBool());
            EXPECT_EQ(manifest.value(u"guide_analysis_cache_status"_s).toString(), u"hit"_s);
            const QJsonArray preview = manifest.value(u"sections_preview"_s).toArray();
            ASSERT_EQ(preview.size(), static_cast<qsizetype>(songs[0].guide->cues.size()));
            const double barMs = 4 * 60000.0 / songs[0].tempo;
            for (qsizetype n = 0; n < preview.size(); ++n) {
                const CorpusCue& cue = songs[0].guide->cues[static_cast<size_t>(n)];
                EXPECT_EQ(preview[n].toObject().value(u"name"_s).toString(), cue.expected);
                EXPECT_NEAR(preview[n].toObject().value(u"start_ms"_s).toDouble(), cue.bar * barMs, 1.0);
            }
        }
    }
}

} // namespace
