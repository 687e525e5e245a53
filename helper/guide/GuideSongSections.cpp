/*
 * Turns one song's guide into timed, named sections and notes the bars where a cue was too
 * doubtful to use. Sure and doubtful cues go through the same placement, so their start beats can
 * be compared directly. The plan's names are applied last, once the doubtful bars are settled. A
 * failed analysis returns early, with no sections.
 */
#include "helper/guide/GuideSongSections.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

GuideLanguage guideLanguageOrEnglish(const QString& raw)
{
    return guideLanguageFromRawValue(raw.trimmed().toLower()).value_or(GuideLanguage::english);
}

QString doubtfulCuesMessage(const QString& song, const std::vector<int>& bars)
{
    QStringList names;
    for (const int bar : bars) {
        names.append(QString::number(bar));
    }
    // Song and bars go in through one arg call, so a title that itself contains "%3" is not filled
    // in.
    return bars.size() == 1
        ? u"A cue in the guide of %1 was not heard clearly enough to name its section: bar %2 has no locator."_s.arg(
              song, names.join(QString()))
        : u"%1 cues in the guide of %2 were not heard clearly enough to name their sections: bars %3 have no locator."_s
              .arg(bars.size())
              .arg(song, names.join(u", "_s));
}

GuideSongSections guideSongSections(const GuideSongRequest& request)
{
    GuideSongSections out;
    out.analysis = analyzeGuide(request.guidePath, request.language, request.cacheFolder);
    if (out.analysis.outcome == GuideAnalysis::Outcome::failed) {
        return out;
    }
    out.sections = sectionsFromCues(out.analysis.cues, request.tempo, request.barBeats, request.songBeats);
    for (const SongSection& unsure :
        sectionsFromCues(out.analysis.doubtful, request.tempo, request.barBeats, request.songBeats)) {
        const bool named = std::any_of(out.sections.begin(), out.sections.end(),
            [&](const SongSection& section) { return section.startBeat == unsure.startBeat; });
        if (!named) {
            // Beats become a bar number counted from 1: beat 12 in bars of 4 is 12 / 4 = 3, so bar
            // 4. Rounding absorbs a quotient just under a whole number, which a plain cast would
            // cut to the bar before.
            out.doubtfulBars.push_back(static_cast<int>(std::lround(unsure.startBeat / request.barBeats)) + 1);
        }
    }
    if (out.sections.empty()) {
        return out;
    }
    // A plan without an arrangement has no names to give: the guide's own stand.
    const bool planNames = std::any_of(request.planSections.begin(), request.planSections.end(),
        [](const QString& name) { return !name.trimmed().isEmpty(); });
    if (request.labelSource == u"pco"_s && planNames) {
        out.sections = namedByPlan(out.sections, request.planSections);
        out.namedByPlan = true;
    }
    return out;
}

} // namespace cvl::helper
