// Guides made at test time: cues spoken by a synthesizer (espeak-ng in several voices and speeds, in
// English, Spanish and Portuguese; Festival and flite in English) at known bars over a click, a
// count-in, music bleed and noise, or a music bed of pad, bass and drums under the voice, or digital
// silence; with a leader's talk between the cues when asked. The spoken phrases and the mixed guides
// are kept in the build folder, so that only the first run pays for them.
#pragma once

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace cvl::test {

using namespace Qt::Literals::StringLiterals;

struct CorpusCue {
    int bar;          // the section starts on this bar (0-based)
    QString words;    // what the voice says
    QString expected; // the section name the engine must give
};

// What speaks a guide's words.
enum class Synthesizer { espeak, flite, festival };

struct CorpusGuide {
    QString name;
    QString language; // u"en"_s, u"es"_s, u"pt"_s
    QString voice;    // the synthesizer's voice: "es+m3", flite's "slt", Festival's "voice_kal_diphone"
    int speed = 160;  // words per minute
    double tempo = 120;
    int beatsPerBar = 4;
    int bars = 32;
    std::vector<CorpusCue> cues;
    double bleed = 0.15; // the music's level against the voice
    double noise = 0.01;
    bool countIn = true;
    unsigned seed = 1;
    Synthesizer synthesizer = Synthesizer::espeak;
    // A band's music bed (pad, bass and a drum kit) this many dB under the voice, instead of the bleed;
    // 0 for none.
    double bedDb = 0;
    // Exact zeros wherever no word is said: no click, bleed or noise.
    bool digitalSilence = false;
    // A leader's talk, said in the middle of sections: never a cue.
    QStringList talk;

    [[nodiscard]] double barSeconds() const { return beatsPerBar * 60.0 / tempo; }
};

// The wide corpus (tools/guide-bench): two songs a language, the cues a real guide says, numbered sections and the loan words included.
inline std::vector<CorpusCue> corpusSong(const QString& language, int which)
{
    const auto cue = [](int bar, const char* words, const char* expected) {
        return CorpusCue { bar, QString::fromUtf8(words), QString::fromUtf8(expected) };
    };
    if (language == QStringLiteral("es")) {
        return which == 0
            ? std::vector<CorpusCue> { cue(1, "Intro", "Intro"), cue(5, "Verso uno", "Verse 1"),
                  cue(9, "Precoro", "Pre-Chorus"), cue(13, "Coro", "Chorus"), cue(17, "Verso dos", "Verse 2"),
                  cue(21, "Estribillo", "Chorus"), cue(25, "Puente", "Bridge"), cue(29, "Verso tres", "Verse 3"),
                  cue(33, "Final", "Ending") }
            : std::vector<CorpusCue> { cue(1, "Intro", "Intro"), cue(5, "Verso uno", "Verse 1"),
                  cue(9, "Coro", "Chorus"), cue(13, "Interludio", "Interlude"), cue(17, "Verso dos", "Verse 2"),
                  cue(21, "Coro", "Chorus"), cue(25, "Vamp", "Vamp"), cue(29, "Tag", "Tag"), cue(33, "Outro", "Outro") };
    }
    if (language == QStringLiteral("pt")) {
        return which == 0
            ? std::vector<CorpusCue> { cue(1, "Intro", "Intro"), cue(5, "Verso um", "Verse 1"),
                  cue(9, "Pré-refrão", "Pre-Chorus"), cue(13, "Refrão", "Chorus"), cue(17, "Verso dois", "Verse 2"),
                  cue(21, "Refrão", "Chorus"), cue(25, "Ponte", "Bridge"), cue(29, "Verso três", "Verse 3"),
                  cue(33, "Final", "Ending") }
            : std::vector<CorpusCue> { cue(1, "Intro", "Intro"), cue(5, "Verso um", "Verse 1"),
                  cue(9, "Coro", "Chorus"), cue(13, "Interlúdio", "Interlude"), cue(17, "Verso dois", "Verse 2"),
                  cue(21, "Refrão", "Chorus"), cue(25, "Vamp", "Vamp"), cue(29, "Tag", "Tag"), cue(33, "Outro", "Outro") };
    }
    return which == 0
        ? std::vector<CorpusCue> { cue(1, "Intro", "Intro"), cue(5, "Verse one", "Verse 1"),
              cue(9, "Pre chorus", "Pre-Chorus"), cue(13, "Chorus", "Chorus"), cue(17, "Verse two", "Verse 2"),
              cue(21, "Chorus", "Chorus"), cue(25, "Bridge", "Bridge"), cue(29, "Verse three", "Verse 3"),
              cue(33, "Ending", "Ending") }
        : std::vector<CorpusCue> { cue(1, "Intro", "Intro"), cue(5, "Verse one", "Verse 1"), cue(9, "Chorus", "Chorus"),
              cue(13, "Interlude", "Interlude"), cue(17, "Verse two", "Verse 2"), cue(21, "Chorus", "Chorus"),
              cue(25, "Vamp", "Vamp"), cue(29, "Tag", "Tag"), cue(33, "Outro", "Outro") };
}

inline QStringList corpusLeaderTalk(const QString& language)
{
    if (language == QStringLiteral("es")) {
        return { QStringLiteral("Todos juntos"), QStringLiteral("Una vez más"), QStringLiteral("Vamos iglesia"), QStringLiteral("Bajamos un poco"), QStringLiteral("Levanten las manos"),
            QStringLiteral("Cantemos con fuerza") };
    }
    if (language == QStringLiteral("pt")) {
        return { QStringLiteral("Mais uma vez"), QStringLiteral("Todos juntos"), QStringLiteral("Vamos lá"), QStringLiteral("Só as vozes"), QStringLiteral("Levantem as mãos"),
            QStringLiteral("Canta igreja") };
    }
    return { QStringLiteral("All right everybody"), QStringLiteral("Take it down"), QStringLiteral("Big ending"), QStringLiteral("Sing it out"), QStringLiteral("One more time"),
        QStringLiteral("Let's go church") };
}

inline QString corpusFolder()
{
    return QStringLiteral(CORVALUNE_GUIDE_CORPUS_DIR);
}

// Puts a finished file in place, replacing in one step one that another program made meanwhile.
// Not QFile::rename: when the name is taken between its check and its rename, it falls back to
// copying into the taken name, truncating a file another program may be reading.
inline bool keep(const QString& partial, const QString& path)
{
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) == 0) {
        return true;
    }
    QFile::remove(partial);
    return QFileInfo::exists(path);
}

