#include "helper/guide/GuideRecognizer.h"

#include "helper/guide/GuideSampleFeed.h"
#include "helper/guide/GuideVoiceAdaptation.h"
#include "helper/guide/GuideVoiceStretches.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>
#include <thread>
#include <type_traits>

using namespace Qt::Literals::StringLiterals;

#ifndef CORVALUNE_POCKETSPHINX_MODEL_DIR
#define CORVALUNE_POCKETSPHINX_MODEL_DIR "/usr/share/pocketsphinx/model"
#endif

namespace cvl::helper {

namespace {

// Bumped whenever the vocabulary, the grammar's weights or the decoding change what is heard.
constexpr char analysisRevision[] = "26";
constexpr int framesPerSecond = 100; // the model's 10 ms frames
constexpr size_t chunkSamples = 1024;
constexpr size_t samplesPerFrame = 160;
// Where the pause after a cue is listened to: from 50 ms after the cue's last frame, for 300 ms.
constexpr size_t pauseSkipSamples = 800;
constexpr size_t pauseSamples = 4800;
// How much quieter the pause is than the cue; the tuning voices' cues are 4.6 dB or more above it,
// talk the grammar heard as a cue and the band's own sounds often less. The same holds before a cue
// (the tuning voices' cues are 7.9 dB or more above what precedes them), not before a word of talk
// said on from another ("big ending").
constexpr double stopsByDecibels = 3;
// A guide voice says its cue and stops: this many words or more heard run on after a cue word (with no
// pause between) are talk going on. The tuning voices' cues have at most two (the band's entry after
// "Intro"), a leader's talk heard as a cue word first mostly three to five.
constexpr size_t wordsRunOnInTalk = 3;
// A word is said over most of its length; a click or a drum hit is an impulse that has died away
// within a few frames. Of a cue's frames at least this share are within 15 dB of its loudest (the
// tuning voices' cue words 28% or more, a bare click heard as "Vamp" 6%).
constexpr double sustainedShare = 0.2;
constexpr double sustainedWithinDecibels = 15;
// Digital silence (exact zeros) between a guide's words is heard over a noise floor, as a recorded
// voice always is: on zeros the decoder's noise tracking and voice activity detection fail and whole
// cues go unheard. A run of at least 10 ms of zeros is filled with noise of at most 16 steps of the
// 16-bit scale (about -71 dB full scale), the same every time, so that a guide is heard the same way
// twice; the voice itself and a guide that has any floor of its own are not touched.
constexpr size_t digitalSilenceRun = 160;
constexpr int noiseFloorSteps = 16;
// The edge a cue is heard again with, in frames before its start and after its end: 150 ms each way.
// A cue said plainly is heard the same with a little of the pause around it; one the grammar forced
// onto other sounds (a loan word heard as the nearest cue, a count word or a drum hit heard as a cue,
// talk) changes with what the decoder is given around it.
constexpr int recheckMargin = 15;
// The guide before a stretch heard again that the decoder's noise removal learns from first, in
// frames: half a second. From nothing, its estimate differs from cue to cue with what came before.
constexpr int noiseLearningFrames = 50;
// The groups of a guide's kept cues the voice is learnt without in turn (GuideVoiceAdaptation.h): the
// tuning voices heard 78 of their 81 English cues with three, 77 with four, six or one a cue.
constexpr size_t voiceGroups = 3;
// A cue's voice starts where it stands above the quiet before it for this many frames on end (a drum
// hit or a click dies away sooner), looked for this far into the word (voiceOnset).
constexpr int onsetFrames = 5;
constexpr int onsetReachFrames = 30;
// A loan word is taken where the grammar with it hears the stretch this much better (in the natural
// log of the decoder's best path score) than the grammar without it.
constexpr double loanWinsBy = 0.03;
// From this many kept cues on, the second hearing is shared by two decoders (hearCuesAgain).
constexpr size_t cuesHeardBeside = 4;

void silenceLibraryLog()
{
    // PocketSphinx logs every step to stderr; the engine's log says what matters. No decoder is given a
    // log file of its own: each would close the one before, which a decoder on another thread may
    // still write to (the corpus tool's threads hung in the model's loading).
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

struct DecoderDeleter {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
struct ConfigDeleter {
    void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};
struct CepstraDeleter {
    void operator()(mfcc_t** cepstra) const { ckd_free_2d(cepstra); }
};

// Cepstra are read and handed back as the floats the voice's adaptation learns from.
static_assert(std::is_same_v<mfcc_t, float>, "PocketSphinx built for fixed-point cepstra");

size_t noiseLearningStart(int from)
{
    return static_cast<size_t>(std::max(0, from - noiseLearningFrames)) * samplesPerFrame;
}

// `samples[begin...end)` through the front end as one utterance: its cepstra, a frame each 10 ms (the
// last one partial).
std::vector<std::array<float, voiceStreamLength>> frontEndCepstra(
    fe_t* frontEnd, std::span<const int16_t> samples, size_t begin, size_t end)
{
    std::vector<std::array<float, voiceStreamLength>> out;
    end = std::min(end, samples.size());
    if (begin >= end || fe_start_utt(frontEnd) < 0 || fe_get_output_size(frontEnd) != voiceStreamLength) {
        return out;
    }
    const int16* at = samples.data() + begin;
    size_t left = end - begin;
    int32 frames = 0;
    fe_process_frames(frontEnd, &at, &left, nullptr, &frames, nullptr);
    std::unique_ptr<mfcc_t*, CepstraDeleter> cepstra(static_cast<mfcc_t**>(
        ckd_calloc_2d(static_cast<size_t>(frames) + 1, voiceStreamLength, sizeof(mfcc_t))));
    fe_process_frames(frontEnd, &at, &left, cepstra.get(), &frames, nullptr);
    int32 tail = 0;
    fe_end_utt(frontEnd, cepstra.get()[frames], &tail);
    for (int32 f = 0; f < frames + tail; ++f) {
        std::array<float, voiceStreamLength> frame {};
        std::copy_n(cepstra.get()[f], voiceStreamLength, frame.begin());
        out.push_back(frame);
    }
    return out;
}

// What the second hearing decodes for a cue: the frames of the cue and its edges, from `from`, as far
// as the guide goes, through the front end as one utterance after its noise removal learnt from the
// half second before (put through the front end alone, not the decoder's search; each stretch starts
// a stream of its own, so that what one cue is heard as never depends on the cues heard before).
// Taken once, for learning the voice and for hearing the cue again.
struct Stretch {
    int from = 0;
    std::vector<std::array<float, voiceStreamLength>> cepstra;
};

Stretch stretchOf(fe_t* frontEnd, std::span<const int16_t> samples, const HeardCue& cue)
{
    const int first = static_cast<int>(std::lround(cue.startSeconds * framesPerSecond));
    const int last = static_cast<int>(std::lround(cue.endSeconds * framesPerSecond)) - 1;
    Stretch stretch { std::max(0, first - recheckMargin), {} };
    const size_t begin = static_cast<size_t>(stretch.from) * samplesPerFrame;
    fe_start_stream(frontEnd);
    frontEndCepstra(frontEnd, samples, noiseLearningStart(stretch.from), begin);
    stretch.cepstra = frontEndCepstra(frontEnd, samples, begin, static_cast<size_t>(last + recheckMargin + 1) * samplesPerFrame);
    return stretch;
}

// A kept cue's frames in its stretch, labelled by its words, to learn the voice from; nothing for a cue
// of no cue word or outside its stretch.
std::optional<SpokenWord> spokenCue(const GuideVocabulary& vocabulary, const HeardCue& cue, const Stretch& stretch)
{
    const auto word = std::find_if(vocabulary.cues.begin(), vocabulary.cues.end(),
        [&](const GuideVocabulary::Word& w) { return w.meaning == cue.meaning; });
    if (word == vocabulary.cues.end()) {
        return std::nullopt;
    }
    const std::vector<VoiceFeature> features = voiceFeatures(stretch.cepstra);
    const long first = std::lround(cue.startSeconds * framesPerSecond) - stretch.from;
    const long last
        = std::min(static_cast<long>(features.size()), std::lround(cue.endSeconds * framesPerSecond) - stretch.from);
    if (0 <= first && first < last) {
        return SpokenWord { std::vector<VoiceFeature>(features.begin() + first, features.begin() + last),
            word->pronunciations };
    }
    return std::nullopt;
}

// What the second hearing of a cue the first hearing keeps needs, taken while the first hearing still
// runs (SecondHearingAhead): its stretch, and either what the voice's learning takes from it (an English
// guide) or what it is heard as again (the model as it is).
struct CueAhead {
    HeardCue cue;
    Stretch stretch;
    bool weighed = false; // `spoken` and `evidence` are known
    bool spoken = false; // the cue gives the voice's learning a word
    std::optional<VoiceEvidence> evidence; // what that word says of the voice
    std::optional<std::optional<CueMeaning>> heardAgain;
};

// How the second hearing's model is moved toward the guide's voice for each cue: learnt from the
// cues kept outside the cue's third of them (each cue's frames in its stretch as the second hearing
// takes them, normalised over the stretch, labelled by its words), never from the cue itself. Thirds
// taken in turn (the first, fourth, seventh cue...) spread over the whole guide, and the decoder takes
// three transforms for a guide rather than one a cue (it reads the model again for each). An empty
// text leaves the model as it is: a model that cannot be moved, or too few other cues. A cue weighed
// ahead is not weighed again.
std::vector<QString> voiceTransforms(const GuideVocabulary& vocabulary, const std::vector<HeardCue>& cues,
    const std::vector<Stretch>& stretches, const std::vector<std::optional<CueAhead>>& ahead)
{
    std::vector<QString> none(cues.size());
    const VoiceCodebooks* books = voiceCodebooks(acousticModelPath());
    if (!books) {
        return none;
    }
    std::vector<std::optional<VoiceEvidence>> evidence;
    std::vector<std::pair<size_t, SpokenWord>> toWeigh;
    std::vector<size_t> wordOfCue(cues.size(), SIZE_MAX);
    for (size_t n = 0; n < cues.size(); ++n) {
        if (ahead[n] && ahead[n]->weighed) {
            if (ahead[n]->spoken) {
                wordOfCue[n] = evidence.size();
                evidence.push_back(ahead[n]->evidence);
            }
            continue;
        }
        if (std::optional<SpokenWord> word = spokenCue(vocabulary, cues[n], stretches[n])) {
            wordOfCue[n] = evidence.size();
            evidence.emplace_back();
            toWeigh.emplace_back(wordOfCue[n], std::move(*word));
        }
    }
    // What is left to weigh is shared by two threads; each word's evidence is its own, and they are
    // added up in the cues' order whoever weighed them.
    const VoiceWeigher weigher(*books);
    const auto weigh = [&](size_t from) {
        for (size_t k = from; k < toWeigh.size(); k += 2) {
            evidence[toWeigh[k].first] = weigher.evidenceOf(toWeigh[k].second);
        }
    };
    std::thread beside;
    if (toWeigh.size() > 1) {
        beside = std::thread(weigh, 1);
    }
    weigh(0);
    if (beside.joinable()) {
        beside.join();
    }
    const std::vector<QString> transforms = voiceTransformsLeavingOut(evidence, voiceGroups);
    std::vector<QString> out;
    for (size_t n = 0; n < cues.size(); ++n) {
        out.push_back(transforms[wordOfCue[n] == SIZE_MAX ? evidence.size() : wordOfCue[n]]);
    }
    return out;
}

// Gives the decoder the transform (or the unchanged model for an empty one) unless it has it already.
void moveTheModel(ps_decoder_t* decoder, const QString& transform, QString& current, const QString& scratch)
{
    if (transform == current) {
        return;
    }
    QFile file(scratch);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write((transform.isEmpty() ? unchangedVoiceTransform() : transform).toLatin1()) < 0) {
        return;
    }
    file.close();
    // The decoder takes the transform over, and applies it to the model's own means.
    if (ps_mllr_t* mllr = ps_mllr_read(QFile::encodeName(scratch).constData())) {
        ps_update_mllr(decoder, mllr);
        current = transform;
    }
}

// A word a stretch decoded whole was heard as, fillers and silence left out; its frames counted from
// the start of the guide.
struct StretchWord {
    QString token;
    int first = 0;
    int last = 0;
};

// What a stretch decoded whole by the decoder's search is heard as, and its best path's score (the
// natural log of the decoder's scaled one).
struct StretchReading {
    std::vector<StretchWord> words;
    double score = 0;
};

// What the utterance the decoder has just ended, `stretch` decoded whole, was heard as.
StretchReading readingOf(ps_decoder_t* decoder, const Stretch& stretch)
{
    StretchReading reading;
    int32 best = 0;
    ps_get_hyp(decoder, &best);
    reading.score = logmath_log_to_ln(ps_get_logmath(decoder), best);
    for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
        const char* token = ps_seg_word(seg);
        StretchWord word { QString::fromUtf8(token ? token : "") };
        if (word.token.isEmpty() || word.token.startsWith(u'<') || word.token.startsWith(u'[')
            || word.token.startsWith(u'(')) {
            continue;
        }
        ps_seg_frames(seg, &word.first, &word.last);
        word.first += stretch.from;
        word.last += stretch.from;
        reading.words.push_back(word);
    }
    return reading;
}

// Decodes a stretch whole, as one utterance of its own; false when the decoder did not start.
bool decodeWhole(ps_decoder_t* decoder, const Stretch& stretch)
{
    if (stretch.cepstra.empty() || ps_start_stream(decoder) < 0 || ps_start_utt(decoder) < 0) {
        return false;
    }
    // The whole stretch at once: its features are normalised over it alone (in place, so the decoder
    // is given a copy).
    std::vector<mfcc_t*> rows;
    std::vector<std::array<mfcc_t, voiceStreamLength>> cepstra(stretch.cepstra.begin(), stretch.cepstra.end());
    for (auto& row : cepstra) {
        rows.push_back(row.data());
    }
    ps_process_cep(decoder, rows.data(), static_cast<int>(rows.size()), FALSE, TRUE);
    ps_end_utt(decoder);
    return true;
}

// What a stretch decoded whole by the decoder's search is heard as.
StretchReading wordsHeardIn(ps_decoder_t* decoder, const Stretch& stretch)
{
    return decodeWhole(decoder, stretch) ? readingOf(decoder, stretch) : StretchReading {};
}

// The cue word the decoder hears at `frame` of the guide in a cue's stretch decoded as one utterance
// of its own, or nothing when what it hears there is no cue; with `reading`, what the whole stretch
// was heard as, when it was decoded.
std::optional<CueMeaning> cueHeardAt(ps_decoder_t* decoder, const GuideVocabulary& vocabulary, const Stretch& stretch,
    int frame, std::optional<StretchReading>* reading = nullptr)
{
    if (!decodeWhole(decoder, stretch)) {
        return std::nullopt;
    }
    if (reading) {
        *reading = readingOf(decoder, stretch);
    }
    std::optional<CueMeaning> heard;
    for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
        int first = 0;
        int last = 0;
        ps_seg_frames(seg, &first, &last);
        if (stretch.from + first <= frame && frame <= stretch.from + last) {
            const char* token = ps_seg_word(seg);
            heard = cueMeaning(vocabulary, QString::fromUtf8(token ? token : ""));
            ps_seg_free(seg);
            break;
        }
    }
    return heard;
}

} // namespace

