// The first hearing's judgement of the words the decoder heard, over made-up audio where each word
// is a steady tone above a quiet floor: which are cues, which are told as doubtful (a number said
// alone, a cue word heard below the floor, a voice the decoder named nothing in) and which are a
// count or talk.
#include "helper/guide/GuideAudio.h"
#include "helper/guide/GuideRecognizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <string>
#include <vector>

using namespace cvl::helper;
using namespace Qt::Literals::StringLiterals;

namespace {

struct Said {
    QString token;
    double start; // seconds
    double length;
    double posterior = 0.9;
};

// A quiet floor with a tone where each word is said, and the words as the decoder gives them.
struct Heard {
    std::vector<int16_t> samples;
    std::vector<DecodedWord> words;
};

Heard heard(const std::vector<Said>& said, double seconds = 20)
{
    Heard out;
    out.samples.resize(static_cast<size_t>(seconds * guideSampleRate));
    uint32_t state = 7;
    for (int16_t& sample : out.samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<int16_t>(static_cast<int>((state >> 16) % 61) - 30);
    }
    for (const Said& word : said) {
        const auto first = static_cast<size_t>(word.start * guideSampleRate);
        const auto last = static_cast<size_t>((word.start + word.length) * guideSampleRate);
        for (size_t i = first; i < last; ++i) {
            out.samples[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / guideSampleRate));
        }
        DecodedWord decoded { word.token, static_cast<int>(std::lround(word.start * 100)),
            static_cast<int>(std::lround((word.start + word.length) * 100)) - 1, word.posterior };
        // Words said on with no pause are one stretch of speech to the decoder.
        const bool runsOn = !out.words.empty() && decoded.startFrame - out.words.back().endFrame <= 1;
        decoded.stretch = runsOn ? out.words.back().stretch : static_cast<int>(out.words.size());
        out.words.push_back(decoded);
    }
    return out;
}

// "Chorus@4.00, ?@10.00": each cue's name ("?" for none) and start.
std::string told(const std::vector<HeardCue>& cues)
{
    QStringList out;
    for (const HeardCue& cue : cues) {
        out.append(u"%1@%2"_s.arg(cue.meaning.name.isEmpty() ? u"?"_s : cueLabel(cue.meaning)).arg(cue.startSeconds, 0, 'f', 2));
    }
    return out.join(u", "_s).toStdString();
}