// Mono float samples at `rate` of the synthesizer saying `words`; empty when it is missing.
inline std::vector<float> spoken(
    const QString& voice, int speed, const QString& words, int* rate, Synthesizer synthesizer = Synthesizer::espeak)
{
    const QString who = synthesizer == Synthesizer::flite ? u"flite:"_s + voice
        : synthesizer == Synthesizer::festival          ? u"festival:"_s + voice
                                                        : voice;
    // "quiet-pulse": phrases kept from before espeak-ng was run without a sound server are made again.
    const QByteArray key = QCryptographicHash::hash((u"quiet-pulse|"_s + who + u'|' + QString::number(speed) + u'|' + words).toUtf8(),
        QCryptographicHash::Sha1)
                               .toHex()
                               .left(16);
    const QString path = corpusFolder() + u"/phrases/"_s + QString::fromLatin1(key) + u".wav"_s;
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Test programs run side by side, and the corpus tool makes guides on several threads: each
        // writes its own partial file, renamed into place whole.
        const QString partial = path + u".part"_s + QString::number(::getpid()) + u'-'
            + QString::number(std::hash<std::thread::id> {}(std::this_thread::get_id()));
        QProcess espeak;
        // espeak-ng starts PulseAudio's client even when it writes a file. Under a fresh HOME (as each
        // test program has) the client makes its runtime folder, and then the breathy voices
        // (en-us+f3, es-419+f2) said a phrase with other breath noise each time: a guide sounded
        // different from one build folder to the next and was heard a cue better or worse. Pointed at
        // no server, the client makes nothing and the phrase is the same every time.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PULSE_SERVER"_s, u"unix:/nonexistent"_s);
        espeak.setProcessEnvironment(environment);
        if (synthesizer == Synthesizer::flite) {
            espeak.start(u"flite"_s, { u"-voice"_s, voice, u"-t"_s, words, u"-o"_s, partial });
        } else if (synthesizer == Synthesizer::festival) {
            espeak.start(u"text2wave"_s, { u"-eval"_s, u"(%1)"_s.arg(voice), u"-o"_s, partial });
            espeak.write(words.toUtf8());
            espeak.closeWriteChannel();
        } else {
            espeak.start(u"espeak-ng"_s, { u"-v"_s, voice, u"-s"_s, QString::number(speed), u"-w"_s, partial, words });
        }
        if (!espeak.waitForFinished(30000) || espeak.exitStatus() != QProcess::NormalExit || espeak.exitCode() != 0
            || !keep(partial, path)) {
            // Said, so that a guide that could not be made shows why in the failing test's output.
            qWarning().noquote() << who << "could not say" << words << "into" << path << ":" << espeak.errorString()
                                 << "exit" << espeak.exitCode() << QString::fromLocal8Bit(espeak.readAllStandardError());
            return {};
        }
    }
    SF_INFO info {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        qWarning().noquote() << "the spoken phrase" << path << "could not be read:" << sf_strerror(nullptr);
        return {};
    }
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> mono(static_cast<size_t>(info.frames));
    for (sf_count_t f = 0; f < info.frames; ++f) {
        mono[static_cast<size_t>(f)] = frames[static_cast<size_t>(f * info.channels)];
    }
    // espeak pads its phrases with silence: the spoken part is what is placed.
    const auto loud = [](float v) { return std::abs(v) > 0.01f; };
    const auto first = std::find_if(mono.begin(), mono.end(), loud);
    const auto last = std::find_if(mono.rbegin(), mono.rend(), loud).base();
    *rate = info.samplerate;
    return first < last ? std::vector<float>(first, last) : std::vector<float> {};
}

