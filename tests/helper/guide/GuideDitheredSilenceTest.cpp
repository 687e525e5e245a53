// A guide exported to 16 bits with dither (as audio workstations export by default) has, where its
// voice is silent, a floor of single steps around zero instead of exact zeros. Resampled to the
// decoder's rate and rounded bare, that floor came out as scattered steps over zeros, over which the
// decoder's voice activity detection held speech on for seconds at a time: cues ran into the silence
// around them and went unheard (the English guides 13 of 23 cues, over exact zeros 20; 19 now), and
// every second held was scored. Held two cues below today's figure: the guides are synthesized, and
// another machine may hear one cue fewer from the same sources.
#include "GuideCorpus.h"

#include "helper/guide/GuideAudio.h"
#include "helper/guide/GuideRecognizer.h"
#include "helper/guide/GuideSections.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <sndfile.h>

#include <cmath>
#include <map>

using namespace cvl::helper;
using namespace cvl::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// The guide at `path` written again at 16 bits with triangular dither of one step each way: exact
// zeros become the floor a dithered export has (three samples in four zero, the rest one step).
QString dithered(const QString& path, const QString& out)
{
    SF_INFO info {};
    SNDFILE* in = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!in) {
        return {};
    }
    std::vector<short> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(in, frames.data(), info.frames);
    sf_close(in);
    uint32_t state = 99;
    const auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    for (short& sample : frames) {
        const double value = sample + uniform() - uniform();
        sample = static_cast<short>(std::clamp(std::lround(value), -32768L, 32767L));
    }
    SF_INFO format = info;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(out).constData(), SFM_WRITE, &format);
    if (!file) {
        return {};
    }
    sf_writef_short(file, frames.data(), info.frames);
    sf_close(file);
    return out;
}

// The cues heard at their bar with their name.
int rightCues(const CorpusGuide& guide, const QString& path)
{
    const GuideAudio audio = readGuideAudio(path, 15 * 60);
    EXPECT_TRUE(audio.error.isEmpty()) << audio.error.toStdString();
    const CueRecognition heard = recognizeCues(audio.samples, GuideLanguage::english);
    const double barBeats = guide.beatsPerBar == 6 ? 3.0 : guide.beatsPerBar;
    const double tempo = guide.beatsPerBar == 6 ? guide.tempo / 2 : guide.tempo;
    std::map<int, QString> found;
    for (const SongSection& section : sectionsFromCues(heard.cues, tempo, barBeats, guide.bars * barBeats)) {
        found[static_cast<int>(std::lround(section.startBeat / barBeats))] = section.name;
    }
    int right = 0;
    for (const CorpusCue& cue : guide.cues) {
        const auto at = found.find(cue.bar);
        right += at != found.end() && at->second == cue.expected ? 1 : 0;
    }
    return right;
}

TEST(GuideDitheredSilence, CuesSaidBetweenADitheredFloorAreHeard)
{
    if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    QTemporaryDir dir;
    int expected = 0;
    int right = 0;
    for (CorpusGuide guide : guideCorpus()) {
        if (guide.language != u"en"_s) {
            continue;
        }
        guide.name += u"-zeros"_s;
        guide.digitalSilence = true;
        const QString path = dithered(makeGuide(guide), dir.filePath(guide.name + u".wav"_s));
        ASSERT_FALSE(path.isEmpty()) << guide.name.toStdString();
        const int heard = rightCues(guide, path);
        std::printf("[dithered] %s: %d of %zu\n", qPrintable(guide.name), heard, guide.cues.size());
        expected += static_cast<int>(guide.cues.size());
        right += heard;
    }
    ASSERT_GT(expected, 0);
    EXPECT_GE(right * 100, expected * 75) << right << " of " << expected;
}

} // namespace
