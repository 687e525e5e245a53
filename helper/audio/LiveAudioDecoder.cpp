// The decoding of a stem for Live, run in a process of its own: the engine's side starts it and
// checks what it says; the decoder's side is the engine program started again.
#include "helper/audio/LiveAudioDecoding.h"

#include "helper/audio/LivePlayableAudio.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// A plan's answer and a decoding's closing words are a few dozen bytes; a decoder that says more is
// not answering.
constexpr qsizetype largestAnswer = 4096;

// Guards the decoder that currentDecoder() hands out by reference; both functions that touch it
// hold this lock for the whole copy.
std::mutex decoderMutex;
// A function-local static, so it is built on first use and does not depend on the order in which
// other files' globals are built. Call it only with decoderMutex held.
WorkerProgram& currentDecoder()
{
    static WorkerProgram decoder;
    return decoder;
}

// A fixed limit will do here, because planning reads what the file says of itself and does not
// decode the samples.
WorkerLimits planLimits()
{
    WorkerLimits limits;
    limits.timeLimit = std::chrono::seconds { 60 };
    return limits;
}

// Decoding runs at many times real time; a decoder slower than real time by a minute is hung.
WorkerLimits decodeLimits(const DecodedWav& wav)
{
    WorkerLimits limits;
    const double seconds = wav.sampleRate > 0 ? double(wav.frames) / wav.sampleRate : 0;
    // 441000 frames at 44100 Hz last 10 s, so the limit is 70000 ms. A rate of 0 counts as no
    // audio and leaves the plain minute.
    limits.timeLimit = std::chrono::milliseconds { 60'000 + qint64(std::ceil(seconds * 1000)) };
    return limits;
}

// True only means that stdio took every byte; they may still sit in its buffer, which is why the
// successful exits below flush stdout.
bool writeOut(const char* bytes, size_t length)
{
    return std::fwrite(bytes, 1, length, stdout) == length;
}

// The whole text has to be a number that fits 64 bits; otherwise this returns false and `value` is
// 0.
bool numberArgument(const char* text, qint64& value)
{
    bool ok = false;
    value = QByteArray(text).toLongLong(&ok);
    return ok;
}

} // namespace

void setLiveAudioDecoder(const WorkerProgram& decoder)
{
    const std::lock_guard lock(decoderMutex);
    currentDecoder() = decoder;
}

// Returns a copy made under the lock, so a run already under way is not affected by a later
// setLiveAudioDecoder().
WorkerProgram liveAudioDecoder()
{
    const std::lock_guard lock(decoderMutex);
    return currentDecoder();
}

std::optional<DecodedWav> planDecodedWav(const QString& source, const AudioFileInfo& info, QString& problem)
{
    QByteArray answer;
    const WorkerLimits limits = planLimits();
    // The duration is sent with 17 significant digits, enough for the decoder to parse back
    // exactly the same double.
    const WorkerRun run = runWorker(liveAudioDecoder(),
        { QString::fromLatin1(decodeForLiveArgument), u"plan"_s, QString::number(info.durationSeconds, 'g', 17), source },
        limits,
        [&answer](const char* bytes, qsizetype length) {
            answer.append(bytes, length);
            // The size is judged after appending, so the answer may exceed the limit by the one
            // piece that broke it.
            return answer.size() <= largestAnswer;
        },
        {});
    if (!endedWell(run)) {
        problem = u"the decoder could not read it: %1"_s.arg(howItEnded(run, limits.timeLimit));
        return std::nullopt;
    }
    // Bytes that are not a JSON object give an empty one here; its rate then reads as 0 and its
    // frames as -1, and the checks below refuse it.
    const QJsonObject said = QJsonDocument::fromJson(answer).object();
    if (said.value(u"problem"_s).isString()) {
        problem = said.value(u"problem"_s).toString().left(500);
        return std::nullopt;
    }
    // What the decoder says is checked like any outside answer: a WAV Live plays, within 4 GiB.
    DecodedWav wav;
    wav.sampleRate = said.value(u"sample_rate"_s).toInt();
    wav.channels = said.value(u"channels"_s).toInt();
    // A missing or non-numeric count becomes -1 and is refused, while 0 frames is a valid, empty
    // WAV.
    wav.frames = said.value(u"frames"_s).toInteger(-1);
    if (wav.sampleRate <= 0 || wav.sampleRate > liveMaxSampleRate || wav.channels <= 0
        || wav.channels > liveMaxChannels || wav.frames < 0
        || decodedWavBytes(wav) > qint64(std::numeric_limits<quint32>::max())) {
        problem = u"the decoder's answer could not be read"_s;
        return std::nullopt;
    }
    return wav;
}