// Where each cue of a guide ends: said in the last beats of the bar before its section, a random
// lead ahead of its downbeat (drawn from the guide's own generator, first thing after seeding).
inline std::vector<double> corpusCueEnds(const CorpusGuide& guide, std::mt19937& random)
{
    std::uniform_real_distribution<double> lead(0.05, 0.35);
    std::vector<double> ends;
    for (const CorpusCue& cue : guide.cues) {
        ends.push_back(cue.bar * guide.barSeconds() - lead(random) * (60.0 / guide.tempo));
    }
    return ends;
}

// When each cue's voice starts in the guide, in seconds (its spoken part's first sample): what a
// heard cue's time is judged against. Empty when a phrase could not be said.
inline std::vector<double> corpusCueStarts(const CorpusGuide& guide)
{
    std::mt19937 random(guide.seed);
    const std::vector<double> ends = corpusCueEnds(guide, random);
    std::vector<double> starts;
    for (size_t n = 0; n < guide.cues.size(); ++n) {
        int phraseRate = 0;
        const std::vector<float> phrase = spoken(guide.voice, guide.speed, guide.cues[n].words, &phraseRate, guide.synthesizer);
        if (phrase.empty()) {
            return {};
        }
        // As the mix places it: from the whole sample at or before its start.
        const double start = std::max(0.0, ends[n] - static_cast<double>(phrase.size()) / phraseRate);
        starts.push_back(std::floor(start * 44100) / 44100);
    }
    return starts;
}

