// The recogniser and the section timing judged on the synthesized corpus. Every section found is at
// its bar; the share of cues found and named right, and the sections nobody announced, are printed
// and held to at least 91% and at most one a song (64 of 67, 95.5%, today).
#include "GuideCorpus.h"

#include "helper/guide/GuideAnalysis.h"
#include "helper/guide/GuideAudio.h"
#include "helper/guide/GuideRecognizer.h"
#include "helper/guide/GuideSections.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace cvl::helper;
using namespace cvl::test;

namespace {

GuideLanguage languageOf(const QString& code)
{
    return code == u"es" ? GuideLanguage::spanish : code == u"pt" ? GuideLanguage::portuguese : GuideLanguage::english;
}

// A guide heard and its sections held to the cues it says: the sections found on a cue's bar with
// its name, and those on a bar no cue announced.
struct Judged {
    int right = 0;
    std::map<int, QString> unannounced;
    std::vector<double> offsets; // each cue heard near its voice: its heard start less its voice's start
};

Judged judge(const CorpusGuide& guide)
{
    const QString path = makeGuide(guide);
    EXPECT_FALSE(path.isEmpty()) << guide.name.toStdString();
    const GuideAudio audio = readGuideAudio(path, 15 * 60);
    EXPECT_TRUE(audio.error.isEmpty()) << audio.error.toStdString();
    const CueRecognition heard = recognizeCues(audio.samples, languageOf(guide.language));
    EXPECT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
    const double barBeats = guide.beatsPerBar == 6 ? 3.0 : guide.beatsPerBar;
    const double tempo = guide.beatsPerBar == 6 ? guide.tempo / 2 : guide.tempo;
    Judged judged;
    const std::vector<double> saidAt = corpusCueStarts(guide);
    for (const double said : saidAt) {
        for (const HeardCue& cue : heard.cues) {
            if (std::abs(cue.startSeconds - said) < 0.5) {
                judged.offsets.push_back(cue.startSeconds - said);
            }
        }
    }
    for (const SongSection& section : sectionsFromCues(heard.cues, tempo, barBeats, guide.bars * barBeats)) {
        judged.unannounced[static_cast<int>(std::lround(section.startBeat / barBeats))] = section.name;
    }
    QStringList missed;
    for (const CorpusCue& cue : guide.cues) {
        const auto at = judged.unannounced.find(cue.bar);
        if (at != judged.unannounced.end() && at->second == cue.expected) {
            ++judged.right;
            judged.unannounced.erase(at);
        } else {
            missed.append(QStringLiteral("%1@%2").arg(cue.expected).arg(cue.bar));
        }
    }
    QStringList extra;
    for (const auto& [bar, name] : judged.unannounced) {
        extra.append(QStringLiteral("%1@%2").arg(name).arg(bar));
    }
    std::printf("[corpus] %-7s %d/%zu right, %zu false, %d rejected; missed: %s; false: %s\n", qPrintable(guide.name),
        judged.right, guide.cues.size(), judged.unannounced.size(), heard.rejected, qPrintable(missed.join(u", ")),
        qPrintable(extra.join(u", ")));
    return judged;
}

TEST(GuideCorpus, CuesAreFoundAtTheirBarsAndNamedRight)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    int expected = 0;
    int right = 0;
    int worstFalse = 0;
    std::map<QString, std::vector<double>> offsets;
    for (const CorpusGuide& guide : guideCorpus()) {
        const Judged judged = judge(guide);
        expected += static_cast<int>(guide.cues.size());
        right += judged.right;
        offsets[guide.language].insert(offsets[guide.language].end(), judged.offsets.begin(), judged.offsets.end());
        worstFalse = std::max(worstFalse, static_cast<int>(judged.unannounced.size()));
        EXPECT_LE(judged.unannounced.size(), 1u) << guide.name.toStdString() << " gained sections nobody announced";
        // A section the guide did announce is never put on another bar: what is not right is misnamed.
        for (const auto& [bar, name] : judged.unannounced) {
            EXPECT_TRUE(std::any_of(guide.cues.begin(), guide.cues.end(), [&](const CorpusCue& c) { return c.bar == bar; }))
                << guide.name.toStdString() << ": " << name.toStdString() << " at bar " << bar;
        }
    }
    std::printf("[corpus] %d of %d cues at the right bar and named right (%.1f%%); at most %d false per song\n",
        right, expected, 100.0 * right / expected, worstFalse);
    // Held three cues below today's figure, not one: the guides are the same byte for byte from the
    // quick and the default build, and heard alike (64 of 67), but another machine heard 63 from the
    // same sources (the C library picks some of its maths code by processor, and the synthesizer and
    // the mixing use it), and a bound one cue below today's failed there.
    EXPECT_GE(right * 1000, expected * 910);
    // A cue is told from when its voice starts, in every language: over a click the decoder's word took
    // in the 200 ms its voice activity detection keeps before speech, and cues were heard about 110 ms
    // early. Where the voice rises over no quiet before the word, its start is still found on the
    // guide's level around it; nor from a click just before the voice, which stands over the high
    // frequencies as a hiss does but starts and dies away at once: no cue is heard 50 ms early (the
    // earliest were 103 to 114 ms early in each language, then 47 to 85 ms from a click; 13 to 35 ms
    // now). A cue whose first sound is a hiss ("Final", "Verso", "Coro" under a band) is told from
    // the hiss, not from its vowel: two thirds of each language's cues are heard within 30 ms of their
    // voice (half of the Spanish ones were, 35 to 90 ms late; 73% to 91% now).
    for (auto& [language, heard] : offsets) {
        ASSERT_FALSE(heard.empty()) << language.toStdString();
        std::sort(heard.begin(), heard.end());
        const auto close = std::count_if(heard.begin(), heard.end(), [](double offset) { return std::abs(offset) <= 0.030; });
        EXPECT_LE(std::abs(heard[heard.size() / 2]), 0.030) << language.toStdString() << ": the median cue heard "
                                                             << heard[heard.size() / 2] * 1000 << " ms from its voice's start";
        EXPECT_GE(close * 3, static_cast<long>(heard.size()) * 2) << language.toStdString() << ": " << close << " of "
                                                              << heard.size() << " cues heard within 30 ms of their voice";
        EXPECT_GT(heard.front(), -0.050) << language.toStdString() << ": a cue heard " << -heard.front() * 1000
                                         << " ms before its voice";
    }
}

