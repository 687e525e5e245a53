#pragma once

// One guide's analysis, kept: the cues a guide holds are found once per guide file, language and
// recogniser and kept in the user's cache folder ($XDG_CACHE_HOME/Corvalune/guide-analysis), so
// that the next build of the same song reads them instead of listening again. A cache entry is
// judged like any file the engine reads: one that does not hold exactly what was written for this
// key is a miss, and the guide is listened to again.

#include "helper/guide/GuideRecognizer.h"

#include <QString>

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
    double audioSeconds = 0; // listened to
    QString problem;         // for silent or failed: why, in words for the log
    GuideCacheReport cache;
};

// `cacheFolder` empty: nothing is kept or read.
GuideAnalysis analyzeGuide(const QString& guidePath, GuideLanguage language, const QString& cacheFolder);

// $XDG_CACHE_HOME/Corvalune/guide-analysis.
QString guideCacheFolder();

// The name of a guide's entry; empty when the file cannot be read.
QString guideCacheKey(const QString& guidePath, GuideLanguage language);

} // namespace cvl::helper