QString acousticModelPath()
{
    return QString::fromUtf8(CORVALUNE_POCKETSPHINX_MODEL_DIR) + u"/en-us/en-us"_s;
}

QString recognizerVersion()
{
    return u"pocketsphinx-0.8/en-us/cues-%1"_s.arg(QString::fromLatin1(analysisRevision));
}

namespace {

// Fills a guide's digital silence as its samples arrive, the same as over the guide read whole: a run
// of zeros is known to be long enough only once it is and ends only at a sample that is not zero, so
// every sample before the run still open is settled and may be decoded.
class DigitalSilenceFill {
public:
    // Fills what `samples` holds beyond what was looked at before; `ended`: no more will come. The
    // number of samples settled.
    size_t extend(std::vector<int16_t>& samples, bool ended)
    {
        for (; m_next < samples.size(); ++m_next) {
            if (samples[m_next] != 0) {
                fillRun(samples, m_next);
                m_runStart = m_next + 1;
            }
        }
        if (ended) {
            fillRun(samples, samples.size());
            m_runStart = samples.size();
        }
        return m_runStart;
    }

private:
    void fillRun(std::vector<int16_t>& samples, size_t end)
    {
        if (end - m_runStart < digitalSilenceRun) {
            return;
        }
        for (size_t k = m_runStart; k < end; ++k) {
            m_state = m_state * 1664525u + 1013904223u; // a linear congruential generator: the same floor each time
            samples[k]
                = static_cast<int16_t>(static_cast<int>((m_state >> 16) % (2 * noiseFloorSteps + 1)) - noiseFloorSteps);
        }
    }

    uint32_t m_state = 12345;
    size_t m_runStart = 0; // where the run of zeros being looked at starts
    size_t m_next = 0;     // the first sample not looked at
};

} // namespace