// The guide as a 44.1 kHz stereo WAV (the engine resamples and mixes it down); its path, or empty
// when espeak-ng could not speak.
inline QString makeGuide(const CorpusGuide& guide)
{
    constexpr int rate = 44100;
    // Bumped whenever the mixing changes, so that a kept guide made the old way is made again.
    QString description = u"mix-2quiet-pulse"_s + guide.name + guide.language + guide.voice + QString::number(guide.speed)
        + QString::number(guide.tempo) + QString::number(guide.beatsPerBar) + QString::number(guide.bars)
        + QString::number(guide.bleed) + QString::number(guide.noise) + QString::number(guide.seed)
        + QString::number(guide.countIn);
    for (const CorpusCue& cue : guide.cues) {
        description += QString::number(cue.bar) + cue.words;
    }
    // Only what a guide uses is in its name, so that the guides kept before stay found.
    if (guide.synthesizer != Synthesizer::espeak || guide.bedDb > 0 || guide.digitalSilence || !guide.talk.isEmpty()) {
        description += u"|mix-3|%1|%2|%3|"_s.arg(static_cast<int>(guide.synthesizer))
                           .arg(guide.bedDb)
                           .arg(guide.digitalSilence)
            + guide.talk.join(u'|');
    }
    const QString path = corpusFolder() + u"/guides/"_s + guide.name + u'-'
        + QString::fromLatin1(QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha1).toHex().left(10))
        + u".wav"_s;
    if (QFileInfo::exists(path)) {
        return path;
    }
    const double beat = 60.0 / guide.tempo;
    const size_t frames = static_cast<size_t>((guide.bars * guide.barSeconds() + 1.0) * rate);
    std::vector<float> voice(frames, 0.0f);
    std::vector<float> bed(frames, 0.0f);
    std::mt19937 random(guide.seed);
    std::normal_distribution<float> gauss(0.0f, 1.0f);

    const auto place = [&](const QString& words, double endSeconds) {
        int phraseRate = 0;
        const std::vector<float> phrase = spoken(guide.voice, guide.speed, words, &phraseRate, guide.synthesizer);
        if (phrase.empty()) {
            return false;
        }
        const double length = static_cast<double>(phrase.size()) / phraseRate;
        const double start = std::max(0.0, endSeconds - length);
        for (size_t n = 0; n < static_cast<size_t>(length * rate); ++n) {
            const size_t at = static_cast<size_t>(start * rate) + n;
            const double source = static_cast<double>(n) * phraseRate / rate;
            const size_t i = static_cast<size_t>(source);
            if (at < frames && i + 1 < phrase.size()) {
                const double t = source - static_cast<double>(i);
                voice[at] += static_cast<float>((1 - t) * phrase[i] + t * phrase[i + 1]) * 0.7f;
            }
        }
        return true;
    };
    // The count-in speaks the first beats of the bar before the first section, the first cue its last
    // two; every cue is said in the last beats of the bar before its section.
    if (guide.countIn) {
        static const QStringList en { u"one"_s, u"two"_s, u"three"_s, u"four"_s }, es { u"uno"_s, u"dos"_s, u"tres"_s, u"cuatro"_s },
            pt { u"um"_s, u"dois"_s, u"três"_s, u"quatro"_s };
        const QStringList& count = guide.language == u"es"_s ? es : guide.language == u"pt"_s ? pt : en;
        for (int b = 0; b < std::min<int>(guide.beatsPerBar - 2, 4); ++b) {
            if (!place(count[b], b * beat + 0.35 * beat)) {
                return {};
            }
        }
    }
    const std::vector<double> ends = corpusCueEnds(guide, random);
    for (size_t n = 0; n < guide.cues.size(); ++n) {
        if (!place(guide.cues[n].words, ends[n])) {
            return {};
        }
    }
    // A leader's talk in the middle of a section long enough for it, away from its cues.
    for (size_t n = 0; n < guide.cues.size() && !guide.talk.isEmpty(); ++n) {
        const int next = n + 1 < guide.cues.size() ? guide.cues[n + 1].bar : guide.bars;
        if (next - guide.cues[n].bar >= 4
            && !place(guide.talk[static_cast<qsizetype>(n) % guide.talk.size()],
                (guide.cues[n].bar + 1.75) * guide.barSeconds())) {
            return {};
        }
    }
    // Click: an accented downbeat; bleed: a chord and a bass pulse from the band; noise under all.
    const double chord[] = { 196.0, 246.9, 293.7, 392.0 };
    for (size_t n = 0; n < frames && !guide.digitalSilence; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double inBeat = std::fmod(t, beat);
        const bool downbeat = static_cast<int>(std::floor(t / beat)) % guide.beatsPerBar == 0;
        float sample = 0;
        if (inBeat < 0.02) {
            sample += static_cast<float>(0.12 * std::sin(2 * M_PI * (downbeat ? 2000.0 : 1500.0) * t)
                * (1 - inBeat / 0.02));
        }
        if (t > guide.barSeconds() && guide.bedDb <= 0) {
            double music = 0;
            for (double f : chord) {
                music += std::sin(2 * M_PI * f * t) * 0.25;
            }
            music += 0.6 * std::sin(2 * M_PI * 98.0 * t) * std::exp(-6 * inBeat);
            sample += static_cast<float>(guide.bleed * music * (0.7 + 0.3 * std::sin(2 * M_PI * 0.1 * t)));
        }
        sample += guide.noise * gauss(random);
        bed[n] = sample;
    }
    if (guide.bedDb > 0 && !guide.digitalSilence) {
        // The band: a pad, a bass on each beat, a kick on one and three, a snare on two and four and a
        // hi-hat on the eighths, at its level under the voice as it sounds while it speaks.
        std::vector<float> band(frames, 0.0f);
        std::uniform_real_distribution<float> hiss(-1.0f, 1.0f);
        float hat = 0;
        for (size_t n = static_cast<size_t>(guide.barSeconds() * rate); n < frames; ++n) {
            const double t = static_cast<double>(n) / rate;
            const double inBeat = std::fmod(t, beat);
            const double inEighth = std::fmod(t, beat / 2);
            const int beatInBar = static_cast<int>(std::floor(t / beat)) % guide.beatsPerBar;
            double music = 0;
            for (double f : chord) {
                music += std::sin(2 * M_PI * f * t) * 0.15;
            }
            music += 0.4 * std::sin(2 * M_PI * 98.0 * t) * std::exp(-4 * inBeat);
            if (beatInBar % 2 == 0) {
                music += 0.9 * std::sin(2 * M_PI * (50.0 + 80.0 * std::exp(-30 * inBeat)) * inBeat) * std::exp(-18 * inBeat);
            } else {
                music += 0.6 * hiss(random) * std::exp(-25 * inBeat);
            }
            const float noise = hiss(random);
            hat = noise - hat * 0.5f; // a bright hiss
            music += 0.25 * hat * std::exp(-60 * inEighth);
            band[n] = static_cast<float>(music);
        }
        double voicePower = 0;
        size_t voiced = 0;
        for (const float v : voice) {
            if (std::abs(v) > 0.005f) {
                voicePower += static_cast<double>(v) * v;
                ++voiced;
            }
        }
        double bandPower = 0;
        for (const float v : band) {
            bandPower += static_cast<double>(v) * v;
        }
        const double voiceRms = voiced ? std::sqrt(voicePower / static_cast<double>(voiced)) : 0.1;
        const double bandRms = std::sqrt(bandPower / static_cast<double>(frames)) + 1e-12;
        const double gain = voiceRms * std::pow(10.0, -guide.bedDb / 20.0) / bandRms;
        for (size_t n = 0; n < frames; ++n) {
            bed[n] += static_cast<float>(band[n] * gain);
        }
    }
    std::vector<float> stereo(frames * 2);
    for (size_t n = 0; n < frames; ++n) {
        const float value = std::clamp(voice[n] + bed[n], -1.0f, 1.0f);
        stereo[2 * n] = value;
        stereo[2 * n + 1] = value * 0.9f;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString partial = path + u".part"_s + QString::number(::getpid());
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(partial).constData(), SFM_WRITE, &info);
    if (!file) {
        return {};
    }
    sf_writef_float(file, stereo.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return keep(partial, path) ? path : QString {};
}