// A guide exported with exact zeros between its words is heard as well as one over a click: on
// zeros the decoder's noise tracking and voice activity detection failed and most cues went unheard
// (the English guides 11 of 23; 20 now, a cue heard as another section when heard again left out).
TEST(GuideCorpus, CuesSaidBetweenDigitalSilenceAreHeard)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    int expected = 0;
    int right = 0;
    for (CorpusGuide guide : guideCorpus()) {
        if (guide.language != u"en") {
            continue;
        }
        guide.name += u"-zeros";
        guide.digitalSilence = true;
        const Judged judged = judge(guide);
        expected += static_cast<int>(guide.cues.size());
        right += judged.right;
        EXPECT_LE(judged.unannounced.size(), 1u) << guide.name.toStdString() << " gained sections nobody announced";
    }
    EXPECT_GE(right * 100, expected * 85) << right << " of " << expected;
}

// A click track over digital silence, with no voice, announces nothing: a click the grammar heard as a
// short cue ("Vamp") is an impulse, not a word said. The click is the demo library's
// (scripts/make-demo-library): 20 ms of a 1.5 kHz tone each beat at 68 beats a minute, made by sox.
TEST(GuideCorpus, ABareClickOverDigitalSilenceIsNoCue)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) {
        GTEST_SKIP() << "sox is not installed (scripts/install-deps)";
    }
    QTemporaryDir folder;
    const QString beat = folder.filePath(QStringLiteral("beat.wav"));
    const QString clicks = folder.filePath(QStringLiteral("clicks.wav"));
    for (const QStringList& arguments :
        { QStringList { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
              QStringLiteral("1"), beat, QStringLiteral("synth"), QStringLiteral("0.02"), QStringLiteral("sine"),
              QStringLiteral("1500"), QStringLiteral("vol"), QStringLiteral("0.12"), QStringLiteral("pad"),
              QStringLiteral("0"), QStringLiteral("0.862") },
            QStringList { beat, QStringLiteral("-b"), QStringLiteral("16"), clicks, QStringLiteral("channels"),
                QStringLiteral("2"), QStringLiteral("repeat"), QStringLiteral("120") } }) {
        QProcess sox;
        sox.start(QStringLiteral("sox"), arguments);
        ASSERT_TRUE(sox.waitForFinished(60000) && sox.exitCode() == 0) << sox.readAllStandardError().toStdString();
    }
    const CueRecognition heard = recognizeCues(readGuideAudio(clicks, 15 * 60).samples, GuideLanguage::english);
    ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
    EXPECT_TRUE(heard.cues.empty()) << heard.words.join(u", ").toStdString();
}