namespace {

struct DecoderParts {
    std::unique_ptr<cmd_ln_t, ConfigDeleter> config;
    std::unique_ptr<ps_decoder_t, DecoderDeleter> decoder;
    bool listening = false; // it took the cue grammar
};

// How a decoder takes the guide.
enum class Hearing {
    // The guide as a stream, cut by the decoder's own voice activity detection into stretches of
    // speech. A stretch ends a quarter second after the voice stops, so that a cue said on beat three
    // is not run into the count or the next click.
    stretchesOfSpeech,
    // A stretch given whole as one utterance: no voice activity detection, its features normalised
    // over the stretch alone.
    wholeStretch,
};

// A decoder of the US English model listening for the cue grammar; none when it cannot be made.
DecoderParts cueDecoder(Hearing hearing, const QByteArray& dictionary, const QByteArray& grammar)
{
    const QByteArray hmm = QFile::encodeName(acousticModelPath());
    DecoderParts parts;
    parts.config.reset(hearing == Hearing::stretchesOfSpeech
            ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dictionary.constData(), "-samprate",
                  "16000", "-remove_silence", "yes", "-vad_postspeech", "25", "-wip", "1e-3", "-bestpath", "yes", nullptr)
            : cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dictionary.constData(), "-samprate",
                  "16000", "-remove_silence", "no", "-wip", "1e-3", "-bestpath", "yes", "-cmn", "batch", nullptr));
    if (parts.config) {
        parts.decoder.reset(ps_init(parts.config.get()));
    }
    parts.listening = parts.decoder && ps_set_jsgf_string(parts.decoder.get(), "cues", grammar.constData()) >= 0
        && ps_set_search(parts.decoder.get(), "cues") >= 0;
    return parts;
}

// The words of the utterance the decoder has just ended, fillers and silence left out; every word,
// fillers included, is added to `heard` for a developer's eyes.
std::vector<DecodedWord> decodedWords(ps_decoder_t* decoder, int stretch, QStringList& heard)
{
    logmath_t* logmath = ps_get_logmath(decoder);
    std::vector<DecodedWord> words;
    for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
        const char* token = ps_seg_word(seg);
        DecodedWord word { QString::fromUtf8(token ? token : "") };
        word.stretch = stretch;
        ps_seg_frames(seg, &word.startFrame, &word.endFrame);
        word.posterior = logmath_exp(logmath, ps_seg_prob(seg, nullptr, nullptr, nullptr));
        heard.append(u"%1 %2"_s.arg(static_cast<double>(word.startFrame) / framesPerSecond, 0, 'f', 2).arg(word.token));
        if (!word.token.startsWith(u'<') && !word.token.startsWith(u'[') && !word.token.startsWith(u'(')) {
            words.push_back(word);
        }
    }
    return words;
}

// The number a count word says (its place among the counts of its language), 0 for any other word.
int countValue(const GuideVocabulary& vocabulary, const QString& token)
{
    const QString bare = token.section(u'(', 0, 0);
    const auto found = std::find_if(vocabulary.counts.begin(), vocabulary.counts.end(),
        [&](const GuideVocabulary::Word& word) { return word.token == bare; });
    return found == vocabulary.counts.end() ? 0 : static_cast<int>((found - vocabulary.counts.begin()) % 4) + 1;
}

// The mean power of `samples[from...to)` in dB (of the 16-bit scale, plus one so that silence is 0).
double levelOf(std::span<const int16_t> samples, size_t from, size_t to)
{
    to = std::min(to, samples.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return to > from ? 10 * std::log10(sum / static_cast<double>(to - from) + 1) : 0.0;
}

// Whether the cue word `words[n]` stands alone in its stretch: a guide voice says a cue and stops.
// Of two cue words heard in one run of words with no pause between, a much longer one is the cue
// said and the short one its tail or onset misheard ("chorus" as "chorus ending"); two of a length,
// or three or more, are talk forced into the cue grammar ("take it down" heard as "tag turnaround",
// "big ending" as "breakdown ending"), never a cue. Nor does talk go on after it: three or more words
// run on after a cue word are the rest of a leader's phrase whose first word the grammar heard as a
// cue ("todos juntos" as "coro, dos, dos, uno"). A count on the beats after a cue is no run: the
// decoder hears the pauses between its words.
bool standsAlone(const GuideVocabulary& vocabulary, const std::vector<DecodedWord>& words, size_t n)
{
    const auto length = [&](size_t i) { return words[i].endFrame - words[i].startFrame + 1; };
    const auto runInto = [&](size_t a, size_t b) {
        return words[a].stretch == words[b].stretch && words[b].startFrame - words[a].endFrame <= 1;
    };
    size_t first = n;
    while (first > 0 && runInto(first - 1, first)) {
        --first;
    }
    size_t last = n;
    while (last + 1 < words.size() && runInto(last, last + 1)) {
        ++last;
    }
    std::vector<size_t> cuesInRun;
    for (size_t i = first; i <= last; ++i) {
        if (cueMeaning(vocabulary, words[i].token)) {
            cuesInRun.push_back(i);
        }
    }
    if (cuesInRun.size() > 2
        || (cuesInRun.size() == 2 && length(n) * 2 < length(cuesInRun[0] == n ? cuesInRun[1] : cuesInRun[0]) * 3)) {
        return false;
    }
    return last - n < wordsRunOnInTalk;
}

// Whether the voice was quiet around the word: a voice that said a cue stops, so what follows it is
// at least 3 dB quieter (a band's entry or a drum fill the voice activity detection took for speech
// goes on as loud as it began). Nor did the voice run into it: a cue word said on from other words
// ("big ending", "todos juntos" heard as a chorus) is talk. A word said in the guide's first 350 ms has
// no quiet before it to hear: it is a count-in's first word on the song's first beat ("uno" heard as
// "coro"), and no section can be announced before the song starts.
bool quietAround(std::span<const int16_t> samples, const DecodedWord& word)
{
    const size_t cueStart = static_cast<size_t>(word.startFrame) * samplesPerFrame;
    const size_t cueEnd = static_cast<size_t>(word.endFrame + 1) * samplesPerFrame;
    const double cueLevel = levelOf(samples, cueStart, cueEnd);
    if (cueLevel - levelOf(samples, cueEnd + pauseSkipSamples, cueEnd + pauseSkipSamples + pauseSamples) < stopsByDecibels) {
        return false;
    }
    if (cueStart < pauseSkipSamples + pauseSamples) {
        return false;
    }
    const size_t quietEnd = cueStart - pauseSkipSamples;
    return cueLevel - levelOf(samples, quietEnd - pauseSamples, quietEnd) >= stopsByDecibels;
}

// A word said, not a click or a drum hit the grammar heard as a short cue ("Vamp"): most of its
// frames are near its loudest.
bool sustained(std::span<const int16_t> samples, const DecodedWord& word)
{
    double peak = 0;
    std::vector<double> frameLevels;
    for (int frame = word.startFrame; frame <= word.endFrame; ++frame) {
        const size_t at = static_cast<size_t>(frame) * samplesPerFrame;
        frameLevels.push_back(levelOf(samples, at, at + samplesPerFrame));
        peak = std::max(peak, frameLevels.back());
    }
    const auto near = std::count_if(frameLevels.begin(), frameLevels.end(),
        [&](double frameLevel) { return frameLevel > peak - sustainedWithinDecibels; });
    return static_cast<double>(near) >= sustainedShare * static_cast<double>(frameLevels.size());
}

// A cue is a word or two: the tuning voices' cues last 1.27 s at most, a leader's talk often longer.
constexpr int longestCueFrames = 130;
// A short word lasts half a second or less: on the tuning voices a loan word heard as two cue words
// run together 0.49 s, talk heard so 0.71 s or more.
constexpr int shortWordFrames = 50;
// A word the decoder heard from before a voice that ends within this many frames of the voice's start
// is the guide before it, heard in the time the decoder keeps before speech.
constexpr int leadInFrames = 5;
// A count goes on a beat at a time: a word said this much sooner or later than the count's own beat
// (the spacing of its words) is on it.
constexpr double countBeatTolerance = 0.25;
// A count word with no other word heard this close before or after it is no count: a count is a run
// of numbers in time with the beat (40 BPM and faster), and a cue word the decoder took for a number
// ("Coro" heard as "cuatro") stands alone.
constexpr int loneCountFrames = 160;

// Whether the cue word `words[n]` falls where the count before it goes on: two or more count words
// running up to it in order (nothing heard between), a beat apart (no more than a lone word's reach:
// numbers said bars apart are no count), the last below four, and this word one beat after it ("uno,
// dos, tres" and a "cuatro" heard as "Puente").
bool onTheCountsNextBeat(const GuideVocabulary& vocabulary, const std::vector<DecodedWord>& words, size_t n)
{
    if (n < 2) {
        return false;
    }
    const int last = countValue(vocabulary, words[n - 1].token);
    const int before = countValue(vocabulary, words[n - 2].token);
    if (last == 0 || last >= 4 || before != last - 1) {
        return false;
    }
    const double beat = words[n - 1].startFrame - words[n - 2].startFrame;
    const double gap = words[n].startFrame - words[n - 1].startFrame;
    return beat > 0 && beat <= loneCountFrames && std::abs(gap - beat) <= countBeatTolerance * beat;
}

// Whether a count word stands with no other word near it: no count, but a word the decoder could not
// name.
bool loneWord(const std::vector<DecodedWord>& words, size_t n)
{
    const bool nearBefore = n > 0 && words[n].startFrame - words[n - 1].endFrame <= loneCountFrames;
    const bool nearAfter = n + 1 < words.size() && words[n + 1].startFrame - words[n].endFrame <= loneCountFrames;
    return !nearBefore && !nearAfter;
}

// Whether a section of `name` is said with a number ("Verso tres"; "Coro" is said alone).
bool takesANumber(const GuideVocabulary& vocabulary, const QString& name)
{
    return std::any_of(vocabulary.cues.begin(), vocabulary.cues.end(), [&](const GuideVocabulary::Word& cue) {
        return cue.meaning && cue.meaning->name == name && cue.meaning->number > 0;
    });
}

// A section word said with its number where the grammar heard the number as a word of its own: "Verso
// tres" heard as "verso, three" (the US English model hears the Spanish "tres" as "three" as readily
// as the grammar's "tres"), its last sound often heard on as one more number ("verso, three, two").
// A number alone after a section word is the section's number. The section word stands as a cue
// does, the numbers run on into it in one breath (a count's are a beat apart, the decoder hears the
// pauses between them) and not in counting order ("verso, uno, dos" is a count begun), and the voice
// is quiet after the last of them. The cue runs from the section word to its number.
std::optional<HeardCue> sectionWithItsNumber(const GuideVocabulary& vocabulary, std::span<const int16_t> samples,
    const std::vector<DecodedWord>& words, size_t n)
{
    const std::optional<CueMeaning> meaning = cueMeaning(vocabulary, words[n].token);
    if (!meaning || meaning->number > 0 || !takesANumber(vocabulary, meaning->name)) {
        return std::nullopt;
    }
    const auto runInto = [&](size_t a, size_t b) {
        return words[a].stretch == words[b].stretch && words[b].startFrame - words[a].endFrame <= 1;
    };
    size_t last = n;
    while (last + 1 < words.size() && runInto(last, last + 1) && countValue(vocabulary, words[last + 1].token) > 0) {
        ++last;
    }
    if (last == n) {
        return std::nullopt;
    }
    for (size_t i = n + 2; i <= last; ++i) {
        if (countValue(vocabulary, words[i].token) == countValue(vocabulary, words[i - 1].token) + 1) {
            return std::nullopt;
        }
    }
    DecodedWord said = words[n];
    said.endFrame = words[last].endFrame;
    if (!standsAlone(vocabulary, words, n) || !quietAround(samples, said) || !sustained(samples, words[n])) {
        return std::nullopt;
    }
    return HeardCue { CueMeaning { meaning->name, countValue(vocabulary, words[n + 1].token) },
        static_cast<double>(words[n].startFrame) / framesPerSecond,
        static_cast<double>(words[n + 1].endFrame + 1) / framesPerSecond,
        std::clamp(std::min(words[n].posterior, words[n + 1].posterior), 0.0, 1.0) };
}

// The cues among the guide's words (every stretch's, in time order). A cue word left out as talk, as
// a click or as a count going on is counted in `rejected`; one that stood as a cue does but was heard
// below the confidence floor, and a count word said alone as a cue is, are doubtful: the band is told
// where to look. A doubtful word that is no cue word has no name.
} // namespace

