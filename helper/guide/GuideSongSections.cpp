#include "helper/guide/GuideSongSections.h"

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

GuideLanguage guideLanguageOrEnglish(const QString& raw)
{
    return guideLanguageFromRawValue(raw.trimmed().toLower()).value_or(GuideLanguage::english);
}

GuideSongSections guideSongSections(const GuideSongRequest& request)
{
    GuideSongSections out;
    out.analysis = analyzeGuide(request.guidePath, request.language, request.cacheFolder);
    if (out.analysis.outcome != GuideAnalysis::Outcome::cues) {
        return out;
    }
    out.sections = sectionsFromCues(out.analysis.cues, request.tempo, request.barBeats, request.songBeats);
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
