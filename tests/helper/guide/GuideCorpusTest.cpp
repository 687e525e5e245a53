// The recogniser and the section timing judged on the synthesized corpus. Every section found is at
// its bar; the share of cues found and named right, and the sections nobody announced, are printed
// and held to at least 95% and at most one a song (95.5% today).
#include "GuideCorpus.h"

#include "helper/guide/GuideAudio.h"
#include "helper/guide/GuideRecognizer.h"
#include "helper/guide/GuideSections.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <cstdio>
#include <map>

using namespace cvl::helper;
using namespace cvl::test;

namespace {

GuideLanguage languageOf(const QString& code)
{
    return code == u"es" ? GuideLanguage::spanish : code == u"pt" ? GuideLanguage::portuguese : GuideLanguage::english;
}

TEST(GuideCorpus, CuesAreFoundAtTheirBarsAndNamedRight)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    int expected = 0;
    int right = 0;
    int worstFalse = 0;
    for (const CorpusGuide& guide : guideCorpus()) {
        const QString path = makeGuide(guide);
        ASSERT_FALSE(path.isEmpty()) << guide.name.toStdString();
        const GuideAudio audio = readGuideAudio(path, 15 * 60);
        ASSERT_TRUE(audio.error.isEmpty()) << audio.error.toStdString();
        const CueRecognition heard = recognizeCues(audio.samples, languageOf(guide.language));
        ASSERT_TRUE(heard.error.isEmpty()) << heard.error.toStdString();
        const double barBeats = guide.beatsPerBar == 6 ? 3.0 : guide.beatsPerBar;
        const double tempo = guide.beatsPerBar == 6 ? guide.tempo / 2 : guide.tempo;
        const std::vector<SongSection> sections
            = sectionsFromCues(heard.cues, tempo, barBeats, guide.bars * barBeats);
        std::map<int, QString> found;
        for (const SongSection& section : sections) {
            found[static_cast<int>(std::lround(section.startBeat / barBeats))] = section.name;
        }
        int songRight = 0;
        QStringList missed;
        for (const CorpusCue& cue : guide.cues) {
            ++expected;
            const auto at = found.find(cue.bar);
            if (at != found.end() && at->second == cue.expected) {
                ++songRight;
                found.erase(at);
            } else {
                missed.append(QStringLiteral("%1@%2").arg(cue.expected).arg(cue.bar));
            }
        }
        QStringList extra;
        for (const auto& [bar, name] : found) {
            extra.append(QStringLiteral("%1@%2").arg(name).arg(bar));
        }
        right += songRight;
        worstFalse = std::max(worstFalse, static_cast<int>(found.size()));
        std::printf("[corpus] %-7s %d/%zu right, %zu false, %d rejected; missed: %s; false: %s\n",
            qPrintable(guide.name), songRight, guide.cues.size(), found.size(), heard.rejected,
            qPrintable(missed.join(u", ")), qPrintable(extra.join(u", ")));
        EXPECT_LE(found.size(), 1u) << guide.name.toStdString() << " gained sections nobody announced";
        // A section the guide did announce is never put on another bar: what is not right is misnamed.
        for (const auto& [bar, name] : found) {
            EXPECT_TRUE(std::any_of(guide.cues.begin(), guide.cues.end(), [&](const CorpusCue& c) { return c.bar == bar; }))
                << guide.name.toStdString() << ": " << name.toStdString() << " at bar " << bar;
        }
    }
    std::printf("[corpus] %d of %d cues at the right bar and named right (%.1f%%); at most %d false per song\n",
        right, expected, 100.0 * right / expected, worstFalse);
    EXPECT_GE(right * 1000, expected * 950);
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

// A leader's talk and the band's bleed announce nothing. Loud bleed alone makes no section; talk in
// the closed grammar is mostly heard as cues (21 sections from 24 phrases today, every one at
// confidence 1): printed, and held to no worse, for a better confidence signal to be judged by.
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
    EXPECT_LE(sections, 21);
}

} // namespace