// Two seconds of digital silence as a 44.1 kHz WAV.
inline QString writeWavSilence(const QString& path)
{
    std::vector<float> zeros(44100 * 2, 0.0f);
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        return {};
    }
    sf_writef_float(file, zeros.data(), static_cast<sf_count_t>(zeros.size()));
    sf_close(file);
    return path;
}

// The corpus: each language in three voices at different speeds and tempos, the cues a real guide
// says, the song's meter included (a 6/8 song counts its bars in six eighths).
inline std::vector<CorpusGuide> guideCorpus()
{
    const auto en = [](int verse) { return u"Verse %1"_s.arg(QStringList { u"one"_s, u"two"_s, u"three"_s }[verse - 1]); };
    std::vector<CorpusGuide> corpus;
    corpus.push_back({ u"en-us"_s, u"en"_s, u"en-us"_s, 165, 120, 4, 34,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, en(1), u"Verse 1"_s }, { 13, u"Pre chorus"_s, u"Pre-Chorus"_s },
            { 17, u"Chorus"_s, u"Chorus"_s }, { 21, en(2), u"Verse 2"_s }, { 25, u"Bridge"_s, u"Bridge"_s },
            { 29, u"Chorus"_s, u"Chorus"_s }, { 32, u"Ending"_s, u"Ending"_s } },
        0.03, 0.004, true, 11 });
    corpus.push_back({ u"en-f"_s, u"en"_s, u"en-us+f3"_s, 140, 96, 4, 30,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, en(1), u"Verse 1"_s }, { 9, u"Chorus"_s, u"Chorus"_s }, { 13, en(2), u"Verse 2"_s },
            { 17, u"Chorus"_s, u"Chorus"_s }, { 21, u"Instrumental"_s, u"Instrumental"_s }, { 25, u"Tag"_s, u"Tag"_s },
            { 28, u"Outro"_s, u"Outro"_s } },
        0.05, 0.006, true, 12 });
    corpus.push_back({ u"en-gb"_s, u"en"_s, u"en-gb"_s, 190, 138, 4, 36,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, en(1), u"Verse 1"_s }, { 13, u"Chorus"_s, u"Chorus"_s }, { 21, en(2), u"Verse 2"_s },
            { 25, u"Interlude"_s, u"Interlude"_s }, { 29, u"Bridge"_s, u"Bridge"_s }, { 33, u"Vamp"_s, u"Vamp"_s } },
        0.04, 0.005, true, 13 });
    corpus.push_back({ u"es-es"_s, u"es"_s, u"es"_s, 160, 110, 4, 32,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, u"Verso uno"_s, u"Verse 1"_s }, { 9, u"Precoro"_s, u"Pre-Chorus"_s },
            { 13, u"Coro"_s, u"Chorus"_s }, { 17, u"Verso dos"_s, u"Verse 2"_s }, { 21, u"Puente"_s, u"Bridge"_s },
            { 25, u"Coro"_s, u"Chorus"_s }, { 29, u"Final"_s, u"Ending"_s } },
        0.03, 0.004, true, 21 });
    corpus.push_back({ u"es-419"_s, u"es"_s, u"es-419+f2"_s, 140, 72, 6, 24,
        { { 1, u"Intro"_s, u"Intro"_s }, { 3, u"Verso uno"_s, u"Verse 1"_s }, { 7, u"Coro"_s, u"Chorus"_s },
            { 11, u"Verso dos"_s, u"Verse 2"_s }, { 15, u"Puente"_s, u"Bridge"_s }, { 19, u"Coro"_s, u"Chorus"_s },
            { 22, u"Final"_s, u"Ending"_s } },
        0.05, 0.006, true, 22 });
    corpus.push_back({ u"es-m"_s, u"es"_s, u"es+m3"_s, 185, 128, 4, 34,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, u"Verso uno"_s, u"Verse 1"_s }, { 13, u"Coro"_s, u"Chorus"_s },
            { 17, u"Interludio"_s, u"Interlude"_s }, { 21, u"Verso dos"_s, u"Verse 2"_s }, { 25, u"Puente"_s, u"Bridge"_s },
            { 29, u"Coro"_s, u"Chorus"_s } },
        0.04, 0.005, true, 23 });
    corpus.push_back({ u"pt-br"_s, u"pt"_s, u"pt-br"_s, 160, 120, 4, 32,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, u"Verso um"_s, u"Verse 1"_s }, { 9, u"Pré-refrão"_s, u"Pre-Chorus"_s },
            { 13, u"Refrão"_s, u"Chorus"_s }, { 17, u"Verso dois"_s, u"Verse 2"_s }, { 21, u"Ponte"_s, u"Bridge"_s },
            { 25, u"Refrão"_s, u"Chorus"_s }, { 29, u"Final"_s, u"Ending"_s } },
        0.03, 0.004, true, 31 });
    corpus.push_back({ u"pt-f"_s, u"pt"_s, u"pt-br+f4"_s, 140, 100, 4, 30,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, u"Verso um"_s, u"Verse 1"_s }, { 9, u"Refrão"_s, u"Chorus"_s },
            { 13, u"Verso dois"_s, u"Verse 2"_s }, { 17, u"Refrão"_s, u"Chorus"_s }, { 21, u"Ponte"_s, u"Bridge"_s },
            { 27, u"Final"_s, u"Ending"_s } },
        0.05, 0.006, true, 32 });
    corpus.push_back({ u"pt-pt"_s, u"pt"_s, u"pt"_s, 180, 132, 4, 34,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, u"Verso um"_s, u"Verse 1"_s }, { 13, u"Refrão"_s, u"Chorus"_s },
            { 17, u"Instrumental"_s, u"Instrumental"_s }, { 21, u"Verso dois"_s, u"Verse 2"_s }, { 25, u"Ponte"_s, u"Bridge"_s },
            { 29, u"Refrão"_s, u"Chorus"_s } },
        0.04, 0.005, true, 33 });
    return corpus;
}

