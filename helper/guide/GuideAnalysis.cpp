#include "helper/guide/GuideAnalysis.h"

#include "helper/guide/GuideAudio.h"
#include "helper/guide/GuideContentHash.h"
#include "helper/guide/GuideListener.h"
#include "helper/guide/GuideSampleFeed.h"
#include "support/files/AtomicFile.h"
#include "support/settings/PlatformPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>


using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// 2: the outcome named ("cues", "silent"), where 1 held a "silent" switch; 3: the doubtful cues; 4:
// doubtful cues below the confidence floor and without a name.
constexpr int entryFormat = 4;
// An entry is a few hundred bytes; a bigger file is not one of ours.
constexpr qint64 largestEntry = 256 * 1024;
constexpr qsizetype mostCues = 512;
constexpr qsizetype longestProblem = 500;
// Below this peak (about -60 dBFS) a guide holds no voice.
constexpr float silentPeak = 0.001f;

double seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

bool finiteIn(const QJsonValue& value, double low, double high)
{
    return value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() >= low && value.toDouble() <= high;
}

QString outcomeName(GuideAnalysis::Outcome outcome)
{
    switch (outcome) {
    case GuideAnalysis::Outcome::cues:
        return u"cues"_s;
    case GuideAnalysis::Outcome::silent:
        return u"silent"_s;
    case GuideAnalysis::Outcome::failed:
        break;
    }
    return u"failed"_s;
}

// The entry's analysis, or nothing when it is not exactly an entry for `key` from this recogniser.
std::optional<GuideAnalysis> readEntry(
    const QByteArray& bytes, const QString& key, GuideLanguage language, double* runtime)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject entry = document.object();
    if (entry.value(u"format"_s).toInt(-1) != entryFormat || entry.value(u"key"_s).toString() != key
        || entry.value(u"recognizer"_s).toString() != recognizerVersion()
        || !finiteIn(entry.value(u"runtime_seconds"_s), 0, 24 * 3600)) {
        return std::nullopt;
    }
    std::optional<GuideAnalysis> analysis = analysisFromJson(entry, language);
    // A failed analysis is never kept.
    if (!analysis || analysis->outcome == GuideAnalysis::Outcome::failed) {
        return std::nullopt;
    }
    *runtime = entry.value(u"runtime_seconds"_s).toDouble();
    return analysis;
}

QJsonArray cuesJson(const std::vector<HeardCue>& heard)
{
    QJsonArray cues;
    for (const HeardCue& cue : heard) {
        cues.append(QJsonObject { { u"name"_s, cue.meaning.name }, { u"number"_s, cue.meaning.number },
            { u"start"_s, cue.startSeconds }, { u"end"_s, cue.endSeconds }, { u"confidence"_s, cue.confidence } });
    }
    return cues;
}

// What a list of cues may hold besides sure cues of the vocabulary.
enum class CueList {
    sure,
    doubtful, // any confidence, and cues without a name ("" and number 0)
};

// The cues of `value`, in time order, each a cue of this vocabulary within the guide's `audioSeconds`.
std::optional<std::vector<HeardCue>> cuesFromJson(
    const QJsonValue& value, const GuideVocabulary& vocabulary, double audioSeconds, CueList list)
{
    if (!value.isArray() || value.toArray().size() > mostCues) {
        return std::nullopt;
    }
    std::vector<HeardCue> heard;
    double previousStart = 0;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject cue = item.toObject();
        const CueMeaning meaning { cue.value(u"name"_s).toString(), cue.value(u"number"_s).toInt(-1) };
        const bool known = std::any_of(vocabulary.cues.begin(), vocabulary.cues.end(),
                               [&](const GuideVocabulary::Word& word) { return word.meaning == meaning; })
            || (list == CueList::doubtful && meaning == CueMeaning {} && cue.value(u"name"_s).isString());
        if (!item.isObject() || !known || !finiteIn(cue.value(u"start"_s), previousStart, audioSeconds)
            || !finiteIn(cue.value(u"end"_s), cue.value(u"start"_s).toDouble(), audioSeconds + 1)
            || !finiteIn(cue.value(u"confidence"_s), list == CueList::doubtful ? 0.0 : cueConfidenceFloor, 1)) {
            return std::nullopt;
        }
        previousStart = cue.value(u"start"_s).toDouble();
        heard.push_back({ meaning, previousStart, cue.value(u"end"_s).toDouble(), cue.value(u"confidence"_s).toDouble() });
    }
    return heard;
}

} // namespace

