/*
 * Turns a sound file into a 32-bit float WAV whose size is settled before a sample is decoded.
 * Planning opens the source, checks its length and fixes rate, channels and frame count; decoding
 * opens it again and must be given that same plan. Blocks then flow from libsndfile through the
 * mix-down and the rate change into a sink, which cuts or pads them to the planned count. The
 * header is written first and silence last, so a source that fails still yields a complete WAV
 * along with a problem text.
 */
#include "helper/audio/LiveAudioDecoding.h"

#include "helper/audio/LivePlayableAudio.h"

#include <QFile>
#include <QtEndian>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// RIFF, a float "fmt " of 18 bytes, "fact" (the frame count every WAV but PCM's carries) and "data".
constexpr qint64 headerBytes = 12 + 8 + 18 + 8 + 4 + 8;
// The samples are 32-bit floats.
constexpr qint64 bytesPerSample = 4;
// A block of input frames: a few hundred kilobytes whatever the channels.
constexpr qint64 blockSamples = 1 << 16;

const QString unreadable = u"libsndfile could not read the file"_s;

using SoundFile = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;

// Only a regular file is opened, and without waiting on a named pipe that bears a stem's name.
SoundFile openSource(const QString& path, SF_INFO& info)
{
    SoundFile none(nullptr, &sf_close);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return none;
    }
    // The check is made on the open descriptor rather than the path, so the file examined is the
    // one that is read.
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return none;
    }
    // libsndfile expects a zeroed format field when it opens a file for reading.
    info = {};
    // SF_TRUE hands the descriptor over to libsndfile, so from here on nothing else in this
    // function closes it.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        return none; // sf_open_fd closed it
    }
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        sf_close(file);
        return none;
    }
    return { file, &sf_close };
}

// Halves the rate until Live accepts it, so the ratio stays a simple one: 192000 would go to 96000
// and, if that were still too high, to 48000. Planning and decoding both call this, which is how
// the second can tell that the file still fits the plan.
int outputRate(int rate)
{
    while (rate > liveMaxSampleRate) {
        rate /= 2;
    }
    return rate;
}

// The size fields are 32 bits wide and u32 drops anything above that, so the WAV has to stay under
// the 4 GiB that planning enforces. For 10 stereo frames the file is 58 + 80 = 138 bytes, with 130
// in the RIFF field and 80 in the data field.
QByteArray wavHeader(const DecodedWav& wav)
{
    QByteArray header;
    header.reserve(headerBytes);
    const auto u32 = [&](quint64 value) {
        const quint32 little = qToLittleEndian(static_cast<quint32>(value));
        header.append(reinterpret_cast<const char*>(&little), 4);
    };
    const auto u16 = [&](quint32 value) {
        const quint16 little = qToLittleEndian(static_cast<quint16>(value));
        header.append(reinterpret_cast<const char*>(&little), 2);
    };
    const qint64 frameBytes = wav.channels * bytesPerSample;
    header.append("RIFF");
    // RIFF counts what follows its own name and size, hence 8 less than the file.
    u32(decodedWavBytes(wav) - 8);
    header.append("WAVEfmt ");
    u32(18);
    u16(3); // IEEE float
    u16(wav.channels);
    u32(wav.sampleRate);
    u32(wav.sampleRate * frameBytes);
    u16(frameBytes);
    u16(bytesPerSample * 8);
    // The length of the format extension: none follows, but the field itself makes up the 18
    // bytes.
    u16(0);
    header.append("fact");
    u32(4);
    u32(wav.frames);
    header.append("data");
    u32(wav.frames * frameBytes);
    return header;
}

// More channels than Live plays mixed down to two, in place: the even-numbered ones to the left,
// the odd to the right, each side their mean.
void mixDown(float* samples, qint64 frames, int channels)
{
    if (channels <= liveMaxChannels) {
        return;
    }
    // With 5 channels the left takes 0, 2 and 4 and is divided by 3, the right takes 1 and 3 and
    // is divided by 2.
    const float left = 1.0f / float((channels + 1) / 2);
    const float right = 1.0f / float(channels / 2);
    for (qint64 frame = 0; frame < frames; ++frame) {
        const float* in = samples + frame * channels;
        float sums[2] = { 0, 0 };
        for (int channel = 0; channel < channels; ++channel) {
            sums[channel % 2] += in[channel];
        }
        // Written only after the whole input frame has been summed. The output frame is narrower
        // than the input one, so it does not reach input still to be read.
        samples[frame * 2] = sums[0] * left;
        samples[frame * 2 + 1] = sums[1] * right;
    }
}