// Guides in which nothing announces a section: a leader's talk between the sections in each
// language, and the band's bleed alone, loud, with no voice.
inline std::vector<CorpusGuide> unannouncedCorpus()
{
    const auto talk = [](std::initializer_list<const char*> phrases) {
        std::vector<CorpusCue> cues;
        int bar = 1;
        for (const char* phrase : phrases) {
            cues.push_back({ bar, QString::fromUtf8(phrase), QString {} });
            bar += 3;
        }
        return cues;
    };
    return {
        { u"talk-en"_s, u"en"_s, u"en-us"_s, 165, 120, 4, 26,
            talk({ "Welcome everyone", "Let's worship together", "Sing it out", "Keys only", "Drums in",
                "Everybody sing", "Hands up", "Thank you so much" }),
            0.03, 0.004, false, 41 },
        { u"talk-es"_s, u"es"_s, u"es"_s, 160, 110, 4, 26,
            talk({ "Bienvenidos a todos", "Todos juntos", "Cantemos", "Solo el teclado", "Entra la batería",
                "Levanten las manos", "Muchas gracias", "Con todo el corazón" }),
            0.03, 0.004, false, 42 },
        { u"talk-pt"_s, u"pt"_s, u"pt-br"_s, 160, 120, 4, 26,
            talk({ "Sejam bem vindos", "Todos juntos", "Vamos cantar", "Só o teclado", "Entra a bateria",
                "Levantem as mãos", "Muito obrigado", "De todo o coração" }),
            0.03, 0.004, false, 43 },
        { u"music-en"_s, u"en"_s, u"en-us"_s, 160, 120, 4, 24, {}, 0.4, 0.02, false, 44 },
    };
}

} // namespace cvl::test