// A cue the grammar forced onto another word names nothing: heard again with a little of the guide
// around it, it is heard as another section, and it is left out as doubtful rather than put on the
// song as a wrong locator. espeak-ng's es-419 voice says "Intro" so that the decoder hears "Final".
TEST(GuideCorpus, ACueHeardAsAnotherSectionWhenHeardAgainIsLeftUnnamed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    for (const unsigned seed : { 113u, 114u }) {
        const CorpusGuide guide { QStringLiteral("intro-heard-as-final"), QStringLiteral("es"), QStringLiteral("es-419+f2"),
            140, 150, 4, 8, { { 1, QStringLiteral("Intro"), QStringLiteral("Intro") }, { 5, QStringLiteral("Verso uno"), QStringLiteral("Verse 1") } },
            0.03, 0.004, true, seed, Synthesizer::espeak, seed == 114u ? 18.0 : 0.0, false, {} };
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty());
        const CueRecognition heard = recognizeCues(readGuideAudio(path, 60).samples, GuideLanguage::spanish);
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        // Every section named is the one said at its bar; the misheard Intro names none and is told.
        for (const SongSection& section : sectionsFromCues(heard.cues, guide.tempo, 4, guide.bars * 4.0)) {
            const int bar = static_cast<int>(std::lround(section.startBeat / 4));
            const auto said = std::find_if(guide.cues.begin(), guide.cues.end(), [&](const CorpusCue& cue) { return cue.bar == bar; });
            EXPECT_TRUE(said != guide.cues.end() && said->expected == section.name)
                << seed << ": " << section.name.toStdString() << " at bar " << bar;
        }
        EXPECT_EQ(heard.doubtful.size(), 1u) << seed << ": " << heard.words.join(u", ").toStdString();
    }
}

TEST(GuideCorpus, AnEnglishGuidesCuesAreHeardAgainByAModelMovedTowardItsVoice)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    // Two of the wide corpus's English voices under a click, with a count-in and a leader's talk:
    // heard again by the model as it stands, the first loses its Tag to doubt and the second its
    // Intro (each heard again as another section); heard again by the model moved toward the voice
    // by the other cues, they keep them. (The second's Chorus is lost either way.)
    const struct {
        CorpusGuide guide;
        int right;
    } cases[] = {
        { { QStringLiteral("voice-en-us+f3"), QStringLiteral("en"), QStringLiteral("en-us+f3"), 140, 96, 4, 36,
              corpusSong(QStringLiteral("en"), 1), 0.03, 0.004, true, 104, Synthesizer::espeak, 0, false,
              corpusLeaderTalk(QStringLiteral("en")) },
            9 },
        { { QStringLiteral("voice-en-gb"), QStringLiteral("en"), QStringLiteral("en-gb"), 190, 138, 4, 36,
              corpusSong(QStringLiteral("en"), 0), 0.03, 0.004, true, 107, Synthesizer::espeak, 0, false,
              corpusLeaderTalk(QStringLiteral("en")) },
            8 },
    };
    for (const auto& [guide, right] : cases) {
        const Judged judged = judge(guide);
        EXPECT_EQ(judged.right, right) << guide.voice.toStdString();
        EXPECT_TRUE(judged.unannounced.empty()) << guide.voice.toStdString();
    }
}

TEST(GuideCorpus, CountsClicksBleedAndSilenceMakeNoSections)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    EXPECT_TRUE(recognizeCues(std::vector<int16_t>(guideSampleRate * 20, 0), GuideLanguage::english).cues.empty());
    for (const char* language : { "en", "es", "pt" }) {
        CorpusGuide guide { QStringLiteral("count-%1").arg(QLatin1String(language)), QLatin1String(language),
            QLatin1String(language), 160, 120, 6, 12, {}, 0.05, 0.006, true, 7 };
        const GuideAudio audio = readGuideAudio(makeGuide(guide), 60);
        const CueRecognition heard = recognizeCues(audio.samples, languageOf(guide.language));
        EXPECT_TRUE(heard.error.isEmpty());
        EXPECT_TRUE(heard.cues.empty()) << language << ": " << heard.words.join(u", ").toStdString();
    }
}

