#include "helper/guide/GuideAudio.h"

#include <QFile>

#include <samplerate.h>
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

} // namespace

GuideAudio readGuideAudio(const QString& path, double maxSeconds)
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

    int status = 0;
    // The fastest of libsamplerate's band-limited converters: linear interpolation reads ten times
    // faster but its aliasing costs about a tenth of the cues heard.
    std::unique_ptr<SRC_STATE, SRC_STATE* (*)(SRC_STATE*)> resampler(
        src_new(SRC_SINC_FASTEST, 1, &status), &src_delete);
    if (!resampler) {
        audio.error = QString::fromUtf8(src_strerror(status));
        return audio;
    }
    const double ratio = static_cast<double>(guideSampleRate) / info.samplerate;
    std::vector<float> interleaved(static_cast<size_t>(blockFrames) * static_cast<size_t>(info.channels));
    std::vector<float> mono(static_cast<size_t>(blockFrames));
    std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(blockFrames) * ratio)) + 64);
    audio.samples.reserve(static_cast<size_t>(std::min<double>(std::max(0.0, audio.fileSeconds), maxSeconds)
        * guideSampleRate));
    sf_count_t framesRead = 0;
    double silentFrames = 0;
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
        if (info.samplerate == guideSampleRate) {
            for (sf_count_t f = 0; f < got; ++f) {
                const float value = mono[static_cast<size_t>(f)];
                audio.peak = std::max(audio.peak, std::abs(value));
                audio.samples.push_back(static_cast<int16_t>(std::lrint(value * 32767.0f)));
            }
            continue;
        }
        // A block of digital silence (a guide is mostly silence between its cues) is silence at any
        // rate: it is counted out instead of filtered, and the filter starts afresh after it.
        if (got > 0 && !ended && std::all_of(mono.begin(), mono.begin() + got, [](float v) { return v == 0.0f; })) {
            silentFrames += static_cast<double>(got) * ratio;
            const auto whole = static_cast<size_t>(silentFrames);
            audio.samples.insert(audio.samples.end(), whole, int16_t { 0 });
            silentFrames -= static_cast<double>(whole);
            src_reset(resampler.get());
            continue;
        }
        // The resampler is fed until it has taken the whole block, then drained at the end.
        long offset = 0;
        do {
            SRC_DATA data {};
            data.data_in = mono.data() + offset;
            data.input_frames = static_cast<long>(got) - offset;
            data.data_out = out.data();
            data.output_frames = static_cast<long>(out.size());
            data.src_ratio = ratio;
            data.end_of_input = ended ? 1 : 0;
            if (const int error = src_process(resampler.get(), &data); error != 0) {
                audio.error = QString::fromUtf8(src_strerror(error));
                audio.samples.clear();
                return audio;
            }
            offset += data.input_frames_used;
            for (long n = 0; n < data.output_frames_gen; ++n) {
                const float value = std::clamp(out[static_cast<size_t>(n)], -1.0f, 1.0f);
                audio.peak = std::max(audio.peak, std::abs(value));
                audio.samples.push_back(static_cast<int16_t>(std::lrint(value * 32767.0f)));
            }
            if (data.input_frames_used == 0 && data.output_frames_gen == 0) {
                break;
            }
        } while (offset < got);
        if (ended) {
            // Drain what the filter still holds.
            for (int round = 0; round < 16; ++round) {
                SRC_DATA data {};
                data.data_in = mono.data();
                data.input_frames = 0;
                data.data_out = out.data();
                data.output_frames = static_cast<long>(out.size());
                data.src_ratio = ratio;
                data.end_of_input = 1;
                if (src_process(resampler.get(), &data) != 0 || data.output_frames_gen == 0) {
                    break;
                }
                for (long n = 0; n < data.output_frames_gen; ++n) {
                    const float value = std::clamp(out[static_cast<size_t>(n)], -1.0f, 1.0f);
                    audio.samples.push_back(static_cast<int16_t>(std::lrint(value * 32767.0f)));
                }
            }
        }
    }
    audio.truncated = info.frames > framesWanted;
    return audio;
}

} // namespace cvl::helper