void keepCues(const GuideVocabulary& vocabulary, std::span<const int16_t> samples,
    const std::vector<DecodedWord>& words, CueRecognition& result)
{
    for (size_t n = 0; n < words.size(); ++n) {
        const std::optional<CueMeaning> meaning = cueMeaning(vocabulary, words[n].token);
        const bool count = countValue(vocabulary, words[n].token) > 0;
        if (!meaning && !count) {
            continue;
        }
        const HeardCue cue { meaning.value_or(CueMeaning {}), static_cast<double>(words[n].startFrame) / framesPerSecond,
            static_cast<double>(words[n].endFrame + 1) / framesPerSecond, std::clamp(words[n].posterior, 0.0, 1.0) };
        const bool standsAsACue = standsAlone(vocabulary, words, n) && quietAround(samples, words[n]) && sustained(samples, words[n]);
        if (count) {
            if (standsAsACue && loneWord(words, n)) {
                result.doubtful.push_back(cue);
            }
            continue;
        }
        // A numbered cue right after the count's previous number is the count going on, misheard
        // ("tres, cuatro" as "tres, verso cuatro"), never a cue; so is any cue word on the count's next
        // beat.
        const bool continuesCount = (meaning->number > 1 && n > 0 && words[n - 1].stretch == words[n].stretch
                                        && countValue(vocabulary, words[n - 1].token) == meaning->number - 1)
            || onTheCountsNextBeat(vocabulary, words, n);
        const std::optional<HeardCue> numbered
            = continuesCount ? std::nullopt : sectionWithItsNumber(vocabulary, samples, words, n);
        if (numbered && numbered->confidence >= cueConfidenceFloor) {
            result.cues.push_back(*numbered);
        } else if (!standsAsACue || continuesCount) {
            ++result.rejected;
        } else if (cue.confidence < cueConfidenceFloor) {
            ++result.rejected;
            result.doubtful.push_back(cue);
        } else {
            result.cues.push_back(cue);
        }
    }
}

void tellUnnamedVoice(const GuideVocabulary& vocabulary, const std::vector<VoiceStretch>& stretches,
    const std::vector<DecodedWord>& words, CueRecognition& result)
{
    const auto overlaps = [](double start, double end, const VoiceStretch& stretch) {
        return start < static_cast<double>(stretch.endFrame + 1) / framesPerSecond
            && end > static_cast<double>(stretch.startFrame) / framesPerSecond;
    };
    std::vector<HeardCue> unnamed;
    for (const VoiceStretch& stretch : stretches) {
        const auto told = [&](const HeardCue& cue) { return overlaps(cue.startSeconds, cue.endSeconds, stretch); };
        if (std::any_of(result.cues.begin(), result.cues.end(), told)
            || std::any_of(result.doubtful.begin(), result.doubtful.end(), told)) {
            continue;
        }
        std::vector<size_t> heard;
        std::vector<DecodedWord> voiced;
        for (size_t n = 0; n < words.size(); ++n) {
            if (words[n].startFrame <= stretch.endFrame && words[n].endFrame >= stretch.startFrame) {
                heard.push_back(n);
                if (words[n].startFrame >= stretch.startFrame || words[n].endFrame >= stretch.startFrame + leadInFrames) {
                    voiced.push_back(words[n]);
                }
            }
        }
        // A count's numbers are said a beat apart, each a stretch of voice of its own: numbers said on
        // from a cue word in one breath are its number ("Verso tres" heard as "verso, three, one").
        const auto counted = [&](size_t n) { return countValue(vocabulary, words[n].token) > 0; };
        const bool count = !heard.empty() && std::all_of(heard.begin(), heard.end(), counted)
            && std::any_of(words.begin(), words.end(), [&](const DecodedWord& other) {
                   return countValue(vocabulary, other.token) > 0
                       && (other.endFrame < stretch.startFrame || other.startFrame > stretch.endFrame)
                       && std::abs(other.startFrame - words[heard.front()].startFrame) <= loneCountFrames;
               });
        // Talk is longer than a cue, or heard as three words or more, as cue words run together, or as
        // a number and then a cue word (a cue's number comes after its word). Two cue words run
        // together in a stretch no longer than a short word are one word the grammar has no better
        // fit for: a loan word ("Outro" heard as "vamp, vamp"). A voice heard as one word is no talk
        // for what the decoder heard around it: the words it heard on after the voice stopped are the
        // band going on ("Final" heard as "final, coro", the "coro" begun when the voice had stopped),
        // and a word begun before the voice and ended within its first 50 ms is what came before,
        // heard in the 200 ms the decoder keeps before speech ("two, verse three" where "Verse three"
        // was said). Talk whose loudness falls before its last words has two words or more in its
        // voice, or one the decoder heard from well before the voice (more than the 300 ms within
        // which a cue's word and its voice start, voiceStart).
        const int length = stretch.endFrame - stretch.startFrame + 1;
        const bool oneShortWord = heard.size() == 2 && length <= shortWordFrames
            && std::all_of(heard.begin(), heard.end(),
                [&](size_t n) { return cueMeaning(vocabulary, words[n].token).has_value(); });
        const bool aloneInItsVoice
            = voiced.size() == 1 && voiced.front().startFrame + onsetReachFrames > stretch.startFrame;
        const bool cueWordRunsOn = !aloneInItsVoice && std::any_of(heard.begin(), heard.end(), [&](size_t n) {
            return cueMeaning(vocabulary, words[n].token) && !standsAlone(vocabulary, words, n);
        });
        // A section word that takes a number, run on into numbers alone, is the section with its
        // number heard as numbers ("Verso tres" heard as "verso, three, two"), however many.
        const std::optional<CueMeaning> firstMeaning
            = heard.empty() ? std::nullopt : cueMeaning(vocabulary, words[heard.front()].token);
        const bool numberHeardAsNumbers = heard.size() >= 2 && firstMeaning && firstMeaning->number == 0
            && std::any_of(vocabulary.cues.begin(), vocabulary.cues.end(),
                [&](const GuideVocabulary::Word& cue) {
                    return cue.meaning && cue.meaning->name == firstMeaning->name && cue.meaning->number > 0;
                })
            && std::all_of(heard.begin() + 1, heard.end(), [&](size_t n) {
                   return counted(n) && words[n].stretch == words[n - 1].stretch
                       && words[n].startFrame - words[n - 1].endFrame <= 1;
               });
        const bool numberFirst = voiced.size() == 2 && countValue(vocabulary, voiced[0].token) > 0
            && cueMeaning(vocabulary, voiced[1].token);
        const bool talk = length > longestCueFrames || (heard.size() >= wordsRunOnInTalk && !numberHeardAsNumbers)
            || numberFirst || (!oneShortWord && cueWordRunsOn);
        if (!count && !talk) {
            unnamed.push_back({ CueMeaning {}, static_cast<double>(stretch.startFrame) / framesPerSecond,
                static_cast<double>(stretch.endFrame + 1) / framesPerSecond, 0.0 });
        }
    }
    result.doubtful.insert(result.doubtful.end(), unnamed.begin(), unnamed.end());
}