QJsonObject analysisJson(const GuideAnalysis& analysis)
{
    return { { u"outcome"_s, outcomeName(analysis.outcome) }, { u"problem"_s, analysis.problem },
        { u"audio_seconds"_s, analysis.audioSeconds }, { u"cues"_s, cuesJson(analysis.cues) },
        { u"doubtful"_s, cuesJson(analysis.doubtful) } };
}

std::optional<GuideAnalysis> analysisFromJson(const QJsonObject& json, GuideLanguage language)
{
    const QString outcome = json.value(u"outcome"_s).toString();
    if (!json.value(u"problem"_s).isString() || !finiteIn(json.value(u"audio_seconds"_s), 0, guideListeningSeconds)) {
        return std::nullopt;
    }
    const GuideVocabulary& vocabulary = guideVocabulary(language);
    GuideAnalysis analysis;
    analysis.audioSeconds = json.value(u"audio_seconds"_s).toDouble();
    std::optional<std::vector<HeardCue>> cues = cuesFromJson(json.value(u"cues"_s), vocabulary, analysis.audioSeconds, CueList::sure);
    std::optional<std::vector<HeardCue>> doubtful
        = cuesFromJson(json.value(u"doubtful"_s), vocabulary, analysis.audioSeconds, CueList::doubtful);
    if (!cues || !doubtful || (outcome == u"failed"_s && !doubtful->empty())) {
        return std::nullopt;
    }
    analysis.cues = std::move(*cues);
    analysis.doubtful = std::move(*doubtful);
    if (outcome == u"cues"_s && !analysis.cues.empty()) {
        analysis.outcome = GuideAnalysis::Outcome::cues;
    } else if (outcome == u"silent"_s && analysis.cues.empty()) {
        analysis.outcome = GuideAnalysis::Outcome::silent;
    } else if (outcome == u"failed"_s && analysis.cues.empty()) {
        analysis.outcome = GuideAnalysis::Outcome::failed;
    } else {
        return std::nullopt;
    }
    analysis.problem = json.value(u"problem"_s).toString().left(longestProblem);
    return analysis;
}

GuideAnalysis listenToGuideHere(const QString& guidePath, GuideLanguage language)
{
    GuideAnalysis analysis;
    // Read, mixed down and resampled on a thread of its own while the decoder takes what is read, so
    // that neither waits for the other. A guide that turns out silent or unreadable is told as such,
    // whatever the decoder made of it.
    GuideSampleFeed feed;
    GuideAudio audio;
    std::thread reader([&] { audio = readGuideAudio(guidePath, guideListeningSeconds, feed); });
    CueRecognition heard = recognizeCues(feed, language);
    reader.join();
    analysis.audioSeconds = static_cast<double>(audio.sampleCount) / guideSampleRate;
    if (!audio.error.isEmpty()) {
        analysis.outcome = GuideAnalysis::Outcome::failed;
        analysis.problem = u"The guide could not be read: %1"_s.arg(audio.error);
    } else if (audio.peak < silentPeak) {
        analysis.outcome = GuideAnalysis::Outcome::silent;
        analysis.problem = u"The guide is silent."_s;
    } else {
        if (!heard.error.isEmpty()) {
            analysis.outcome = GuideAnalysis::Outcome::failed;
            analysis.problem = heard.error;
        } else if (heard.cues.empty()) {
            analysis.outcome = GuideAnalysis::Outcome::silent;
            analysis.problem = heard.doubtful.empty() ? u"No section was announced in the guide."_s
                                                      : u"No cue in the guide was heard sure enough to name a section."_s;
            analysis.doubtful = std::move(heard.doubtful);
        } else {
            analysis.outcome = GuideAnalysis::Outcome::cues;
            analysis.cues = std::move(heard.cues);
            analysis.doubtful = std::move(heard.doubtful);
        }
    }
    return analysis;
}

