#pragma once

// A song's sections from its guide, as a build wants them: the guide analysed (or its kept analysis
// read), each cue's section placed in the song's tempo and meter, named from the cues ("Guide Track
// Labels", "whisper" on the wire) or from the plan's arrangement with the guide's times ("Planning
// Center", "pco").

#include "helper/guide/GuideAnalysis.h"
#include "helper/guide/GuideSections.h"

#include <QStringList>

namespace cvl::helper {

struct GuideSongRequest {
    QString guidePath;
    GuideLanguage language = GuideLanguage::english;
    QString labelSource;        // "pco": the plan names the sections; anything else: the guide's cues
    QStringList planSections;   // the plan's arrangement, in order
    double tempo = 120;
    double barBeats = 4;        // a bar in quarter notes
    double songBeats = 0;
    QString cacheFolder;        // empty: nothing kept
};

struct GuideSongSections {
    GuideAnalysis analysis;
    std::vector<SongSection> sections; // empty for a silent or failed guide
    bool namedByPlan = false;
    // The song's bars (1 its first) where a cue was heard but not sure enough to name the section,
    // and no sure cue names one: no section starts there.
    std::vector<int> doubtfulBars;
};

GuideSongSections guideSongSections(const GuideSongRequest& request);

// What a song's doubtful cues (GuideSongSections::doubtfulBars) tell the band: how many, and at
// which bars to look.
QString doubtfulCuesMessage(const QString& song, const std::vector<int>& bars);

// "en", "es", "pt"; anything else is English.
GuideLanguage guideLanguageOrEnglish(const QString& raw);

} // namespace cvl::helper
