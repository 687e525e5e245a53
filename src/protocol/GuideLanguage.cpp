#include "protocol/GuideLanguage.h"

#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr cvl::json::RawValueTable<GuideLanguage, 3> languageTexts { {
    { GuideLanguage::english, u"en" },
    { GuideLanguage::spanish, u"es" },
    { GuideLanguage::portuguese, u"pt" },
} };

} // namespace

const std::vector<GuideLanguage>& allGuideLanguages()
{
    static const auto table = cvl::json::casesIn(languageTexts);
    static const std::vector<GuideLanguage> cases(table.begin(), table.end());
    return cases;
}

QString rawValue(GuideLanguage language)
{
    return cvl::json::rawValueIn(languageTexts, language);
}

std::optional<GuideLanguage> guideLanguageFromRawValue(QStringView text)
{
    return cvl::json::caseIn(languageTexts, text);
}

QString label(GuideLanguage language)
{
    switch (language) {
    case GuideLanguage::english:
        return u"English"_s;
    case GuideLanguage::spanish:
        return u"Espa\u00F1ol"_s;
    case GuideLanguage::portuguese:
        return u"Portugu\u00EAs"_s;
    }
    return {};
}