// The decoder's output is one stream: exactly decodedWavBytes(wav) bytes of WAV, then optional
// text saying what went wrong. A failed decoding still leaves a WAV of full size, filled up with
// silence; only a stop or a write error leaves it short.
DecodeResult decodeToWav(const QString& source, const DecodedWav& wav,
    const std::function<int(const char*, qsizetype)>& write, const std::function<bool(qint64)>& keepGoing)
{
    DecodeResult result;
    const qint64 size = decodedWavBytes(wav);
    qint64 written = 0;
    QByteArray closingWords;
    const WorkerLimits limits = decodeLimits(wav);
    const WorkerRun run = runWorker(liveAudioDecoder(),
        { QString::fromLatin1(decodeForLiveArgument), u"decode"_s, QString::number(wav.sampleRate),
            QString::number(wav.channels), QString::number(wav.frames), source },
        limits,
        [&](const char* bytes, qsizetype length) {
            // Splits a piece that straddles the end of the WAV: with a size of 1000 and 980
            // written, 60 bytes become 20 of audio and 40 of closing words.
            const qsizetype wavPart = qsizetype(std::min<qint64>(length, size - written));
            if (wavPart > 0) {
                result.writeError = write(bytes, wavPart);
                if (result.writeError != 0) {
                    return false;
                }
                written += wavPart;
            }
            closingWords.append(bytes + wavPart, length - wavPart);
            if (closingWords.size() > largestAnswer) {
                return false;
            }
            if (keepGoing && !keepGoing(written)) {
                result.stopped = true;
                return false;
            }
            return true;
        },
        [&] {
            // Asks without new output having come. This callback answers true to stop, the reverse
            // of the one above, where true means carry on.
            if (keepGoing && !keepGoing(written)) {
                result.stopped = true;
            }
            return result.stopped;
        });
    // Checked before how the run ended, since a run cut short from this side would otherwise be
    // reported as the decoder's failure and padded.
    if (result.stopped || result.writeError != 0) {
        return result;
    }
    // A decoder that delivered every byte but ended badly is reported too; the padding below then
    // finds nothing to add.
    if (!endedWell(run) || written < size) {
        result.problem = u"decoding stopped part way: %1"_s.arg(
            endedWell(run) ? u"the decoder wrote too little"_s : howItEnded(run, limits.timeLimit));
        // The rest as silence, so the WAV is the size the set was written for; the header too,
        // where the decoder did not get as far.
        const QByteArray header = decodedWavHeader(wav);
        if (written < header.size()) {
            // If 20 of the 58 header bytes arrived, the remaining 38 are written from here.
            result.writeError = write(header.constData() + written, header.size() - written);
            written = header.size();
        }
        // Zero bytes are 0.0 as floats, and they also complete a sample that broke off in the
        // middle.
        const QByteArray silence(1 << 16, '\0');
        while (result.writeError == 0 && written < size) {
            const qsizetype part = qsizetype(std::min<qint64>(silence.size(), size - written));
            result.writeError = write(silence.constData(), part);
            written += part;
        }
    } else if (!closingWords.isEmpty()) {
        // The decoder ended well and sent the full size, so this text tells of a problem it had
        // already padded over itself.
        result.problem = QString::fromUtf8(closingWords).left(500);
    }
    return result;
}

// Exits with 2 for bad arguments, 1 when stdout could not be written, and 0 once the answer is
// delivered, even if that answer is a problem.
int runLiveAudioDecoder(int argc, char** argv)
{
    // The count is tested first, so argv[2] is read only when it exists. The file comes last in
    // both forms.
    const bool plan = argc == 5 && std::strcmp(argv[2], "plan") == 0;
    const bool decode = argc == 7 && std::strcmp(argv[2], "decode") == 0;
    if (argc < 3 || std::strcmp(argv[1], decodeForLiveArgument) != 0 || (!plan && !decode)) {
        std::fprintf(stderr, "usage: %s %s plan SECONDS FILE | decode RATE CHANNELS FRAMES FILE\n",
            argc > 0 ? argv[0] : "", decodeForLiveArgument);
        return 2;
    }
    const QString source = QFile::decodeName(argv[argc - 1]);
    if (plan) {
        bool ok = false;
        const double seconds = QByteArray(argv[3]).toDouble(&ok);
        if (!ok) {
            return 2;
        }
        QString problem;
        const std::optional<DecodedWav> wav = planDecodedWavHere(source, seconds, problem);
        const QJsonObject answer = wav ? QJsonObject { { u"sample_rate"_s, wav->sampleRate },
                                              { u"channels"_s, wav->channels }, { u"frames"_s, wav->frames } }
                                       : QJsonObject { { u"problem"_s, problem } };
        const QByteArray text = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        return writeOut(text.constData(), size_t(text.size())) && std::fflush(stdout) == 0 ? 0 : 1;
    }
    qint64 rate = 0;
    qint64 channels = 0;
    DecodedWav wav;
    // The ranges are checked while the numbers are still 64 bits wide, before rate and channels
    // are narrowed to int.
    if (!numberArgument(argv[3], rate) || !numberArgument(argv[4], channels) || !numberArgument(argv[5], wav.frames)
        || rate <= 0 || rate > liveMaxSampleRate || channels <= 0 || channels > liveMaxChannels || wav.frames < 0) {
        return 2;
    }
    wav.sampleRate = int(rate);
    wav.channels = int(channels);
    // No keepGoing is passed, so this side does not stop by itself. Any short write is reported as
    // EPIPE.
    const DecodeResult result = decodeToWavHere(
        source, wav,
        [](const char* bytes, qsizetype length) { return writeOut(bytes, size_t(length)) ? 0 : EPIPE; }, {});
    if (result.writeError != 0) {
        return 1;
    }
    const QByteArray problem = result.problem.toUtf8();
    // With no problem this writes zero bytes, which counts as success, and the flush still pushes
    // out the end of the audio.
    return writeOut(problem.constData(), size_t(problem.size())) && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace cvl::helper