QString guideCacheFolder()
{
    return PlatformPaths::cachesDirectory() + u"/guide-analysis"_s;
}

QString guideCacheKey(const QString& guidePath, GuideLanguage language, const QString& cacheFolder)
{
    // A file that is no plain file (a pipe) has no key.
    const std::optional<ContentHash> content = fileContentHash(guidePath, cacheFolder);
    if (!content) {
        return {};
    }
    QCryptographicHash key(QCryptographicHash::Sha256);
    key.addData(QByteArrayView(reinterpret_cast<const char*>(content->data()), static_cast<qsizetype>(content->size())));
    key.addData((u'|' + rawValue(language) + u'|' + recognizerVersion()).toUtf8());
    return QString::fromLatin1(key.result().toHex());
}

GuideAnalysis analyzeGuide(const QString& guidePath, GuideLanguage language, const QString& cacheFolder)
{
    QElapsedTimer timer;
    timer.start();
    const QString key = cacheFolder.isEmpty() ? QString {} : guideCacheKey(guidePath, language, cacheFolder);
    GuideCacheReport report;
    report.key = key;
    report.status = u"disabled"_s;
    const QString entryPath = key.isEmpty() ? QString {} : QDir(cacheFolder).filePath(key + u".json"_s);
    if (!entryPath.isEmpty()) {
        report.status = u"miss"_s;
        // By its bytes alone, no status call: a warm build reads one entry a guide.
        const files::FileContent entry = files::readWholeFile(entryPath, largestEntry + 1);
        if (entry.status == files::FileContent::Status::read) {
            report.readable = true;
            double runtime = 0;
            std::optional<GuideAnalysis> cached = entry.bytes.size() <= largestEntry
                ? readEntry(entry.bytes, key, language, &runtime)
                : std::nullopt;
            if (cached) {
                report.status = u"hit"_s;
                report.hit = true;
                report.writeable = QFileInfo(cacheFolder).isWritable();
                report.usedCachedSections = true;
                report.runtimeAvailableSeconds = runtime;
                report.runtimeUsedSeconds = seconds(timer);
                cached->cache = report;
                return *cached;
            }
        }
    }

    // Listened to in a process of its own: a guide that crashes the decoder costs its own analysis.
    GuideAnalysis analysis = listenToGuide(guidePath, language, guideListener());
    const double runtime = seconds(timer);
    report.runtimeUsedSeconds = runtime;
    report.runtimeAvailableSeconds = runtime;
    // A guide that could not be read or listened to is tried again next time: the failure may pass.
    if (!entryPath.isEmpty() && analysis.outcome != GuideAnalysis::Outcome::failed) {
        const bool folder = QDir().mkpath(cacheFolder);
        QJsonObject entry = analysisJson(analysis);
        entry.insert(u"format"_s, entryFormat);
        entry.insert(u"key"_s, key);
        entry.insert(u"recognizer"_s, recognizerVersion());
        entry.insert(u"runtime_seconds"_s, runtime);
        const QByteArray bytes = QJsonDocument(entry).toJson(QJsonDocument::Compact);
        const bool stored = folder && !files::writeAtomically(entryPath, bytes, 0600);
        report.writeable = stored;
        report.status = stored ? u"stored"_s : u"unwritable"_s;
    }
    analysis.cache = report;
    return analysis;
}

} // namespace cvl::helper