TEST(GuideFirstHearing, NumbersAloneAndUnsureCuesAreToldCountsAreNot)
{
    const struct {
        const char* name;
        std::vector<Said> said;
        QStringList cues;
        QStringList doubtful;
    } cases[] = {
        // "Coro" heard as "cuatro", nothing said near it: no count, and not passed over.
        { "a number alone", { { u"cuatro"_s, 10.0, 0.3 } }, {}, { u"?@10.00"_s } },
        // A count's words, a beat apart (80 BPM), are a count and nothing else.
        { "a count",
            { { u"uno"_s, 5.0, 0.15 }, { u"dos"_s, 5.75, 0.15 }, { u"tres"_s, 6.5, 0.15 }, { u"cuatro"_s, 7.25, 0.15 } },
            {}, {} },
        // A count-in's "cuatro" heard as "Puente" on the count's next beat is the count going on.
        { "a cue word on the count's next beat",
            { { u"uno"_s, 5.0, 0.15 }, { u"dos"_s, 5.75, 0.15 }, { u"tres"_s, 6.5, 0.15 }, { u"puente"_s, 7.25, 0.15 } },
            {}, {} },
        // Said after a whole count, or off its beat, a cue word is a cue.
        { "a cue after a whole count",
            { { u"uno"_s, 5.0, 0.15 }, { u"dos"_s, 5.75, 0.15 }, { u"tres"_s, 6.5, 0.15 }, { u"cuatro"_s, 7.25, 0.15 },
                { u"coro"_s, 8.0, 0.3 } },
            { u"Chorus@8.00"_s }, {} },
        { "a cue off the count's beat",
            { { u"uno"_s, 5.0, 0.15 }, { u"dos"_s, 5.75, 0.15 }, { u"tres"_s, 6.5, 0.15 }, { u"puente"_s, 9.0, 0.3 } },
            { u"Bridge@9.00"_s }, {} },
        // Numbers said bars apart are no count: each is told, and the cue after them names its section.
        { "numbers bars apart", { { u"dos"_s, 4.0, 0.3 }, { u"tres"_s, 8.0, 0.3 }, { u"coro"_s, 12.0, 0.3 } },
            { u"Chorus@12.00"_s }, { u"?@4.00"_s, u"?@8.00"_s } },
        // A cue word standing as a cue does, heard unsure, is told where it is; a sure one names its section.
        { "an unsure cue", { { u"coro"_s, 4.0, 0.3, 0.3 }, { u"puente"_s, 12.0, 0.3 } }, { u"Bridge@12.00"_s },
            { u"Chorus@4.00"_s } },
        // A number alone after a section word that takes one, in the same breath, is its number, in
        // whichever language the grammar heard it and with its last sound heard as one more number
        // ("Verso tres" as "verso, three" and as "verso, tres, dos").
        { "a section's number heard as a word of its own", { { u"verso"_s, 10.0, 0.3 }, { u"c_three"_s, 10.3, 0.2 } },
            { u"Verse 3@10.00"_s }, {} },
        { "a section's number heard as two numbers",
            { { u"verso"_s, 10.0, 0.3 }, { u"tres"_s, 10.3, 0.2 }, { u"dos"_s, 10.5, 0.15 } }, { u"Verse 3@10.00"_s },
            {} },
        // Numbers run on in counting order are a count begun, a number after a section said alone
        // ("Coro") is none of its own, and a voice that goes on after the number is talk.
        { "a count run on after a section word",
            { { u"verso"_s, 10.0, 0.3 }, { u"uno"_s, 10.3, 0.2 }, { u"dos"_s, 10.5, 0.2 } }, {}, {} },
        { "a section said alone run on into a number", { { u"coro"_s, 10.0, 0.3 }, { u"c_three"_s, 10.3, 0.3 } }, {},
            {} },
        { "talk going on after the number",
            { { u"verso"_s, 10.0, 0.3 }, { u"tres"_s, 10.3, 0.2 }, { u""_s, 10.5, 0.5 } }, {}, {} },
        // A count said after a cue, a beat apart, stays a count, its first number heard or not: the cue
        // keeps no number.
        { "a number a beat after a section word", { { u"verso"_s, 10.0, 0.3 }, { u"c_two"_s, 10.75, 0.15 } },
            { u"Verse@10.00"_s }, {} },
        { "a count a beat after a section word",
            { { u"verso"_s, 10.0, 0.3 }, { u"uno"_s, 10.75, 0.15 }, { u"dos"_s, 11.5, 0.15 },
                { u"tres"_s, 12.25, 0.15 }, { u"cuatro"_s, 13.0, 0.15 } },
            { u"Verse@10.00"_s }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Heard guide = heard(c.said);
        // A voice the decoder heard no word in ("").
        std::erase_if(guide.words, [](const DecodedWord& word) { return word.token.isEmpty(); });
        CueRecognition result;
        keepCues(guideVocabulary(GuideLanguage::spanish), guide.samples, guide.words, result);
        EXPECT_EQ(told(result.cues), c.cues.join(u", "_s).toStdString());
        EXPECT_EQ(told(result.doubtful), c.doubtful.join(u", "_s).toStdString());
    }
}

// Every stretch of voice is told unless it is named, a count or talk: a cue the decoder heard as
// silence (a voice under a band) is told at its place, and what is no voice is not.
TEST(GuideFirstHearing, AVoiceTheDecoderNamedNothingInIsTold)
{
    const struct {
        const char* name;
        std::vector<Said> said;   // the voices, each with what the decoder heard in it ("" for nothing)
        QStringList doubtful;
        std::vector<Said> alsoHeard = {}; // words the decoder heard where no voice was, or beyond it
    } cases[] = {
        { "a cue heard as silence", { { u""_s, 10.0, 0.5 } }, { u"?@10.00"_s } },
        { "a cue heard as silence after a named one", { { u"coro"_s, 4.0, 0.4 }, { u""_s, 12.0, 0.6 } },
            { u"?@12.00"_s } },
        // Named or already told: told once, as it was.
        { "a named cue", { { u"coro"_s, 4.0, 0.4 } }, {} },
        { "a number alone", { { u"cuatro"_s, 10.0, 0.3 } }, { u"?@10.00"_s } },
        { "a count", { { u"uno"_s, 5.0, 0.3 }, { u"dos"_s, 5.75, 0.3 }, { u"tres"_s, 6.5, 0.3 }, { u"cuatro"_s, 7.25, 0.3 } },
            {} },
        // Numbers said in one breath are no count: a cue heard as numbers ("Verso uno" as "dos, tres").
        { "numbers in one breath", { { u"dos"_s, 10.0, 0.2 }, { u"tres"_s, 10.2, 0.2 } }, { u"?@10.00"_s } },
        // A section that takes a number, its number heard as numbers too unsure to name it ("Verso
        // tres" as "verso, tres, dos"); one that takes none, run on into numbers, is talk ("todos
        // juntos" as "coro, tres, cuatro").
        { "a numbered section heard with numbers",
            { { u"verso"_s, 10.0, 0.3 }, { u"tres"_s, 10.3, 0.2, 0.3 }, { u"dos"_s, 10.5, 0.2 } }, { u"?@10.00"_s } },
        { "a section that takes no number heard with numbers",
            { { u"coro"_s, 10.0, 0.3 }, { u"tres"_s, 10.3, 0.2 }, { u"cuatro"_s, 10.5, 0.2 } }, {} },
        // Talk: forced into the grammar as cue words run together, a number before a cue word, or
        // longer than a cue is said.
        { "talk", { { u"coro"_s, 9.0, 0.3 }, { u"puente"_s, 9.3, 0.3 } }, {} },
        // Two cue words run together in no more time than a short word takes are one word the grammar
        // has no fit for (a loan word: "Outro" heard as "vamp, vamp"), not talk.
        { "a short word heard as two cue words", { { u"coro"_s, 9.0, 0.2 }, { u"puente"_s, 9.2, 0.25 } },
            { u"?@9.00"_s } },
        { "a number before a cue word", { { u"tres"_s, 8.8, 0.4 }, { u"coro"_s, 9.2, 0.3 } }, {} },
        { "a long voice", { { u""_s, 9.0, 1.6 } }, {} },
        // A voice heard as one word: what the decoder heard on after the voice stopped is the band
        // ("Final" heard as "final, coro"), and a word it heard before the voice that ends as the voice
        // begins is what came before ("dos, verso tres" where "Verso tres" was said).
        { "a cue word heard on into the band", { { u""_s, 10.0, 0.4 } }, { u"?@10.00"_s },
            { { u"final"_s, 9.9, 0.5 }, { u"coro"_s, 10.4, 0.5 } } },
        { "a number heard before the voice", { { u""_s, 10.0, 0.6 } }, { u"?@10.00"_s },
            { { u"dos"_s, 9.88, 0.15 }, { u"verso_3"_s, 10.03, 0.57 } } },
        // Talk whose loudness falls before its last words: two words or more in its voice, or one the
        // decoder heard from long before it.
        { "talk quieter at its end", { { u""_s, 10.0, 0.6 } }, {},
            { { u"coro"_s, 10.0, 0.3 }, { u"puente"_s, 10.3, 0.3 }, { u"coro"_s, 10.6, 0.3 } } },
        { "talk heard from before its loudness", { { u""_s, 10.0, 0.2 } }, {},
            { { u"puente"_s, 9.65, 0.55 }, { u"coro"_s, 10.2, 0.45 } } },
        // Shorter than a word: a drum hit or a click.
        { "a hit", { { u""_s, 9.0, 0.08 } }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Said> words;
        std::copy_if(c.said.begin(), c.said.end(), std::back_inserter(words), [](const Said& s) { return !s.token.isEmpty(); });
        words.insert(words.end(), c.alsoHeard.begin(), c.alsoHeard.end());
        std::sort(words.begin(), words.end(), [](const Said& a, const Said& b) { return a.start < b.start; });
        Heard guide = heard(c.said);
        guide.words = heard(words).words;
        CueRecognition result;
        const GuideVocabulary& vocabulary = guideVocabulary(GuideLanguage::spanish);
        keepCues(vocabulary, guide.samples, guide.words, result);
        tellUnnamedVoice(vocabulary, voiceStretches(guide.samples), guide.words, result);
        EXPECT_EQ(told(result.doubtful), c.doubtful.join(u", "_s).toStdString());
    }
}

// A band that comes in and plays on is no voice, however much louder than the quiet before it: a
// voice says its words and stops.
TEST(GuideFirstHearing, ABandComingInIsNoVoice)
{
    Heard guide = heard({});
    for (size_t i = 8 * guideSampleRate; i < guide.samples.size(); ++i) {
        guide.samples[i] = static_cast<int16_t>(4000 * std::sin(2 * M_PI * 110 * static_cast<double>(i) / guideSampleRate));
    }
    EXPECT_TRUE(voiceStretches(guide.samples).empty());
}

// A voice starts where it does, not at a click just before it (a frame or two loud), and with its soft
// onset: a cue's time is told from there.
TEST(GuideFirstHearing, AVoiceStartsWithItsSoftOnsetNotAtAClickBeforeIt)
{
    Heard guide = heard({ { u""_s, 9.93, 0.02 }, { u""_s, 10.06, 0.5 } });
    const auto softFrom = static_cast<size_t>(10.0 * guideSampleRate);
    for (size_t i = softFrom; i < static_cast<size_t>(10.06 * guideSampleRate); ++i) {
        guide.samples[i]
            = static_cast<int16_t>(55 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / guideSampleRate));
    }
    const std::vector<VoiceStretch> stretches = voiceStretches(guide.samples);
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0].startFrame, 1000);
    EXPECT_EQ(stretches[0].onsetFrame, 1000);
}

