#include "helper/guide/GuideAudio.h"

#include "helper/guide/GuideSampleFeed.h"

#include <QFile>

#include <soxr.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// Rates a stem is plausibly recorded at; a header claiming another is not a guide to listen to.
constexpr int lowestRate = 8000;
constexpr int highestRate = 384000;
constexpr int mostChannels = 64;
constexpr sf_count_t blockFrames = 8192;
constexpr unsigned long guideResamplingQuality = SOXR_MQ;

// The guide's samples kept in the answer or, with `feed`, handed to it block by block.
GuideAudio readInto(const QString& path, double maxSeconds, GuideSampleFeed* feed)
{
    GuideAudio audio;
    SF_INFO info {};
    const QByteArray name = QFile::encodeName(path);
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(name.constData(), SFM_READ, &info), &sf_close);
    if (!file) {
        audio.error = QString::fromUtf8(sf_strerror(nullptr));
        return audio;
    }
    if (info.samplerate < lowestRate || info.samplerate > highestRate || info.channels < 1
        || info.channels > mostChannels || info.frames < 0) {
        audio.error = u"The file's header names no sample rate and channels that can be read."_s;
        return audio;
    }
    audio.fileSeconds = static_cast<double>(info.frames) / info.samplerate;
    const auto framesWanted = static_cast<sf_count_t>(std::max(0.0, maxSeconds) * info.samplerate);

    // SoX's resampler, streamed: every input sample, silence included, is fed through the one filter,
    // so the samples heard keep the guide's time exactly. Its 16-bit quality is ample for the 16-bit
    // samples the recogniser takes; the sinc converter of libsamplerate cost most of a first analysis.
    std::unique_ptr<soxr, void (*)(soxr_t)> resampler(nullptr, &soxr_delete);
    if (info.samplerate != guideSampleRate) {
        soxr_error_t error = nullptr;
        const soxr_quality_spec_t quality = soxr_quality_spec(guideResamplingQuality, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        resampler.reset(soxr_create(info.samplerate, guideSampleRate, 1, &error, nullptr, &quality, &runtime));
        if (!resampler) {
            audio.error = QString::fromUtf8(soxr_strerror(error));
            return audio;
        }
    }
    const double ratio = static_cast<double>(guideSampleRate) / info.samplerate;
    std::vector<float> interleaved(static_cast<size_t>(blockFrames) * static_cast<size_t>(info.channels));
    std::vector<float> mono(static_cast<size_t>(blockFrames));
    std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(blockFrames) * ratio)) + 64);
    // A second more than the header's length: the resampler's last block may run over it.
    const auto expected
        = static_cast<size_t>((std::min<double>(std::max(0.0, audio.fileSeconds), maxSeconds) + 1) * guideSampleRate);
    if (feed) {
        feed->expect(expected);
    } else {
        audio.samples.reserve(expected);
    }
    std::vector<int16_t> block;
    // The resampler's samples are dithered to 16 bits (triangular, of one step each way), as sox does
    // and as a recording's own floor is: rounded bare, a guide's dithered silence comes out as scattered
    // single steps over zeros, over which the decoder's voice activity detection holds speech on for
    // seconds, and every such second is scored. Exact zeros, a guide's digital silence, stay zeros.
    // The same noise every time, so that a guide is heard the same way twice.
    uint32_t ditherState = 12345;
    const auto dither = [&ditherState] {
        ditherState = ditherState * 1664525u + 1013904223u;
        const float first = static_cast<float>(ditherState >> 8) / 16777216.0f;
        ditherState = ditherState * 1664525u + 1013904223u;
        return first - static_cast<float>(ditherState >> 8) / 16777216.0f;
    };
    const auto keep = [&](const float* values, size_t count, bool resampled) {
        block.clear();
        for (size_t n = 0; n < count; ++n) {
            const float value = std::clamp(values[n], -1.0f, 1.0f);
            audio.peak = std::max(audio.peak, std::abs(value));
            const float scaled = value * 32767.0f + (resampled && value != 0.0f ? dither() : 0.0f);
            block.push_back(static_cast<int16_t>(std::clamp(std::lrint(scaled), -32767L, 32767L)));
        }
        audio.sampleCount += count;
        if (feed) {
            feed->append(block.data(), block.size());
        } else {
            audio.samples.insert(audio.samples.end(), block.begin(), block.end());
        }
    };
    sf_count_t framesRead = 0;
    bool ended = false;
    while (!ended) {
        const sf_count_t wanted = std::min(blockFrames, framesWanted - framesRead);
        sf_count_t got = wanted > 0 ? sf_readf_float(file.get(), interleaved.data(), wanted) : 0;
        if (got < 0) {
            got = 0;
        }
        framesRead += got;
        ended = got == 0 || framesRead >= framesWanted;
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c) {
                const float value = interleaved[static_cast<size_t>(f * info.channels + c)];
                sum += std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
            }
            mono[static_cast<size_t>(f)] = sum / static_cast<float>(info.channels);
        }
        // A guide already at the model's rate is taken as it is.
        if (!resampler) {
            keep(mono.data(), static_cast<size_t>(got), false);
            continue;
        }
        // The whole block is taken, then at the end what the filter still holds (input given as none).
        size_t offset = 0;
        for (;;) {
            const bool draining = offset >= static_cast<size_t>(got);
            if (draining && !ended) {
                break;
            }
            size_t used = 0;
            size_t made = 0;
            if (const soxr_error_t error = soxr_process(resampler.get(), draining ? nullptr : mono.data() + offset,
                    draining ? 0 : static_cast<size_t>(got) - offset, &used, out.data(), out.size(), &made)) {
                audio.error = QString::fromUtf8(error);
                audio.samples.clear();
                audio.sampleCount = 0;
                return audio;
            }
            offset += used;
            keep(out.data(), made, true);
            if (draining && made == 0) {
                break;
            }
        }
    }
    audio.truncated = info.frames > framesWanted;
    return audio;
}

} // namespace

GuideAudio readGuideAudio(const QString& path, double maxSeconds)
{
    return readInto(path, maxSeconds, nullptr);
}

GuideAudio readGuideAudio(const QString& path, double maxSeconds, GuideSampleFeed& feed)
{
    GuideAudio audio = readInto(path, maxSeconds, &feed);
    feed.finish(!audio.error.isEmpty());
    return audio;
}

} // namespace cvl::helper