// A leader's talk and the band's bleed announce nothing. Loud bleed alone makes no section, and no
// talk does since a cue needs the voice quiet before it too (6 sections from 24 phrases before; 21
// before run-together cue words were taken for talk and a cue had to be followed by a pause).
TEST(GuideCorpus, LoudBleedMakesNoSectionAndTalkIsCounted)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    int phrases = 0;
    int sections = 0;
    for (const CorpusGuide& guide : unannouncedCorpus()) {
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty()) << guide.name.toStdString();
        const GuideAudio audio = readGuideAudio(path, 15 * 60);
        const CueRecognition heard = recognizeCues(audio.samples, languageOf(guide.language));
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        const std::vector<SongSection> found
            = sectionsFromCues(heard.cues, guide.tempo, guide.beatsPerBar, guide.bars * guide.beatsPerBar);
        QStringList names;
        for (const SongSection& section : found) {
            names.append(section.name);
        }
        if (guide.cues.empty()) {
            EXPECT_TRUE(found.empty()) << guide.name.toStdString() << ": " << names.join(u", ").toStdString();
        }
        phrases += static_cast<int>(guide.cues.size());
        sections += static_cast<int>(found.size());
        std::printf("[unannounced] %-8s %zu phrases, %zu sections, %d rejected: %s\n", qPrintable(guide.name),
            guide.cues.size(), found.size(), heard.rejected, qPrintable(names.join(u", ")));
    }
    std::printf("[unannounced] %d sections from %d phrases and the bleed\n", sections, phrases);
    EXPECT_EQ(sections, 0);
}

// Talk the cue grammar hears as cue words run together ("take it down" as "tag turnaround") makes no
// section: the guide's sections are the cues' alone.
TEST(GuideCorpus, TalkHeardAsCueWordsRunTogetherMakesNoSection)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    struct Case {
        const char* language;
        const char* voice;
        const char* chorus;
        QStringList talk;
    };
    const Case cases[] = {
        { "en", "en-us", "Chorus", { QStringLiteral("Take it down") } },
    };
    for (const Case& c : cases) {
        const CorpusGuide guide { QStringLiteral("leader-%1").arg(QLatin1String(c.language)), QLatin1String(c.language),
            QLatin1String(c.voice), 160, 120, 4, 8,
            { { 1, QStringLiteral("Intro"), QStringLiteral("Intro") },
                { 5, QString::fromUtf8(c.chorus), QStringLiteral("Chorus") } },
            0.03, 0.004, true, 51, Synthesizer::espeak, 0, false, c.talk };
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty()) << c.language;
        const CueRecognition heard = recognizeCues(readGuideAudio(path, 60).samples, languageOf(guide.language));
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        for (const SongSection& section : sectionsFromCues(heard.cues, guide.tempo, 4, guide.bars * 4.0)) {
            const int bar = static_cast<int>(std::lround(section.startBeat / 4));
            EXPECT_TRUE(bar == 1 || bar == 5) << c.language << ": " << section.name.toStdString() << " at bar " << bar
                                              << " from " << heard.words.join(u", ").toStdString();
        }
    }
}

// A leader's talk the grammar hears as one cue word said on from another ("big ending" as "ending",
// "todos juntos" as a chorus) makes no section: a cue is said with the voice quiet before it too.
TEST(GuideCorpus, TalkRunningIntoACueWordMakesNoSection)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    struct Case {
        const char* language;
        const char* voice;
        const char* talk;
    };
    const Case cases[] = {
        { "en", "en-us+f3", "Big ending" },
        { "en", "en-gb", "Big ending" },
        { "es", "es", "Todos juntos" },
    };
    for (const Case& c : cases) {
        const CorpusGuide guide { QStringLiteral("leader-run-%1").arg(QLatin1String(c.voice)), QLatin1String(c.language),
            QLatin1String(c.voice), 160, 120, 4, 12, { { 1, QStringLiteral("Intro"), QStringLiteral("Intro") } }, 0.03,
            0.004, true, 52, Synthesizer::espeak, 0, false, { QString::fromUtf8(c.talk) } };
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty()) << c.voice;
        const CueRecognition heard = recognizeCues(readGuideAudio(path, 60).samples, languageOf(guide.language));
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        for (const SongSection& section : sectionsFromCues(heard.cues, guide.tempo, 4, guide.bars * 4.0)) {
            const int bar = static_cast<int>(std::lround(section.startBeat / 4));
            EXPECT_EQ(bar, 1) << c.voice << ": " << section.name.toStdString() << " at bar " << bar << " from "
                              << heard.words.join(u", ").toStdString();
        }
    }
}