// A word's first sound can be a hiss (an "f", a "v", a "k"'s breath) no louder than the band's bass
// under it: it is heard in the guide's high frequencies, where a bass or a pad has little, and the
// voice is told from there rather than from its vowel (such cues were heard 35 to 90 ms late).
TEST(GuideFirstHearing, AVoiceStartsWithAHissTheBassDoesNotHide)
{
    Heard guide = heard({ { u""_s, 10.06, 0.5 } });
    uint32_t state = 11;
    for (size_t i = 0; i < guide.samples.size(); ++i) {
        const double t = static_cast<double>(i) / guideSampleRate;
        double sample = 800 * std::sin(2 * M_PI * 80 * t);
        if (t >= 10.0 && t < 10.06) {
            state = state * 1664525u + 1013904223u;
            sample += static_cast<double>(static_cast<int>((state >> 16) % 601) - 300);
        }
        guide.samples[i] = static_cast<int16_t>(std::clamp(sample + guide.samples[i], -32768.0, 32767.0));
    }
    const std::vector<VoiceStretch> stretches = voiceStretches(guide.samples);
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0].onsetFrame, 1000);
    EXPECT_GE(stretches[0].startFrame, 1005) << "the hiss is no louder than the bass";
}

// A click or a drum hit just before a word is no part of it, though it stands over the high
// frequencies as a hiss does and is as loud as a voice for a few frames: it starts and dies away at
// once. A cue said after a click was heard from the click, 31 to 108 ms early.
TEST(GuideFirstHearing, AVoiceStartsAfterAClickJustBeforeIt)
{
    const struct {
        const char* name;
        std::vector<double> click; // its amplitude in each of its frames from frame 1000 - offset, the last fading out
        int offset;
        bool hiss; // the word starts with a hiss (from frame 1000) before its voice (from 1006)
    } cases[] = {
        { "a click and a hiss two frames after it", { 8000, 4000 }, 4, true },
        { "a click three frames loud and a voice soon after", { 6000, 6000, 6000 }, 10, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Heard guide = heard({ { u""_s, c.hiss ? 10.06 : 10.0, 0.5 } });
        uint32_t state = 11;
        const auto noise = [&](double amplitude) {
            state = state * 1664525u + 1013904223u;
            return amplitude * (static_cast<double>((state >> 16) % 2001) / 1000.0 - 1.0);
        };
        for (size_t i = 0; i < guide.samples.size(); ++i) {
            const double t = static_cast<double>(i) / guideSampleRate;
            double sample = 800 * std::sin(2 * M_PI * 80 * t);
            const int frame = static_cast<int>(i / 160);
            const int inClick = frame - (1000 - c.offset);
            if (inClick >= 0 && inClick < static_cast<int>(c.click.size())) {
                const double fade = inClick + 1 == static_cast<int>(c.click.size())
                    ? 1.0 - static_cast<double>(i % 160) / 160
                    : 1.0;
                sample += noise(c.click[static_cast<size_t>(inClick)] * fade);
            }
            if (c.hiss && t >= 10.0 && t < 10.06) {
                sample += noise(300);
            }
            guide.samples[i] = static_cast<int16_t>(std::clamp(sample + guide.samples[i], -32768.0, 32767.0));
        }
        const std::vector<VoiceStretch> stretches = voiceStretches(guide.samples);
        ASSERT_EQ(stretches.size(), 1u);
        EXPECT_EQ(stretches[0].onsetFrame, 1000);
    }
}

} // namespace
