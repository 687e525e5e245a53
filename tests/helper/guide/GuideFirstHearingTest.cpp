// The first hearing's judgement of the words the decoder heard, over made-up audio where each word
// is a steady tone above a quiet floor: which are cues, which are told as doubtful (a number said
// alone, a cue word heard below the floor) and which are a count.
#include "helper/guide/GuideAudio.h"
#include "helper/guide/GuideRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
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
        decoded.stretch = static_cast<int>(out.words.size());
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Heard guide = heard(c.said);
        CueRecognition result;
        keepCues(guideVocabulary(GuideLanguage::spanish), guide.samples, guide.words, result);
        EXPECT_EQ(told(result.cues), c.cues.join(u", "_s).toStdString());
        EXPECT_EQ(told(result.doubtful), c.doubtful.join(u", "_s).toStdString());
    }
}

} // namespace