// Talk said after a pause, its first word heard as a cue and the rest of it run on as three or more
// words ("todos juntos" as "coro, dos, dos, uno"), and a count-in's first word said at the guide's
// first instant, where no quiet before it can be heard ("uno" as "coro"), make no section.
TEST(GuideCorpus, TalkRunningOnAfterACueWordAndTheGuidesFirstWordMakeNoSection)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    struct Case {
        const char* language;
        const char* voice;
        int speed;
        double tempo;
        const char* cue;
        const char* talk;
    };
    const Case cases[] = {
        { "es", "es-419+f2", 140, 150, "Coro", "Todos juntos" },
        { "pt", "pt-br+f4", 140, 120, "Refrão", "Todos juntos" },
        { "es", "es+m3", 185, 64, "Coro", "" },
    };
    for (const Case& c : cases) {
        const CorpusGuide guide { QStringLiteral("run-on-%1").arg(QLatin1String(c.voice)), QLatin1String(c.language),
            QLatin1String(c.voice), c.speed, c.tempo, 4, 8,
            { { 1, QStringLiteral("Intro"), QStringLiteral("Intro") },
                { 5, QString::fromUtf8(c.cue), QStringLiteral("Chorus") } },
            0.03, 0.004, true, 53, Synthesizer::espeak, 0, false,
            *c.talk ? QStringList { QString::fromUtf8(c.talk) } : QStringList {} };
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty()) << c.voice;
        const CueRecognition heard = recognizeCues(readGuideAudio(path, 60).samples, languageOf(guide.language));
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        for (const SongSection& section : sectionsFromCues(heard.cues, guide.tempo, 4, guide.bars * 4.0)) {
            const int bar = static_cast<int>(std::lround(section.startBeat / 4));
            EXPECT_TRUE(bar == 1 || bar == 5) << c.voice << ": " << section.name.toStdString() << " at bar " << bar
                                              << " from " << heard.words.join(u", ").toStdString();
        }
    }
}

// A cue the decoder could not name is told at its bar, whatever it made of it: two of the wide
// corpus's guides (tools/guide-bench), one under a band's bed where "Coro" is heard unsure and "Outro"
// as "coro, final, three" (talk, by its words), one over digital silence where "Vamp" and
// "Tag" are heard as silence. Each cue said names its bar's section or is told there.
TEST(GuideCorpus, ACueNotNamedIsToldAtItsBar)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    const CorpusGuide guides[] = {
        { QStringLiteral("told-es-419-bed"), QStringLiteral("es"), QStringLiteral("es-419+f2"), 140, 138, 4, 36,
            corpusSong(QStringLiteral("es"), 1), 0.03, 0.004, true, 129, Synthesizer::espeak, 18, false,
            corpusLeaderTalk(QStringLiteral("es")) },
        { QStringLiteral("told-es-419-zeros"), QStringLiteral("es"), QStringLiteral("es-419+f2"), 140, 138, 4, 36,
            corpusSong(QStringLiteral("es"), 1), 0.03, 0.004, true, 130, Synthesizer::espeak, 0, true,
            corpusLeaderTalk(QStringLiteral("es")) },
    };
    for (const CorpusGuide& guide : guides) {
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty()) << guide.name.toStdString();
        const CueRecognition heard = recognizeCues(readGuideAudio(path, 15 * 60).samples, GuideLanguage::spanish);
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        const auto byBar = [&](const std::vector<HeardCue>& cues) {
            std::map<int, QString> bars;
            for (const SongSection& section : sectionsFromCues(cues, guide.tempo, 4, guide.bars * 4.0)) {
                bars[static_cast<int>(std::lround(section.startBeat / 4))] = section.name;
            }
            return bars;
        };
        const std::map<int, QString> named = byBar(heard.cues);
        const std::map<int, QString> told = byBar(heard.doubtful);
        int notNamed = 0;
        for (const CorpusCue& cue : guide.cues) {
            const auto at = named.find(cue.bar);
            if (at == named.end()) {
                ++notNamed;
                EXPECT_TRUE(told.count(cue.bar)) << guide.name.toStdString() << ": " << cue.expected.toStdString()
                                                 << " at bar " << cue.bar << " is neither named nor told; heard "
                                                 << heard.words.join(u", ").toStdString();
            }
        }
        EXPECT_GT(notNamed, 0) << guide.name.toStdString() << ": every cue named, nothing left to tell";
    }
}

