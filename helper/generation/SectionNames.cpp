#include "helper/generation/SectionNames.h"

#include "protocol/GuideLanguage.h"
#include "protocol/SectionWords.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

QString sectionNameInGuideLanguage(const QString& english, const QString& guideLanguage)
{
    const std::optional<GuideLanguage> language = guideLanguageFromRawValue(guideLanguage);
    if (!language || *language == GuideLanguage::english) {
        return english;
    }
    // "Verse 2": the kind, then the number the guide said.
    static const QRegularExpression numbered(uR"(^(.*?)(\s+\d+)?$)"_s);
    const QRegularExpressionMatch parts = numbered.match(english);
    const QString kindName = parts.captured(1);
    const std::optional<SectionKind> kind = sectionKindOfName(kindName);
    if (!kind || sectionKindName(*kind) != kindName) {
        return english;
    }
    return sectionName(*kind, *language) + parts.captured(2);
}

} // namespace cvl::helper