namespace {

// The second hearing's work done beside the first hearing, on a thread of its own: the second
// hearing's decoders' models are read while the guide is first heard, and each cue the first hearing
// will keep is, as soon as its stretch of speech is decoded and the samples after it are read, taken
// through the front end and then either weighed for what it says of the voice (an English guide: the
// model is moved by the other cues, all of them, so no cue is heard again before the whole guide is)
// or heard again (the model as it is). Which cues are kept is judged here over the stretches decoded so
// far, with a few words before them for the count's rules; the first hearing judges them again over
// the whole guide, takes what was done here for each cue it keeps, and does the rest itself, so that
// every cue is heard as it is when nothing is done ahead.
class SecondHearingAhead {
public:
    SecondHearingAhead(
        const GuideVocabulary& vocabulary, GuideLanguage language, QByteArray dictionary, QByteArray grammar)
        : m_vocabulary(vocabulary)
        , m_adapting(language == GuideLanguage::english)
        , m_dictionary(std::move(dictionary))
        , m_grammar(std::move(grammar))
        , m_thread([this] { run(); })
    {
    }
    ~SecondHearingAhead()
    {
        {
            const std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    SecondHearingAhead(const SecondHearingAhead&) = delete;
    SecondHearingAhead& operator=(const SecondHearingAhead&) = delete;

    // The first hearing's side: the words of every stretch of speech decoded so far, and the guide's
    // samples settled so far (their digital silence filled), read here where they lie: the first
    // hearing never writes a settled sample again, and a buffer it outgrows is handed to `outgrown`
    // before its samples are handed here from the new one. `read`: every sample is settled; `ended`:
    // the guide is heard to its end.
    void decoded(const std::vector<DecodedWord>& words, std::span<const int16_t> settled, bool read, bool ended)
    {
        {
            const std::lock_guard guard(m_lock);
            if (words.size() == m_wordsHanded && settled.data() == m_settled.data()
                && settled.size() == m_settled.size() && read == m_read && ended == m_ended) {
                return;
            }
            m_read = read;
            m_arrivedWords.insert(
                m_arrivedWords.end(), words.begin() + static_cast<std::ptrdiff_t>(m_wordsHanded), words.end());
            m_wordsHanded = words.size();
            m_settled = settled;
            m_ended = ended;
            m_fresh = true;
        }
        m_wake.notify_one();
    }
    // A buffer of the first hearing's samples it has moved out of: kept until this thread ends, as
    // the samples handed from it may still be read here.
    void outgrown(std::vector<int16_t> buffer)
    {
        if (buffer.capacity() == 0) {
            return;
        }
        const std::lock_guard guard(m_lock);
        m_outgrown.push_back(std::move(buffer));
    }

    // Waits until every cue handed over is done. Then, the second hearing's decoders (nothing where
    // one was not made) and what was done for a cue.
    void finish()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // The guide's stretches of voice (GuideVoiceStretches.h), found here once it was read.
    std::vector<VoiceStretch> voiceStretchesOf(std::span<const int16_t> samples)
    {
        return m_voiceStretches ? std::move(*m_voiceStretches) : voiceStretches(samples);
    }
    DecoderParts takeDecoder() { return std::move(m_decoder); }
    DecoderParts takeBeside() { return std::move(m_beside); }
    std::optional<CueAhead> take(const HeardCue& cue)
    {
        const auto same = std::find_if(m_cues.begin(), m_cues.end(), [&](const CueAhead& ahead) {
            return ahead.cue.startSeconds == cue.startSeconds && ahead.cue.endSeconds == cue.endSeconds
                && ahead.cue.meaning == cue.meaning;
        });
        if (same == m_cues.end()) {
            return std::nullopt;
        }
        return std::move(*same);
    }

private:
    void run()
    {
        m_decoder = cueDecoder(Hearing::wholeStretch, m_dictionary, m_grammar);
        fe_t* frontEnd = m_decoder.listening ? ps_get_fe(m_decoder.decoder.get()) : nullptr;
        if (!frontEnd || fe_get_output_size(frontEnd) != voiceStreamLength) {
            return;
        }
        std::unique_ptr<VoiceWeigher> weigher;
        if (m_adapting) {
            const VoiceCodebooks* books = voiceCodebooks(acousticModelPath());
            if (!books) {
                return;
            }
            weigher = std::make_unique<VoiceWeigher>(*books);
        }
        for (bool ended = false; !ended;) {
            bool read = false;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [this] { return m_fresh || m_stop; });
                if (m_stop) {
                    return;
                }
                m_words.insert(m_words.end(), m_arrivedWords.begin(), m_arrivedWords.end());
                m_samples = m_settled;
                m_arrivedWords.clear();
                m_fresh = false;
                ended = m_ended;
                read = m_read;
            }
            for (const HeardCue& cue : cuesJudged(ended)) {
                if (stopped()) {
                    return;
                }
                CueAhead ahead { cue, stretchOf(frontEnd, m_samples, cue) };
                if (weigher) {
                    std::optional<SpokenWord> word = spokenCue(m_vocabulary, cue, ahead.stretch);
                    ahead.weighed = true;
                    ahead.spoken = word.has_value();
                    ahead.evidence = word ? weigher->evidenceOf(*word) : std::nullopt;
                } else {
                    const int first = static_cast<int>(std::lround(cue.startSeconds * framesPerSecond));
                    const int last = static_cast<int>(std::lround(cue.endSeconds * framesPerSecond)) - 1;
                    ahead.heardAgain
                        = cueHeardAt(m_decoder.decoder.get(), m_vocabulary, ahead.stretch, (first + last) / 2);
                }
                m_cues.push_back(std::move(ahead));
                // An English guide of a few cues is heard again by two decoders once it is heard whole.
                if (m_adapting && m_cues.size() == cuesHeardBeside) {
                    m_beside = cueDecoder(Hearing::wholeStretch, m_dictionary, m_grammar);
                }
            }
            if (read && !m_voiceStretches) {
                m_voiceStretches = voiceStretches(m_samples);
            }
        }
    }

    bool stopped()
    {
        const std::lock_guard guard(m_lock);
        return m_stop;
    }

    // The cues kept among the stretches of speech not judged before whose samples are all settled:
    // what the judgement of a cue word looks at (the pause after it, the stretch it is heard again in)
    // and the stretch's other words.
    std::vector<HeardCue> cuesJudged(bool ended)
    {
        const size_t needed = pauseSkipSamples + pauseSamples;
        size_t ready = m_judged;
        while (ready < m_words.size()) {
            size_t end = ready;
            int lastFrame = 0;
            for (; end < m_words.size() && m_words[end].stretch == m_words[ready].stretch; ++end) {
                lastFrame = std::max(lastFrame, m_words[end].endFrame);
            }
            if (!ended && static_cast<size_t>(lastFrame + 1) * samplesPerFrame + needed > m_samples.size()) {
                break;
            }
            ready = end;
        }
        if (ready == m_judged) {
            return {};
        }
        // The two words before: a cue word on a count's next beat, or a number going on from it.
        const size_t from = m_judged >= 2 ? m_judged - 2 : 0;
        const double firstStart = static_cast<double>(m_words[m_judged].startFrame) / framesPerSecond;
        CueRecognition judged;
        keepCues(m_vocabulary, m_samples,
            std::vector<DecodedWord>(m_words.begin() + static_cast<std::ptrdiff_t>(from),
                m_words.begin() + static_cast<std::ptrdiff_t>(ready)),
            judged);
        m_judged = ready;
        std::vector<HeardCue> cues;
        std::copy_if(judged.cues.begin(), judged.cues.end(), std::back_inserter(cues),
            [&](const HeardCue& cue) { return cue.startSeconds >= firstStart; });
        return cues;
    }

