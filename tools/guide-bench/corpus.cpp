// corvalune-guide-corpus [--voices tuning|held-out|all|test] [--lang en|es|pt] [--jobs N] [--verbose]
// The guide recogniser judged on the wide corpus: each language in several voices of several
// synthesizers (espeak-ng's voices and its Klatt synthesizer, Festival and flite for English), each
// voice in three conditions (a click with light bleed and noise, a music bed of pad, bass and drums
// 18 dB under the voice, digital silence between the words), every guide with a spoken count-in and
// a leader's talk in the middle of its sections; and guides with no voice at all. Prints, per voice
// and condition, the cues found at their bar with their name, the wrong names, the sections nobody
// announced and the cues the recogniser heard and left out, the cues neither named nor told at their
// bar, and the time listening took against the audio's (the guides decoded side by side on --jobs
// threads). --verbose adds, per guide, what was kept and heard, where each cue was said and the
// stretches of voice found (GuideVoiceStretches.h).
// The "tuning" voices are the test corpus' own (tests/helper/guide); the "held-out" ones are never
// tuned on; "test" is the test corpus itself (GuideCorpus.CuesAreFoundAtTheirBarsAndNamedRight). The guides are made once and kept in the build folder.
#include "../../tests/helper/guide/GuideCorpus.h"

#include "helper/guide/GuideAudio.h"
#include "helper/guide/GuideRecognizer.h"
#include "helper/guide/GuideSections.h"
#include "helper/guide/GuideVoiceStretches.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <mutex>
#include <thread>

using namespace cvl::helper;
using namespace cvl::test;
using namespace Qt::Literals::StringLiterals;

