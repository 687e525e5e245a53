// corvalune-guide-analyze [--lang en|es|pt] [--write-grammar FOLDER] [--times] [--words]
//                         [--listener ENGINE] FILE...
// Prints each cue the engine hears in each guide ("12.34 Verse 1 0.93"), the guide decoded as it is
// read, as the guide listener does; with --times or --words the guide is read whole first, and the
// seconds reading and decoding took are printed. With --listener the guides are listened to as the
// engine does, by ENGINE (the CorvaluneEngine program) started as the guide listener, not in this
// process. --write-grammar writes cues.gram and cues.dict, the grammar and dictionary the engine
// decodes with, so that pocketsphinx_continuous can be run on the same.
#include "helper/guide/GuideAudio.h"
#include "helper/guide/GuideListener.h"
#include "helper/guide/GuideRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using namespace cvl::helper;
using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    GuideLanguage language = GuideLanguage::english;
    bool times = false;
    bool words = false;
    QStringList files;
    GuideListener listener;
    for (qsizetype n = 0; n < args.size(); ++n) {
        if (args[n] == u"--lang"_s && n + 1 < args.size()) {
            language = guideLanguageFromRawValue(args[++n]).value_or(GuideLanguage::english);
        } else if (args[n] == u"--words"_s) {
            words = true;
        } else if (args[n] == u"--listener"_s && n + 1 < args.size()) {
            listener.program = args[++n];
        } else if (args[n] == u"--times"_s) {
            times = true;
        } else if (args[n] == u"--write-grammar"_s && n + 1 < args.size()) {
            const QDir folder(args[++n]);
            QFile gram(folder.filePath(u"cues.gram"_s));
            QFile dict(folder.filePath(u"cues.dict"_s));
            if (!gram.open(QIODevice::WriteOnly) || !dict.open(QIODevice::WriteOnly)) {
                std::fprintf(stderr, "cannot write into %s\n", qPrintable(folder.path()));
                return 1;
            }
            gram.write(guideGrammar(guideVocabulary(language)).toUtf8());
            dict.write(guideDictionary(guideVocabulary(language)).toUtf8());
        } else {
            files.append(args[n]);
        }
    }
    for (const QString& file : files) {
        if (!listener.program.isEmpty() || (!times && !words)) {
            const GuideAnalysis analysis = listener.program.isEmpty() ? listenToGuideHere(file, language)
                                                                      : listenToGuide(file, language, listener);
            if (analysis.outcome == GuideAnalysis::Outcome::failed) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(analysis.problem));
                return 1;
            }
            std::printf("%s\n", qPrintable(file));
            for (const HeardCue& cue : analysis.cues) {
                std::printf("  %7.2f %7.2f %-14s %.2f\n", cue.startSeconds, cue.endSeconds,
                    qPrintable(cueLabel(cue.meaning)), cue.confidence);
            }
            continue;
        }
        QElapsedTimer timer;
        timer.start();
        const GuideAudio audio = readGuideAudio(file, 15 * 60);
        const double readSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (!audio.error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(audio.error));
            return 1;
        }
        timer.restart();
        const CueRecognition heard = recognizeCues(audio.samples, language);
        const double decodeSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (!heard.error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(heard.error));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
        for (const HeardCue& cue : heard.cues) {
            std::printf("  %7.2f %7.2f %-14s %.2f\n", cue.startSeconds, cue.endSeconds,
                qPrintable(cueLabel(cue.meaning)), cue.confidence);
        }
        if (words) {
            std::printf("  heard: %s\n", qPrintable(heard.words.join(u", "_s)));
        }
        if (times) {
            const double audioSeconds = static_cast<double>(audio.samples.size()) / guideSampleRate;
            std::printf("  audio %.1f s, read %.3f s, decode %.3f s, %.2f s per minute of audio\n", audioSeconds,
                readSeconds, decodeSeconds, (readSeconds + decodeSeconds) * 60.0 / audioSeconds);
        }
    }
    return 0;
}