    const GuideVocabulary& m_vocabulary;
    const bool m_adapting;
    const QByteArray m_dictionary;
    const QByteArray m_grammar;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<DecodedWord> m_arrivedWords;
    size_t m_wordsHanded = 0; // the first hearing's side
    std::span<const int16_t> m_settled;
    std::vector<std::vector<int16_t>> m_outgrown;
    bool m_fresh = false;
    bool m_read = false;
    bool m_ended = false;
    bool m_stop = false;

    // This thread's own, until it ends.
    std::vector<DecodedWord> m_words;
    std::span<const int16_t> m_samples;
    size_t m_judged = 0; // the first word not judged
    DecoderParts m_decoder;
    DecoderParts m_beside;
    std::vector<CueAhead> m_cues;
    std::optional<std::vector<VoiceStretch>> m_voiceStretches;

    std::thread m_thread; // last: it starts when everything else is made
};

} // namespace

namespace {

// The first hearing: the guide as one stream, each stretch of speech the decoder's voice activity
// detection finds decoded against the grammar; frames are counted from the start of the stream, so a
// word's frames are its time in the guide. The guide is decoded as it is read, from `feed` into
// `samples`, in the same chunks as a guide read whole. The cues are judged once the whole guide is
// heard: a count runs over several stretches.
bool hearStretchesOfSpeech(ps_decoder_t* decoder, const GuideVocabulary& vocabulary, GuideSampleFeed& feed,
    std::vector<int16_t>& samples, CueRecognition& result, std::vector<DecodedWord>& words, SecondHearingAhead& ahead)
{
    int stretch = 0;
    size_t settled = 0;
    const auto collect = [&] {
        const std::vector<DecodedWord> heard = decodedWords(decoder, stretch++, result.words);
        words.insert(words.end(), heard.begin(), heard.end());
        ahead.decoded(words, std::span(samples).first(settled), false, false);
    };
    if (ps_start_stream(decoder) < 0 || ps_start_utt(decoder) < 0) {
        result.error = u"The recogniser did not start."_s;
        return false;
    }
    bool inSpeech = false;
    DigitalSilenceFill fill;
    size_t at = 0;
    for (bool more = true; more;) {
        std::vector<int16_t> outgrown;
        more = feed.take(samples, outgrown);
        ahead.outgrown(std::move(outgrown));
        // A guide read to its end is settled to its end, while the decoder still has much of it to hear:
        // the work ahead goes on to the guide's end.
        const bool read = !more || feed.drained();
        settled = fill.extend(samples, read);
        ahead.decoded(words, std::span(samples).first(settled), read, false);
        while (at < settled && (settled - at >= chunkSamples || !more)) {
            const size_t count = std::min(chunkSamples, settled - at);
            if (ps_process_raw(decoder, samples.data() + at, count, FALSE, FALSE) < 0) {
                result.error = u"The recogniser stopped on the audio."_s;
                ps_end_utt(decoder);
                return false;
            }
            at += count;
            const bool speech = ps_get_in_speech(decoder) != 0;
            if (inSpeech && !speech) {
                ps_end_utt(decoder);
                collect();
                ps_start_utt(decoder);
            }
            inSpeech = speech;
        }
    }
    if (feed.failed()) {
        result.error = u"The guide could not be read to its end."_s;
        ps_end_utt(decoder);
        return false;
    }
    if (ps_end_utt(decoder) >= 0) {
        collect();
    }
    ahead.decoded(words, samples, true, true);
    keepCues(vocabulary, samples, words, result);
    return true;
}

// The second hearing: each kept cue heard again by a decoder that takes a stretch whole, with the
// cue's edges moved out; in an English guide by the model moved toward the voice by the other cues.
// What each cue is heard as there, in the cues' order; nothing when it cannot be heard again. What was
// done for a cue ahead (SecondHearingAhead) is taken, and the decoders made there. With `readings`,
// what each stretch heard again here was heard as whole as well, for the loan words' pass.
std::optional<std::vector<std::optional<CueMeaning>>> hearCuesAgain(const GuideVocabulary& vocabulary,
    GuideLanguage language, const std::vector<int16_t>& samples, const std::vector<HeardCue>& cues,
    const QByteArray& dictionary, const QByteArray& grammar, const QString& transformPath, SecondHearingAhead& ahead,
    std::vector<std::optional<StretchReading>>* readings)
{
    if (readings) {
        readings->assign(cues.size(), std::nullopt);
    }
    ahead.finish();
    std::vector<std::optional<CueAhead>> done;
    for (const HeardCue& cue : cues) {
        done.push_back(ahead.take(cue));
    }
    const size_t toHear = static_cast<size_t>(std::count_if(
        done.begin(), done.end(), [](const std::optional<CueAhead>& cue) { return !cue || !cue->heardAgain; }));
    // A guide of a few cues or more is heard again by two decoders beside each other, sharing the
    // cues: the second hearing scores about as many frames as the first, and the reader's thread is
    // idle by now. A second decoder not made ahead has its model read while the stretches are taken
    // and the voice is learnt. A decoder that cannot be made leaves every cue to the first.
    DecoderParts beside = ahead.takeBeside();
    std::thread loading;
    if (toHear >= cuesHeardBeside && !beside.listening) {
        loading = std::thread([&] { beside = cueDecoder(Hearing::wholeStretch, dictionary, grammar); });
    }
    DecoderParts recheck = ahead.takeDecoder();
    if (!recheck.listening) {
        recheck = cueDecoder(Hearing::wholeStretch, dictionary, grammar);
    }
    fe_t* frontEnd = recheck.listening ? ps_get_fe(recheck.decoder.get()) : nullptr;
    if (!frontEnd || fe_get_output_size(frontEnd) != voiceStreamLength) {
        if (loading.joinable()) {
            loading.join();
        }
        return std::nullopt;
    }
    std::vector<Stretch> stretches;
    for (size_t n = 0; n < cues.size(); ++n) {
        stretches.push_back(done[n] ? std::move(done[n]->stretch) : stretchOf(frontEnd, samples, cues[n]));
    }
    // Only an English guide: moved toward a Spanish voice (by all its cues), the model heard more
    // Spanish cues right on the tuning voices and the held-out ones, but named more wrong; a
    // Portuguese guide's test corpus cues were lost to doubt.
    const std::vector<QString> transforms = language == GuideLanguage::english
        ? voiceTransforms(vocabulary, cues, stretches, done)
        : std::vector<QString>(cues.size());
    // Heard again a transform at a time (each stretch is an utterance of its own and each transform
    // is applied to the model's own means, so neither the order of hearing nor the decoder changes
    // what a cue is heard as): one decoder takes the cues from the first transform on, the other from
    // the last one back, each the next cue left, until none is.
    std::vector<std::optional<CueMeaning>> heardAgain(cues.size());
    std::vector<size_t> order;
    for (size_t n = 0; n < cues.size(); ++n) {
        if (done[n] && done[n]->heardAgain) {
            heardAgain[n] = *done[n]->heardAgain;
        } else {
            order.push_back(n);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return transforms[a] < transforms[b]; });
    std::mutex sharing;
    size_t front = 0;
    size_t back = order.size();
    const auto hear = [&](ps_decoder_t* decoder, bool fromTheFront, const QString& scratch) {
        QString current;
        for (;;) {
            size_t n = 0;
            {
                const std::lock_guard guard(sharing);
                if (front == back) {
                    return;
                }
                n = fromTheFront ? order[front++] : order[--back];
            }
            moveTheModel(decoder, transforms[n], current, scratch);
            const int first = static_cast<int>(std::lround(cues[n].startSeconds * framesPerSecond));
            const int last = static_cast<int>(std::lround(cues[n].endSeconds * framesPerSecond)) - 1;
            heardAgain[n] = cueHeardAt(
                decoder, vocabulary, stretches[n], (first + last) / 2, readings ? &(*readings)[n] : nullptr);
        }
    };
    if (loading.joinable()) {
        loading.join();
    }
    std::thread hearing;
    if (beside.listening && order.size() >= 2) {
        hearing = std::thread([&] { hear(beside.decoder.get(), false, transformPath + u".beside"_s); });
    }
    hear(recheck.decoder.get(), true, transformPath);
    if (hearing.joinable()) {
        hearing.join();
    }
    return heardAgain;
}

// Where the voice of a cue heard from `cue.startSeconds` starts. The decoder's stretch of speech
// begins 200 ms before the voice activity detection is sure of speech, and over a click or a band
// the decoder takes those frames into the cue word rather than into silence: the tuning voices' cues
// were heard about 110 ms before their voice started, over digital silence within a few ms. The
// voice's start is the first frame from which it stands above the quiet before the cue (the level
// of the 300 ms ending 50 ms before the word) for five frames on end, looked for in the word's first
// 300 ms; never earlier than the decoder's start. The decoding is not changed: the second hearing
// takes the cue's stretch as the decoder heard it, and only the time told moves.
double voiceOnset(const std::vector<int16_t>& samples, const HeardCue& cue)
{
    const int first = static_cast<int>(std::lround(cue.startSeconds * framesPerSecond));
    const int last = static_cast<int>(std::lround(cue.endSeconds * framesPerSecond)) - 1;
    const size_t cueStart = static_cast<size_t>(first) * samplesPerFrame;
    if (cueStart < pauseSkipSamples + pauseSamples) {
        return cue.startSeconds;
    }
    const size_t quietEnd = cueStart - pauseSkipSamples;
    const double quiet = levelOf(samples, quietEnd - pauseSamples, quietEnd);
    const auto voiced = [&](int frame) {
        const size_t at = static_cast<size_t>(frame) * samplesPerFrame;
        return levelOf(samples, at, at + samplesPerFrame) > quiet;
    };
    for (int frame = first; frame + onsetFrames - 1 <= last && frame < first + onsetReachFrames; ++frame) {
        int on = 0;
        while (on < onsetFrames && voiced(frame + on)) {
            ++on;
        }
        if (on == onsetFrames) {
            return static_cast<double>(frame) / framesPerSecond;
        }
    }
    return cue.startSeconds;
}

// Where the voice of a cue heard from `cue.startSeconds` starts: the onset of the stretch of voice
// (GuideVoiceStretches.h, its first hiss included) that begins within 50 ms before and 300 ms after the decoder's word (whose
// start takes in the 200 ms before the voice activity detection was sure of speech), found on the
// level of the guide around it; without one, where the voice rises over the quiet before the word.
double voiceStart(const std::vector<int16_t>& samples, const std::vector<VoiceStretch>& stretches, const HeardCue& cue)
{
    const int first = static_cast<int>(std::lround(cue.startSeconds * framesPerSecond));
    const auto stretch = std::find_if(stretches.begin(), stretches.end(), [&](const VoiceStretch& s) {
        return s.startFrame >= first - 5 && s.startFrame < first + onsetReachFrames;
    });
    return stretch != stretches.end() ? static_cast<double>(stretch->onsetFrame) / framesPerSecond
                                      : voiceOnset(samples, cue);
}

// Each kept cue judged by what it was heard as again, in time order. The second hearing asks which
// section the cue names. Heard there as silence or a count word, it says nothing about that (a cue
// said close to a click is often heard so: the demo library's guides); heard as the same section
// without a number ("verso", "dos"), nothing against its number either. The same section with another
// number ("Verso tres" heard as verse 2, then as verse 6): the section goes by its name alone, and no
// number is guessed. Another section: doubtful.
void judgeByTheSecondHearing(CueRecognition& result, const std::vector<std::optional<CueMeaning>>& heardAgain)
{
    std::vector<HeardCue> sure;
    for (size_t n = 0; n < result.cues.size(); ++n) {
        HeardCue cue = result.cues[n];
        const std::optional<CueMeaning>& again = heardAgain[n];
        if (!again || again == cue.meaning || (again->name == cue.meaning.name && again->number == 0)) {
            sure.push_back(cue);
        } else if (again->name == cue.meaning.name) {
            cue.meaning.number = 0;
            sure.push_back(cue);
        } else {
            result.doubtful.push_back(cue);
        }
    }
    result.cues = std::move(sure);
}

} // namespace