// The frames that go into the WAV: exactly as many as it promises, silence after the decoded ones.
class WavSink {
public:
    // Keeps a reference to `write`, which must outlive the sink.
    WavSink(const DecodedWav& wav, const std::function<int(const char*, qsizetype)>& write)
        : wav_(wav)
        , write_(write)
    {
    }

    [[nodiscard]] int error() const { return error_; }
    // A write error counts as full too, which is what ends the loops that fill the sink.
    [[nodiscard]] bool full() const { return written_ >= wav_.frames || error_ != 0; }
    [[nodiscard]] qint64 bytes() const { return headerBytes + written_ * wav_.channels * bytesPerSample; }
    [[nodiscard]] qint64 missing() const { return wav_.frames - written_; }

    void header()
    {
        const QByteArray bytes = wavHeader(wav_);
        error_ = write_(bytes.constData(), bytes.size());
    }

    // Frames beyond the planned count are dropped. After the first error nothing more is written,
    // so that error is the one reported.
    void put(const float* samples, qint64 frames)
    {
        frames = std::min(frames, wav_.frames - written_);
        if (frames <= 0 || error_ != 0) {
            return;
        }
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
            std::vector<float> little(samples, samples + frames * wav_.channels);
            qToLittleEndian<float>(little.data(), qsizetype(little.size()), little.data());
            error_ = write_(reinterpret_cast<const char*>(little.data()), qsizetype(little.size()) * bytesPerSample);
        } else {
            error_ = write_(reinterpret_cast<const char*>(samples), frames * wav_.channels * bytesPerSample);
        }
        // Only frames whose write succeeded are counted.
        written_ += error_ == 0 ? frames : 0;
    }

    void padWithSilence()
    {
        const std::vector<float> silence(size_t(blockSamples), 0.0f);
        // For stereo, 65536 samples make 32768 frames a block; put() trims the last block to what
        // is missing.
        const qint64 framesPerBlock = blockSamples / wav_.channels;
        while (!full()) {
            put(silence.data(), framesPerBlock);
        }
    }

private:
    DecodedWav wav_;
    const std::function<int(const char*, qsizetype)>& write_;
    qint64 written_ = 0;
    int error_ = 0;
};

// libsamplerate over the decoded blocks; passes them through where the rate stays.
class RateChange {
public:
    RateChange(int channels, int from, int to)
        : ratio_(double(to) / from)
        , channels_(channels)
    {
        // state_ stays null both when no change is needed and when src_new fails; ready() tells
        // the two apart and has to be asked before feed(), which would pass the samples through
        // unchanged.
        if (from != to) {
            int error = 0;
            state_ = src_new(SRC_SINC_MEDIUM_QUALITY, channels, &error);
        }
    }
    ~RateChange()
    {
        if (state_ != nullptr) {
            src_delete(state_);
        }
    }
    RateChange(const RateChange&) = delete;
    RateChange& operator=(const RateChange&) = delete;

    [[nodiscard]] bool ready(int from, int to) const { return from == to || state_ != nullptr; }

    // `frames` frames in (none at the end); false when libsamplerate fails.
    bool feed(const float* samples, qint64 frames, bool last, WavSink& sink)
    {
        if (state_ == nullptr) {
            sink.put(samples, frames);
            return true;
        }
        // Room for the expected output and 64 frames more: 32768 frames at a ratio of 0.5 get
        // 16448. The closing call brings no frames, so it drains the converter 64 at a time.
        out_.resize(size_t((qint64(std::ceil(double(frames) * ratio_)) + 64) * channels_));
        SRC_DATA data {};
        data.data_in = samples;
        data.input_frames = long(frames);
        data.src_ratio = ratio_;
        data.end_of_input = last ? 1 : 0;
        do {
            data.data_out = out_.data();
            data.output_frames = long(out_.size() / size_t(channels_));
            if (src_process(state_, &data) != 0) {
                return false;
            }
            sink.put(out_.data(), data.output_frames_gen);
            data.data_in += data.input_frames_used * channels_;
            // src_process may take only part of the input, so the pointer and the count move on by
            // what it used.
            data.input_frames -= data.input_frames_used;
        } while (!sink.full() && (data.input_frames > 0 || (last && data.output_frames_gen > 0)));
        return true;
    }

private:
    double ratio_;
    int channels_;
    SRC_STATE* state_ = nullptr;
    std::vector<float> out_;
};

} // namespace