namespace {

struct Voice {
    QString language;
    QString label;
    Synthesizer synthesizer;
    QString name;
    int speed;
    bool heldOut;
};

const std::vector<Voice>& voices()
{
    static const std::vector<Voice> all {
        { u"en"_s, u"espeak en-us 165"_s, Synthesizer::espeak, u"en-us"_s, 165, false },
        { u"en"_s, u"espeak en-us+f3 140"_s, Synthesizer::espeak, u"en-us+f3"_s, 140, false },
        { u"en"_s, u"espeak en-gb 190"_s, Synthesizer::espeak, u"en-gb"_s, 190, false },
        { u"en"_s, u"flite slt"_s, Synthesizer::flite, u"slt"_s, 0, true },
        { u"en"_s, u"flite kal16"_s, Synthesizer::flite, u"kal16"_s, 0, true },
        { u"en"_s, u"festival kal"_s, Synthesizer::festival, u"voice_kal_diphone"_s, 0, true },
        { u"en"_s, u"festival slt hts"_s, Synthesizer::festival, u"voice_cmu_us_slt_arctic_hts"_s, 0, true },
        { u"en"_s, u"espeak klatt2 150"_s, Synthesizer::espeak, u"en-us+klatt2"_s, 150, true },
        { u"es"_s, u"espeak es 160"_s, Synthesizer::espeak, u"es"_s, 160, false },
        { u"es"_s, u"espeak es-419+f2 140"_s, Synthesizer::espeak, u"es-419+f2"_s, 140, false },
        { u"es"_s, u"espeak es+m3 185"_s, Synthesizer::espeak, u"es+m3"_s, 185, false },
        { u"es"_s, u"espeak es klatt 150"_s, Synthesizer::espeak, u"es+klatt"_s, 150, true },
        { u"es"_s, u"espeak es-419+m7 175"_s, Synthesizer::espeak, u"es-419+m7"_s, 175, true },
        { u"es"_s, u"espeak es+f4 200"_s, Synthesizer::espeak, u"es+f4"_s, 200, true },
        { u"es"_s, u"espeak es klatt3 130"_s, Synthesizer::espeak, u"es+klatt3"_s, 130, true },
        { u"pt"_s, u"espeak pt-br 160"_s, Synthesizer::espeak, u"pt-br"_s, 160, false },
        { u"pt"_s, u"espeak pt-br+f4 140"_s, Synthesizer::espeak, u"pt-br+f4"_s, 140, false },
        { u"pt"_s, u"espeak pt 180"_s, Synthesizer::espeak, u"pt"_s, 180, false },
        { u"pt"_s, u"espeak pt-br klatt 150"_s, Synthesizer::espeak, u"pt-br+klatt"_s, 150, true },
        { u"pt"_s, u"espeak pt+m7 175"_s, Synthesizer::espeak, u"pt+m7"_s, 175, true },
        { u"pt"_s, u"espeak pt-br+f2 200"_s, Synthesizer::espeak, u"pt-br+f2"_s, 200, true },
        { u"pt"_s, u"espeak pt klatt3 130"_s, Synthesizer::espeak, u"pt+klatt3"_s, 130, true },
    };
    return all;
}

struct Condition {
    QString label;
    double bedDb;
    bool silence;
};
const Condition conditions[] = { { u"click"_s, 0, false }, { u"bed -18 dB"_s, 18, false },
    { u"digital silence"_s, 0, true } };

struct Row {
    QString language;
    QString voice;
    QString condition;
    bool heldOut = false;
    int cues = 0;
    int right = 0;
    int wrong = 0;
    int unnumbered = 0; // the right section without its number: its number was doubtful
    int extra = 0;
    int leftOut = 0;
    int doubtfulRight = 0; // left unnamed, though heard right
    int doubtfulWrong = 0;
    int doubtfulExtra = 0;
    int doubtfulUnnamed = 0; // at a bar a cue was said, without a name (a number said alone)
    int missedUntold = 0;    // a cue neither named nor told as doubtful at its bar: lost without a word
    double audioSeconds = 0;
    double listenSeconds = 0;
    std::vector<double> offsets; // each right cue's heard start less its voice's start, in seconds
    QStringList notes;
};

GuideLanguage languageOf(const QString& code)
{
    return code == u"es" ? GuideLanguage::spanish : code == u"pt" ? GuideLanguage::portuguese : GuideLanguage::english;
}

Row judge(const CorpusGuide& guide, bool verbose)
{
    Row row;
    const QString path = makeGuide(guide);
    if (path.isEmpty()) {
        row.notes.append(u"could not be made"_s);
        return row;
    }
    const GuideAudio audio = readGuideAudio(path, 15 * 60);
    QElapsedTimer timer;
    timer.start();
    const CueRecognition heard = recognizeCues(audio.samples, languageOf(guide.language));
    row.listenSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    row.audioSeconds = static_cast<double>(audio.samples.size()) / guideSampleRate;
    const double barBeats = guide.beatsPerBar == 6 ? 3.0 : guide.beatsPerBar;
    const double tempo = guide.beatsPerBar == 6 ? guide.tempo / 2 : guide.tempo;
    std::map<int, QString> found;
    for (const SongSection& section : sectionsFromCues(heard.cues, tempo, barBeats, guide.bars * barBeats)) {
        found[static_cast<int>(std::lround(section.startBeat / barBeats))] = section.name;
    }
    row.leftOut = heard.rejected;
    // The cues left unnamed as doubtful, judged as they would have been: the right name at their bar,
    // a wrong one, or a bar nobody announced.
    std::set<int> doubtfulBars;
    for (const SongSection& section : sectionsFromCues(heard.doubtful, tempo, barBeats, guide.bars * barBeats)) {
        const int bar = static_cast<int>(std::lround(section.startBeat / barBeats));
        doubtfulBars.insert(bar);
        const auto said = std::find_if(guide.cues.begin(), guide.cues.end(),
            [&](const CorpusCue& cue) { return cue.bar == bar && !cue.expected.isEmpty(); });
        ++(said == guide.cues.end()   ? row.doubtfulExtra
                : section.name.isEmpty() ? row.doubtfulUnnamed
                : said->expected == section.name ? row.doubtfulRight
                                                 : row.doubtfulWrong);
        if (verbose && said == guide.cues.end()) {
            std::fprintf(stderr, "DOUBTFUL-EXTRA %s: %s heard at bar %d\n", qPrintable(guide.name),
                qPrintable(section.name), bar);
        }
        if (verbose && said != guide.cues.end() && said->expected != section.name) {
            std::fprintf(stderr, "DOUBTFUL-WRONG %s: %s said, %s heard at bar %d\n", qPrintable(guide.name), qPrintable(said->words), qPrintable(section.name), bar);
        }
    }
    // How early or late each cue was heard, against the start of its voice, for the cues heard at their bar.
    const std::vector<double> saidAt = corpusCueStarts(guide);
    for (size_t n = 0; n < saidAt.size(); ++n) {
        const auto heardCue = std::min_element(heard.cues.begin(), heard.cues.end(), [&](const HeardCue& a, const HeardCue& b) {
            return std::abs(a.startSeconds - saidAt[n]) < std::abs(b.startSeconds - saidAt[n]);
        });
        if (!guide.cues[n].expected.isEmpty() && heardCue != heard.cues.end() && std::abs(heardCue->startSeconds - saidAt[n]) < 0.5) {
            row.offsets.push_back(heardCue->startSeconds - saidAt[n]);
            if (verbose && std::abs(heardCue->startSeconds - saidAt[n]) > 0.030) {
                std::fprintf(stderr, "OFF-TIME %s: %s said at %.2f s, heard at %.2f s (%+.0f ms)\n",
                    qPrintable(guide.name), qPrintable(guide.cues[n].words), saidAt[n], heardCue->startSeconds,
                    1000 * (heardCue->startSeconds - saidAt[n]));
            }
        }
    }
    for (const CorpusCue& cue : guide.cues) {
        if (cue.expected.isEmpty()) {
            continue;
        }
        ++row.cues;
        const auto at = found.find(cue.bar);
        if (at == found.end()) {
            const bool told = doubtfulBars.count(cue.bar) > 0;
            row.missedUntold += told ? 0 : 1;
            row.notes.append(u"missed %1@%2%3"_s.arg(cue.expected).arg(cue.bar).arg(told ? u" (told)"_s : QString()));
        } else if (at->second == cue.expected) {
            ++row.right;
            found.erase(at);
        } else if (cue.expected.startsWith(at->second + u' ')) {
            ++row.unnumbered;
            row.notes.append(u"unnumbered %1 as %2@%3"_s.arg(cue.expected, at->second).arg(cue.bar));
            found.erase(at);
        } else {
            ++row.wrong;
            row.notes.append(u"WRONG %1 as %2@%3"_s.arg(cue.expected, at->second).arg(cue.bar));
            found.erase(at);
        }
    }
    for (const auto& [bar, name] : found) {
        ++row.extra;
        row.notes.append(u"EXTRA %1@%2"_s.arg(name).arg(bar));
    }
    if (verbose) {
        QStringList kept;
        for (const HeardCue& cue : heard.cues) {
            kept.append(u"%1@%2s(%3)"_s.arg(cueLabel(cue.meaning)).arg(cue.startSeconds, 0, 'f', 2).arg(cue.confidence, 0, 'f', 2));
        }
        for (const HeardCue& cue : heard.doubtful) {
            kept.append(u"doubtful %1@%2s"_s.arg(cueLabel(cue.meaning)).arg(cue.startSeconds, 0, 'f', 2));
        }
        row.notes.append(u"kept: "_s + kept.join(u' '));
        QStringList voice;
        for (const VoiceStretch& stretch : voiceStretches(audio.samples)) {
            voice.append(
                u"%1-%2"_s.arg(stretch.startFrame / 100.0, 0, 'f', 2).arg((stretch.endFrame + 1) / 100.0, 0, 'f', 2));
        }
        QStringList said;
        for (size_t n = 0; n < saidAt.size(); ++n) {
            said.append(u"%1@%2"_s.arg(guide.cues[n].bar).arg(saidAt[n], 0, 'f', 2));
        }
        row.notes.append(u"said: %1; voice: %2"_s.arg(said.join(u' '), voice.join(u' ')));
        row.notes.append(u"heard: "_s + heard.words.join(u", "_s));
    }
    return row;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString which = u"all"_s;
    QString onlyLanguage;
    int jobs = 3;
    bool verbose = false;
    for (qsizetype n = 0; n < args.size(); ++n) {
        const bool more = n + 1 < args.size();
        if (args[n] == u"--voices"_s && more) {
            which = args[++n];
        } else if (args[n] == u"--lang"_s && more) {
            onlyLanguage = args[++n];
        } else if (args[n] == u"--jobs"_s && more) {
            jobs = std::max(1, args[++n].toInt());
        } else if (args[n] == u"--verbose"_s) {
            verbose = true;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(args[n]));
            return 2;
        }
    }
    std::vector<std::pair<Row, CorpusGuide>> work;
    unsigned seed = 100;
    int index = 0;
    if (which == u"test"_s) {
        for (const CorpusGuide& guide : guideCorpus()) {
            Row row;
            row.language = guide.language;
            row.voice = guide.name;
            row.condition = u"test"_s;
            work.emplace_back(row, guide);
        }
    }
    for (const Voice& voice : which == u"test"_s ? std::vector<Voice> {} : voices()) {
        // A voice's guides (tempo, meter, song, seed) follow from its place among all the voices, not
        // among those asked for: its figures are the same in every run that judges it.
        if ((which == u"tuning"_s && voice.heldOut) || (which == u"held-out"_s && !voice.heldOut)
            || (!onlyLanguage.isEmpty() && voice.language != onlyLanguage)) {
            seed += static_cast<unsigned>(std::size(conditions));
            ++index;
            continue;
        }
        for (const Condition& condition : conditions) {
            // Tempos and meters vary with the voice: 4/4 from 64 to 150, and a 6/8 song.
            static const std::pair<double, int> meters[] = { { 120, 4 }, { 96, 4 }, { 138, 4 }, { 72, 6 }, { 150, 4 },
                { 64, 4 }, { 110, 4 } };
            const auto [tempo, beats] = meters[index % 7];
            CorpusGuide guide { u"wide-%1-%2"_s.arg(voice.name, condition.label).replace(u' ', u'_').replace(u'+', u'_'),
                voice.language, voice.name, voice.speed > 0 ? voice.speed : 160, tempo, beats, 36,
                corpusSong(voice.language, index % 2), 0.03, 0.004, true, ++seed, voice.synthesizer, condition.bedDb,
                condition.silence, corpusLeaderTalk(voice.language) };
            Row row;
            row.language = voice.language;
            row.voice = voice.label;
            row.condition = condition.label;
            row.heldOut = voice.heldOut;
            work.emplace_back(row, guide);
        }
        ++index;
    }
    // Guides with no voice: the band alone under a click, per language.
    for (const QString& language : { u"en"_s, u"es"_s, u"pt"_s }) {
        ++seed;
        if ((!onlyLanguage.isEmpty() && language != onlyLanguage) || which == u"test"_s) {
            continue;
        }
        CorpusGuide guide { u"wide-novoice-"_s + language, language, u"en-us"_s, 160, 120, 4, 36, {}, 0.03, 0.004, false,
            seed, Synthesizer::espeak, 18, false, {} };
        Row row;
        row.language = language;
        row.voice = u"(no voice)"_s;
        row.condition = u"band only"_s;
        work.emplace_back(row, guide);
    }
    std::atomic<size_t> next { 0 };
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t) {
        threads.emplace_back([&] {
            for (size_t i = next++; i < work.size(); i = next++) {
                Row judged = judge(work[i].second, verbose);
                const std::lock_guard guard(lock);
                judged.language = work[i].first.language;
                judged.voice = work[i].first.voice;
                judged.condition = work[i].first.condition;
                judged.heldOut = work[i].first.heldOut;
                work[i].first = judged;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::printf("| language | voice | condition | right | without its number | wrong names | extra sections | heard, left "
                "out | doubtful: right / wrong / extra |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    struct Total {
        int cues = 0, right = 0, unnumbered = 0, wrong = 0, extra = 0, doubtfulRight = 0, doubtfulWrong = 0, doubtfulExtra = 0,
            doubtfulUnnamed = 0, missedUntold = 0;
        std::vector<double> offsets;
    };
    std::map<QString, Total> totals;
    double audio = 0;
    double listen = 0;
    for (const auto& [row, guide] : work) {
        std::printf("| %s | %s%s | %s | %d/%d | %d | %d | %d | %d | %d / %d / %d |\n", qPrintable(row.language),
            qPrintable(row.voice), row.heldOut ? " (held out)" : "", qPrintable(row.condition), row.right, row.cues,
            row.unnumbered, row.wrong, row.extra, row.leftOut, row.doubtfulRight, row.doubtfulWrong, row.doubtfulExtra);
        if (!row.notes.isEmpty()) {
            std::fprintf(stderr, "%s %s %s: %s\n", qPrintable(row.language), qPrintable(row.voice),
                qPrintable(row.condition), qPrintable(row.notes.join(u"; "_s)));
        }
        const QString set = row.condition == u"test"_s ? u" test corpus"_s : row.heldOut ? u" held out"_s : u" tuning"_s;
        for (const QString& key : { row.language + set, row.language + set + u", "_s + row.condition }) {
            if (key.endsWith(u", test"_s)) {
                continue;
            }
            Total& total = totals[key];
            total.cues += row.cues;
            total.right += row.right;
            total.unnumbered += row.unnumbered;
            total.wrong += row.wrong;
            total.extra += row.extra;
            total.doubtfulRight += row.doubtfulRight;
            total.doubtfulWrong += row.doubtfulWrong;
            total.doubtfulExtra += row.doubtfulExtra;
            total.doubtfulUnnamed += row.doubtfulUnnamed;
            total.missedUntold += row.missedUntold;
            total.offsets.insert(total.offsets.end(), row.offsets.begin(), row.offsets.end());
        }
        audio += row.audioSeconds;
        listen += row.listenSeconds;
    }
    std::printf("\n| set | right | without its number | wrong names | extra sections | doubtful: right / wrong / unnamed / extra "
                "| missed, not told | heard start less said start, ms: min / median / max | within 30 ms |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (auto& [key, total] : totals) {
        std::sort(total.offsets.begin(), total.offsets.end());
        const auto ms = [&](size_t n) { return total.offsets.empty() ? 0.0 : 1000 * total.offsets[n]; };
        const auto close = std::count_if(total.offsets.begin(), total.offsets.end(), [](double o) { return std::abs(o) <= 0.030; });
        std::printf("| %s | %d of %d (%.1f%%) | %d | %d | %d | %d / %d / %d / %d | %d | %.0f / %.0f / %.0f | %d of %zu |\n",
            qPrintable(key), total.right, total.cues, total.cues ? 100.0 * total.right / total.cues : 0.0, total.unnumbered,
            total.wrong, total.extra, total.doubtfulRight, total.doubtfulWrong, total.doubtfulUnnamed, total.doubtfulExtra,
            total.missedUntold, ms(0), ms(total.offsets.size() / 2),
            ms(total.offsets.empty() ? 0 : total.offsets.size() - 1), static_cast<int>(close), total.offsets.size());
    }
    std::printf("\nlistening: %.1f s of audio in %.1f s of decoding (%.0fx real time a guide, %d at once)\n", audio,
        listen, listen > 0 ? audio / listen : 0.0, jobs);
    return 0;
}