namespace {

// The loan words ("Vamp", "Tag", "Outro" in a Spanish or Portuguese guide) heard in a pass of their
// own, over what the guide's grammar left doubtful and over the cues it named with a word a loan word
// is known to be heard as ("Outro" as "Coro"): each such stretch decoded whole again (as the second
// hearing takes it) by the grammar with the loan words and by the grammar without them.
// - A loan word is heard where it is the only word heard over the cue and wins clearly: the best path
//   with it scores at least `loanWinsBy` better than the best without it. On the tuning voices the
//   loan words said scored 0.033 to 0.186 better; a "Coro" and a "Vamp" heard as "Tag" 0.019 and less.
// - It is taken only where the grammar without it hears no cue word there: a doubtful cue it hears as
//   silence or a count, a named one as silence (the word named is not there when the stretch is heard
//   whole). Where the grammar without it hears a cue word, the two disagree and the cue is doubtful:
//   the held-out voices heard "Coro" as "Tag" clearly, and again as "coro" without the loan words.
// - A cue named with such a word that the grammar without the loan words now hears as two words or
//   more, none of them over two thirds of the cue, is doubtful: "Outro" heard as "coro, coro" or
//   "coro, two" (a "Coro" said is heard again as "coro" over three quarters of it, a count beside it).
// Where a loan word is heard as the cue word itself throughout ("Outro" as "coro" both times) nothing
// tells it from the word, and it keeps that name.
// A stretch the second hearing heard (`heardTwice`, `readings`) is not decoded again without the loan
// words: that hearing took the same stretch through the same model, front end and grammar.
void hearLoanWords(const GuideVocabulary& vocabulary, const std::vector<int16_t>& samples,
    const std::vector<DecodedWord>& words, const QTemporaryDir& scratch, const std::vector<HeardCue>& heardTwice,
    const std::vector<std::optional<StretchReading>>& readings, CueRecognition& result)
{
    if (vocabulary.loans.empty()) {
        return;
    }
    const auto frameOf = [](double seconds) { return static_cast<int>(std::lround(seconds * framesPerSecond)); };
    const auto heardForALoan = [&](const HeardCue& cue) {
        const auto word = std::find_if(words.begin(), words.end(),
            [&](const DecodedWord& w) { return w.startFrame == frameOf(cue.startSeconds); });
        return word != words.end() && vocabulary.heardForLoans.contains(word->token.section(u'(', 0, 0));
    };
    std::vector<size_t> kept;
    for (size_t n = 0; n < result.cues.size(); ++n) {
        if (heardForALoan(result.cues[n])) {
            kept.push_back(n);
        }
    }
    if (kept.empty() && result.doubtful.empty()) {
        return;
    }
    const QString dictPath = scratch.filePath(u"loans.dict"_s);
    QFile dict(dictPath);
    if (!dict.open(QIODevice::WriteOnly) || dict.write(guideDictionary(vocabulary, true).toUtf8()) < 0) {
        return;
    }
    dict.close();
    // A decoder of both grammars, the one with the loan words ("cues") listening; none when it cannot be made.
    const QByteArray withLoans = guideGrammar(vocabulary, true).toUtf8();
    const QByteArray without = guideGrammar(vocabulary).toUtf8();
    const auto loanDecoder = [&] {
        DecoderParts parts = cueDecoder(Hearing::wholeStretch, QFile::encodeName(dictPath), withLoans);
        fe_t* frontEnd = parts.listening ? ps_get_fe(parts.decoder.get()) : nullptr;
        parts.listening = frontEnd && fe_get_output_size(frontEnd) == voiceStreamLength
            && ps_set_jsgf_string(parts.decoder.get(), "plain", without.constData()) >= 0
            && ps_set_search(parts.decoder.get(), "cues") >= 0;
        return parts;
    };
    // Every cue to hear, in order: the named ones, then the doubtful ones.
    std::vector<const HeardCue*> toHear;
    for (const size_t n : kept) {
        toHear.push_back(&result.cues[n]);
    }
    for (const HeardCue& cue : result.doubtful) {
        toHear.push_back(&cue);
    }
    // As the second hearing: from a few cues on, two decoders beside each other, half the cues each (each
    // stretch an utterance of its own, so which decoder hears a cue changes nothing).
    DecoderParts beside;
    std::thread loading;
    if (toHear.size() >= cuesHeardBeside) {
        loading = std::thread([&] { beside = loanDecoder(); });
    }
    const DecoderParts decoder = loanDecoder();
    if (loading.joinable()) {
        loading.join();
    }
    if (!decoder.listening) {
        return;
    }
    // The words heard over the cue itself (their middle within it), not over its edges.
    const auto over = [&](const HeardCue& cue, const std::vector<StretchWord>& heard) {
        std::vector<StretchWord> out;
        for (const StretchWord& w : heard) {
            const int middle = (w.first + w.last) / 2;
            if (middle >= frameOf(cue.startSeconds) && middle < frameOf(cue.endSeconds)) {
                out.push_back(w);
            }
        }
        return out;
    };
    // Whether one of the words covers most of the cue: the cue word heard again, a count or a breath
    // beside it.
    const auto heardWhole = [&](const HeardCue& cue, const std::vector<StretchWord>& heard) {
        const int first = frameOf(cue.startSeconds);
        const int end = frameOf(cue.endSeconds);
        return std::any_of(heard.begin(), heard.end(), [&](const StretchWord& w) {
            return 3 * (std::min(end, w.last + 1) - std::max(first, w.first)) >= 2 * (end - first);
        });
    };
    struct Heard {
        std::vector<StretchWord> withLoans; // over the cue
        std::vector<StretchWord> without; // heard only when asked for
        double margin = 0; // how much better the best path with the loan words scores than the best without
    };
    // A loan word heard alone over the cue: the one reading worth weighing against the grammar without it.
    const auto oneLoanWord = [&](const std::vector<StretchWord>& heard) {
        return heard.size() == 1 && !cueMeaning(vocabulary, heard.front().token)
            && cueMeaning(vocabulary, heard.front().token, true);
    };
    // A named cue is heard by the grammar without the loan words as well; a doubtful one only where a
    // loan word was heard alone over it.
    std::vector<Heard> heard(toHear.size());
    // What the second hearing heard the cue's stretch as, by the same model, front end and grammar.
    const auto heardBefore = [&](const HeardCue& cue) -> const StretchReading* {
        for (size_t n = 0; n < heardTwice.size() && n < readings.size(); ++n) {
            if (readings[n] && heardTwice[n].startSeconds == cue.startSeconds
                && heardTwice[n].endSeconds == cue.endSeconds) {
                return &*readings[n];
            }
        }
        return nullptr;
    };
    const auto hear = [&](ps_decoder_t* decoder, size_t from, size_t to) {
        fe_t* frontEnd = ps_get_fe(decoder);
        for (size_t n = from; n < to; ++n) {
            const HeardCue& cue = *toHear[n];
            const Stretch stretch = stretchOf(frontEnd, samples, cue);
            const StretchReading with = wordsHeardIn(decoder, stretch);
            heard[n].withLoans = over(cue, with.words);
            if (n < kept.size() || oneLoanWord(heard[n].withLoans)) {
                StretchReading without;
                if (const StretchReading* already = heardBefore(cue)) {
                    without = *already;
                } else {
                    ps_set_search(decoder, "plain");
                    without = wordsHeardIn(decoder, stretch);
                    ps_set_search(decoder, "cues");
                }
                heard[n].without = over(cue, without.words);
                heard[n].margin = with.score - without.score;
            }
        }
    };
    const size_t mine = beside.listening ? toHear.size() / 2 : toHear.size();
    std::thread hearing;
    if (mine < toHear.size()) {
        hearing = std::thread([&] { hear(beside.decoder.get(), mine, toHear.size()); });
    }
    hear(decoder.decoder.get(), 0, mine);
    if (hearing.joinable()) {
        hearing.join();
    }
    // For a developer's eyes: what each cue was heard as with the loan words and without them.
    const auto tokens = [](const std::vector<StretchWord>& words) {
        QStringList out;
        for (const StretchWord& w : words) {
            out.append(w.token);
        }
        return out.join(u' ');
    };
    for (size_t n = 0; n < toHear.size(); ++n) {
        result.words.append(
            u"%1 with loan words (%2): %3 / without: %4 (%5 better)"_s.arg(toHear[n]->startSeconds, 0, 'f', 2)
                .arg(n < kept.size() ? u"named"_s : u"doubtful"_s, tokens(heard[n].withLoans), tokens(heard[n].without))
                .arg(heard[n].margin, 0, 'f', 3));
    }
    // The loan word heard alone over the cue and clearly, if any.
    const auto loanAlone = [&](const Heard& heard) -> std::optional<CueMeaning> {
        if (!oneLoanWord(heard.withLoans) || heard.margin < loanWinsBy) {
            return std::nullopt;
        }
        return cueMeaning(vocabulary, heard.withLoans.front().token, true);
    };
    std::vector<HeardCue> sure;
    std::vector<HeardCue> doubtful;
    for (size_t n = 0, k = 0; n < result.cues.size(); ++n) {
        HeardCue cue = result.cues[n];
        if (k < kept.size() && kept[k] == n) {
            const Heard& again = heard[k++];
            if (const auto loan = loanAlone(again); loan && again.without.empty()) {
                cue.meaning = *loan;
            } else if (loan || (again.without.size() >= 2 && !heardWhole(cue, again.without))) {
                doubtful.push_back(cue);
                continue;
            }
        }
        sure.push_back(cue);
    }
    const auto noCueWord = [&](const std::vector<StretchWord>& words) {
        return std::none_of(words.begin(), words.end(),
            [&](const StretchWord& w) { return cueMeaning(vocabulary, w.token).has_value(); });
    };
    for (size_t n = 0; n < result.doubtful.size(); ++n) {
        const Heard& again = heard[kept.size() + n];
        if (const auto loan = loanAlone(again); loan && noCueWord(again.without)) {
            HeardCue named = result.doubtful[n];
            named.meaning = *loan;
            sure.push_back(named);
        } else {
            doubtful.push_back(result.doubtful[n]);
        }
    }
    const auto inTimeOrder = [](const HeardCue& a, const HeardCue& b) { return a.startSeconds < b.startSeconds; };
    std::stable_sort(sure.begin(), sure.end(), inTimeOrder);
    result.cues = std::move(sure);
    result.doubtful = std::move(doubtful);
}

} // namespace