// A Spanish or Portuguese band says "Vamp", "Tag" and "Outro" as they stand. The guide's grammar has
// no place for them (with them it mishears the language's own words), so a loan word came out as the
// cue word nearest its sound: "Tag" as "Puente", "Vamp" and "Outro" as "Coro". Three of the wide
// corpus's guides (tools/guide-bench) that named five loan words as other sections: each loan word is
// named right where the grammar with the loan words hears it clearly and the one without hears no
// other cue word there, or else left doubtful at its bar; none is named as another section.
TEST(GuideCorpus, ALoanWordIsNamedWhereHeardClearlyAndNeverAsAnotherSection)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    struct Case {
        QString name;
        QString language;
        QString voice;
        int speed;
        double tempo;
        unsigned seed;
        double bedDb;
    };
    const Case cases[] = {
        { u"wide-es-419_f2-click"_s, u"es"_s, u"es-419+f2"_s, 140, 138, 128, 0 },
        { u"wide-es-419_f2-bed_-18_dB"_s, u"es"_s, u"es-419+f2"_s, 140, 138, 129, 18 },
        { u"wide-pt-br-bed_-18_dB"_s, u"pt"_s, u"pt-br"_s, 160, 96, 147, 18 },
    };
    int loansNamed = 0;
    int heardAlike = 0;
    for (const Case& c : cases) {
        const CorpusGuide guide { c.name, c.language, c.voice, c.speed, c.tempo, 4, 36, corpusSong(c.language, 1), 0.03,
            0.004, true, c.seed, Synthesizer::espeak, c.bedDb, false, corpusLeaderTalk(c.language) };
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty()) << guide.name.toStdString();
        const CueRecognition heard = recognizeCues(readGuideAudio(path, 15 * 60).samples, languageOf(c.language));
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        for (const SongSection& section : sectionsFromCues(heard.cues, guide.tempo, 4, guide.bars * 4.0)) {
            const int bar = static_cast<int>(std::lround(section.startBeat / 4));
            const auto said = std::find_if(
                guide.cues.begin(), guide.cues.end(), [&](const CorpusCue& cue) { return cue.bar == bar; });
            if (said == guide.cues.end()) {
                continue;
            }
            EXPECT_EQ(section.name.toStdString(), said->expected.toStdString())
                << guide.name.toStdString() << ": " << said->words.toStdString() << " at bar " << bar << "; heard "
                << heard.words.join(u", ").toStdString();
            const bool loan = QStringList { u"Vamp"_s, u"Tag"_s, u"Outro"_s }.contains(said->words);
            loansNamed += loan && section.name == said->expected ? 1 : 0;
        }
        // A named cue's stretch heard the same by both grammars scores about the same by both (the one
        // with more words a little lower): the reading without the loan words is of the same stretch,
        // whether decoded again or taken from the second hearing.
        static const QRegularExpression line(
            uR"(with loan words \(named\): (.+) / without: (.+) \((-?[0-9.]+) better\))"_s);
        for (const QString& word : heard.words) {
            const QRegularExpressionMatch m = line.match(word);
            if (m.hasMatch() && m.captured(1) == m.captured(2)) {
                ++heardAlike;
                EXPECT_LT(std::abs(m.captured(3).toDouble()), 0.1)
                    << guide.name.toStdString() << ": " << word.toStdString();
            }
        }
    }
    // Without the loan words none could be named; three are here ("Vamp" twice, "Tag" once).
    EXPECT_GE(loansNamed, 3);
    EXPECT_GE(heardAlike, 2);
}

// A guide with no voice, only the band under a click, announces nothing: the band's entry, which
// the voice activity detection takes for speech until it learns the band's level, is no cue.
TEST(GuideCorpus, TheBandAloneIsASilentGuide)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    for (const unsigned seed : { 167u, 168u, 169u, 170u }) {
        const CorpusGuide guide { QStringLiteral("band-alone"), QStringLiteral("en"), QStringLiteral("en-us"), 160, 120, 4,
            6, {}, 0.03, 0.004, false, seed, Synthesizer::espeak, 18, false, {} };
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty());
        const GuideAnalysis analysis = listenToGuideHere(path, GuideLanguage::english);
        QStringList heard;
        for (const HeardCue& cue : analysis.cues) {
            heard.append(cueLabel(cue.meaning));
        }
        EXPECT_EQ(analysis.outcome, GuideAnalysis::Outcome::silent) << seed << ": " << heard.join(u", ").toStdString();
    }
}

} // namespace