// The size of the whole file, header included. The engine's side also uses it to find where the
// audio ends in the decoder's output.
qint64 decodedWavBytes(const DecodedWav& wav)
{
    return headerBytes + wav.frames * wav.channels * bytesPerSample;
}

QByteArray decodedWavHeader(const DecodedWav& wav)
{
    return wavHeader(wav);
}

std::optional<DecodedWav> planDecodedWavHere(const QString& source, double durationSeconds, QString& problem)
{
    SF_INFO format {};
    const SoundFile file = openSource(source, format);
    if (!file) {
        problem = unreadable;
        return std::nullopt;
    }
    // The inspector's length bounds what is decoded: a header claiming hours more is no file's.
    const double seconds = double(format.frames) / format.samplerate;
    // A 200 s file may differ by 1 + 2 = 3 s. The negated comparison also refuses a length that is
    // not a number, which `>` would let through.
    if (!(std::abs(seconds - durationSeconds) <= 1 + durationSeconds / 100)) {
        problem = u"its length could not be told (%1 s by its header, %2 s as decoded)"_s.arg(
            durationSeconds, 0, 'f', 1).arg(seconds, 0, 'f', 1);
        return std::nullopt;
    }
    DecodedWav wav;
    wav.sampleRate = outputRate(format.samplerate);
    wav.channels = std::min(format.channels, liveMaxChannels);
    // Rounded to the nearest frame: 1001 frames at half the rate are reckoned as 501.
    wav.frames = wav.sampleRate == format.samplerate
        ? format.frames
        : qint64(std::llround(double(format.frames) * wav.sampleRate / format.samplerate));
    if (decodedWavBytes(wav) > qint64(std::numeric_limits<quint32>::max())) {
        problem = u"as a WAV it would be larger than 4 GB"_s;
        return std::nullopt;
    }
    return wav;
}

DecodeResult decodeToWavHere(const QString& source, const DecodedWav& wav,
    const std::function<int(const char*, qsizetype)>& write, const std::function<bool(qint64)>& keepGoing)
{
    DecodeResult result;
    WavSink sink(wav, write);
    // Comes before the source is opened, so that even an unreadable file gives a header followed
    // by silence.
    sink.header();
    SF_INFO format {};
    const SoundFile file = openSource(source, format);
    // The file is opened afresh and may no longer be what was planned; another rate or channel
    // count would not match the header already written.
    const bool sameShape = file && std::min(format.channels, liveMaxChannels) == wav.channels
        && outputRate(format.samplerate) == wav.sampleRate;
    // When the shape is wrong, equal rates are passed so that no converter is made.
    RateChange rate(wav.channels, sameShape ? format.samplerate : 1, sameShape ? wav.sampleRate : 1);
    if (!sameShape || !rate.ready(format.samplerate, wav.sampleRate)) {
        result.problem = unreadable;
    }
    // A file that did not open leaves channels at 0, hence the guard against dividing by it.
    const qint64 blockFrames = std::max<qint64>(1, blockSamples / std::max(format.channels, 1));
    std::vector<float> block(size_t(result.problem.isEmpty() ? blockFrames * format.channels : 0));
    while (result.problem.isEmpty() && !sink.full()) {
        const sf_count_t got = sf_readf_float(file.get(), block.data(), blockFrames);
        // Zero frames means the end of the file only if libsndfile reports no error.
        if (got < 0 || (got == 0 && sf_error(file.get()) != SF_ERR_NO_ERROR)) {
            result.problem = QString::fromUtf8(sf_strerror(file.get()));
            break;
        }
        mixDown(block.data(), got, format.channels);
        // The empty read is fed as well, as the signal that lets the converter give out its tail.
        if (!rate.feed(block.data(), got, got == 0, sink)) {
            result.problem = u"the file could not be resampled"_s;
        }
        if (got == 0) {
            break;
        }
        if (keepGoing && !keepGoing(sink.bytes())) {
            // A stop returns at once without padding, so the WAV stays incomplete.
            result.stopped = true;
            return result;
        }
    }
    // A resampled file may come a frame or two short of its reckoned length: that is no loss.
    if (result.problem.isEmpty() && sink.missing() > wav.sampleRate / 100) {
        result.problem = u"the file ended before its length"_s;
    }
    sink.padWithSilence();
    result.writeError = sink.error();
    return result;
}

} // namespace cvl::helper