CueRecognition recognizeCues(std::vector<int16_t> samples, GuideLanguage language)
{
    GuideSampleFeed feed(std::move(samples));
    return recognizeCues(feed, language);
}

CueRecognition recognizeCues(GuideSampleFeed& feed, GuideLanguage language)
{
    std::vector<int16_t> samples;
    CueRecognition result;
    silenceLibraryLog();
    if (!QFileInfo(acousticModelPath() + u"/mdef"_s).isFile()) {
        result.error = u"The speech model is not installed (%1)."_s.arg(acousticModelPath());
        return result;
    }
    const GuideVocabulary& vocabulary = guideVocabulary(language);
    // The decoder reads its dictionary from a file: the grammar's words only, written for this run.
    QTemporaryDir scratch;
    const QString dictPath = scratch.filePath(u"cues.dict"_s);
    QFile dict(dictPath);
    if (!scratch.isValid() || !dict.open(QIODevice::WriteOnly)
        || dict.write(guideDictionary(vocabulary).toUtf8()) < 0) {
        result.error = u"The recogniser's dictionary could not be written."_s;
        return result;
    }
    dict.close();
    const QByteArray dictName = QFile::encodeName(dictPath);
    const QByteArray grammar = guideGrammar(vocabulary).toUtf8();
    std::vector<DecodedWord> words;
    // Started once the first decoder is made: its model is read first, as the first hearing waits for it.
    std::optional<SecondHearingAhead> ahead;
    {
        const DecoderParts first = cueDecoder(Hearing::stretchesOfSpeech, dictName, grammar);
        if (!first.config) {
            result.error = u"The recogniser could not be configured."_s;
            return result;
        }
        if (!first.decoder) {
            result.error = u"The recogniser could not load its model."_s;
            return result;
        }
        if (!first.listening) {
            result.error = u"The recogniser did not take the cue grammar."_s;
            return result;
        }
        ahead.emplace(vocabulary, language, dictName, grammar);
        if (!hearStretchesOfSpeech(first.decoder.get(), vocabulary, feed, samples, result, words, *ahead)) {
            return result;
        }
    }
    const auto inTimeOrder = [](const HeardCue& a, const HeardCue& b) { return a.startSeconds < b.startSeconds; };
    ahead->finish();
    const std::vector<VoiceStretch> stretches = ahead->voiceStretchesOf(samples);
    if (result.cues.empty()) {
        tellUnnamedVoice(vocabulary, stretches, words, result);
        hearLoanWords(vocabulary, samples, words, scratch, {}, {}, result);
        for (HeardCue& cue : result.cues) {
            cue.startSeconds = voiceStart(samples, stretches, cue);
        }
        for (HeardCue& cue : result.doubtful) {
            cue.startSeconds = voiceStart(samples, stretches, cue);
        }
        std::stable_sort(result.doubtful.begin(), result.doubtful.end(), inTimeOrder);
        return result;
    }
    const std::vector<HeardCue> heardTwice = result.cues;
    std::vector<std::optional<StretchReading>> readings;
    const auto heardAgain = hearCuesAgain(vocabulary, language, samples, result.cues, dictName, grammar,
        scratch.filePath(u"voice.mllr"_s), *ahead, vocabulary.loans.empty() ? nullptr : &readings);
    if (!heardAgain) {
        result.error = u"The recogniser could not hear the cues again."_s;
        return result;
    }
    judgeByTheSecondHearing(result, *heardAgain);
    tellUnnamedVoice(vocabulary, stretches, words, result);
    hearLoanWords(vocabulary, samples, words, scratch, heardTwice, readings, result);
    for (std::vector<HeardCue>* told : { &result.cues, &result.doubtful }) {
        for (HeardCue& cue : *told) {
            cue.startSeconds = voiceStart(samples, stretches, cue);
        }
    }
    std::stable_sort(result.doubtful.begin(), result.doubtful.end(), inTimeOrder);
    return result;
}

} // namespace cvl::helper
