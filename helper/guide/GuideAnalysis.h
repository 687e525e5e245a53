#pragma once

// One guide's analysis, kept: the cues a guide holds are found once per guide file, language and
// recogniser and kept in the user's cache folder ($XDG_CACHE_HOME/Corvalune/guide-analysis), so
// that the next build of the same song reads them instead of listening again. A cache entry is
// judged like any file the engine reads: one that does not hold exactly what was written for this
// key is a miss, and the guide is listened to again.

#include "helper/guide/GuideRecognizer.h"

#include <QJsonObject>
#include <QString>

#include <optional>

#include <vector>

namespace cvl::helper {

// Only the first minutes of a guide are listened to, whatever its length.
inline constexpr double guideListeningSeconds = 15 * 60;

struct GuideCacheReport {
    QString status;          // "hit", "miss", "stored", "unwritable", "disabled"
    QString key;             // the entry's name: the file's content, language and recogniser
    bool hit = false;
    bool readable = false;   // an entry was there and could be read
    bool writeable = false;  // the folder takes entries
    bool usedCachedSections = false;
    double runtimeUsedSeconds = 0;      // what this analysis cost
    double runtimeAvailableSeconds = 0; // what listening costs when nothing is kept (the entry's)
};

struct GuideAnalysis {
    enum class Outcome { cues, silent, failed };
    Outcome outcome = Outcome::failed;
    std::vector<HeardCue> cues;
    std::vector<HeardCue> doubtful; // heard, but not sure enough to name a section (GuideRecognizer.h)
    double audioSeconds = 0; // listened to
    QString problem;         // for silent or failed: why, in words for the log
    GuideCacheReport cache;
};

// `cacheFolder` empty: nothing is kept or read. A guide not kept is listened to by the guide
// listener (GuideListener.h), in a process of its own.
GuideAnalysis analyzeGuide(const QString& guidePath, GuideLanguage language, const QString& cacheFolder);

// The guide read and listened to in this process, without the cache: what the guide listener runs.
GuideAnalysis listenToGuideHere(const QString& guidePath, GuideLanguage language);

// An analysis's outcome, cues, doubtful cues and reason as JSON, and back: nothing unless the object
// holds exactly that, with cue names this language's vocabulary gives, times within the guide and
// confidences in range. The cache entries and the guide listener's answer are both read through it.
QJsonObject analysisJson(const GuideAnalysis& analysis);
std::optional<GuideAnalysis> analysisFromJson(const QJsonObject& json, GuideLanguage language);

// $XDG_CACHE_HOME/Corvalune/guide-analysis.
QString guideCacheFolder();

// The name of a guide's entry: SHA-256 over the guide's content SHA-256, its language and the
// recogniser's version; empty when the file cannot be read. With `cacheFolder`, the content hash is
// learned there once per version of the file (GuideContentHash.h).
QString guideCacheKey(const QString& guidePath, GuideLanguage language, const QString& cacheFolder = {});

} // namespace cvl::helper
