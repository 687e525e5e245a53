// A guide read for listening: mixed down, resampled to 16 kHz, bounded in length whatever its header
// claims, and a file that is no audio an error for that guide alone.
#include "helper/guide/GuideAudio.h"

#include "helper/common/StemFixtures.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sndfile.h>

#include <cmath>
#include <limits>

using namespace cvl::helper;
using namespace Qt::Literals::StringLiterals;

namespace {

QString writeFloatWav(const QString& path, int rate, int channels, const std::vector<float>& interleaved)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        return {};
    }
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
    return path;
}

TEST(GuideAudio, StereoAt48kBecomesMonoAt16kWithItsLevel)
{
    QTemporaryDir dir;
    std::vector<float> frames;
    for (int n = 0; n < 48000 * 2; ++n) {
        const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * n / 48000));
        frames.push_back(v);
        frames.push_back(-v); // the other channel out of phase: the mix is silent
    }
    const QString path = writeFloatWav(dir.filePath(u"guide.wav"_s), 48000, 2, frames);
    const GuideAudio audio = readGuideAudio(path, 600);
    ASSERT_TRUE(audio.error.isEmpty()) << audio.error.toStdString();
    EXPECT_NEAR(static_cast<double>(audio.samples.size()), 32000, 64);
    EXPECT_LT(audio.peak, 0.01f);
    EXPECT_FALSE(audio.truncated);

    for (size_t n = 1; n < frames.size(); n += 2) {
        frames[n] = frames[n - 1];
    }
    const GuideAudio inPhase = readGuideAudio(writeFloatWav(dir.filePath(u"g2.wav"_s), 48000, 2, frames), 600);
    EXPECT_NEAR(inPhase.peak, 0.5f, 0.05f);
}

TEST(GuideAudio, OnlyTheFirstMinutesAreReadAndBadSamplesAreSilence)
{
    QTemporaryDir dir;
    // A long file (a sparse WAV, made in an instant): only the bound is read.
    const QString longFile = cvl::test::writeWav(dir.filePath(u"long.wav"_s), 3600, 44100, 2);
    const GuideAudio bounded = readGuideAudio(longFile, 10);
    ASSERT_TRUE(bounded.error.isEmpty());
    EXPECT_TRUE(bounded.truncated);
    EXPECT_NEAR(static_cast<double>(bounded.samples.size()), 10.0 * guideSampleRate, 64);
    EXPECT_NEAR(bounded.fileSeconds, 3600, 1);

    std::vector<float> hostile(16000, std::numeric_limits<float>::quiet_NaN());
    hostile[10] = std::numeric_limits<float>::infinity();
    hostile[20] = 1e30f;
    const GuideAudio cleaned = readGuideAudio(writeFloatWav(dir.filePath(u"nan.wav"_s), 16000, 1, hostile), 60);
    ASSERT_TRUE(cleaned.error.isEmpty());
    EXPECT_LE(cleaned.peak, 1.0f);

    EXPECT_FALSE(readGuideAudio(cvl::test::writeCorrupt(dir.filePath(u"bad.wav"_s)), 60).error.isEmpty());
    EXPECT_FALSE(readGuideAudio(dir.filePath(u"missing.wav"_s), 60).error.isEmpty());
}

// A guide is mostly digital silence between its cues: time must hold through it to the sample, or every
// cue after the first lands early. Seven minutes of exact zeros with a short burst every seven seconds;
// each burst is heard where it was said.
TEST(GuideAudio, TimeHoldsThroughDigitalSilence)
{
    QTemporaryDir dir;
    constexpr int seconds = 7 * 60;
    constexpr double every = 7.0;
    for (const int rate : { 44100, 48000 }) {
        std::vector<float> frames(static_cast<size_t>(seconds) * rate, 0.0f);
        std::vector<double> said;
        for (double at = 1.0; at + 1 < seconds; at += every + 0.001) {
            said.push_back(at);
            const auto first = static_cast<size_t>(std::lround(at * rate));
            for (size_t n = 0; n < static_cast<size_t>(rate / 20); ++n) {
                frames[first + n] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(n) / rate));
            }
        }
        const QString path = writeFloatWav(dir.filePath(u"zeros.wav"_s), rate, 1, frames);
        const GuideAudio audio = readGuideAudio(path, 15 * 60);
        ASSERT_TRUE(audio.error.isEmpty()) << audio.error.toStdString();
        EXPECT_NEAR(static_cast<double>(audio.samples.size()), seconds * guideSampleRate, 2) << rate;
        // Each burst's onset: the first sample past a tenth of its level after the silence before it.
        std::vector<double> heard;
        for (size_t n = 0; n < audio.samples.size(); ++n) {
            if (std::abs(audio.samples[n]) > 1600 && (heard.empty() || n > (heard.back() + 1) * guideSampleRate)) {
                heard.push_back(static_cast<double>(n) / guideSampleRate);
            }
        }
        ASSERT_EQ(heard.size(), said.size()) << rate;
        for (size_t n = 0; n < said.size(); ++n) {
            // The first quarter cycle of a 1 kHz tone: within a quarter of a millisecond.
            EXPECT_NEAR(heard[n], said[n], 0.00025) << rate << " Hz, burst " << n;
        }
    }
}

} // namespace
