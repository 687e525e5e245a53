#include "protocol/GenerationMarkerMode.h"

#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr cvl::json::RawValueTable<GenerationMarkerMode, 4> modeTexts { {
    { GenerationMarkerMode::regular, u"regular" },
    { GenerationMarkerMode::ableset, u"ableset" },
    { GenerationMarkerMode::sections, u"sections" },
    { GenerationMarkerMode::off, u"off" },
} };

} // namespace

const std::vector<GenerationMarkerMode>& allGenerationMarkerModes()
{
    static const auto table = cvl::json::casesIn(modeTexts);
    static const std::vector<GenerationMarkerMode> cases(table.begin(), table.end());
    return cases;
}

QString rawValue(GenerationMarkerMode mode)
{
    return cvl::json::rawValueIn(modeTexts, mode);
}

std::optional<GenerationMarkerMode> generationMarkerModeFromRawValue(QStringView text)
{
    return cvl::json::caseIn(modeTexts, text);
}

QString label(GenerationMarkerMode mode)
{
    switch (mode) {
    case GenerationMarkerMode::regular:
        return u"Regular"_s;
    case GenerationMarkerMode::ableset:
        return u"AbleSet Locators"_s;
    case GenerationMarkerMode::sections:
        return u"AbleSet Sections"_s;
    case GenerationMarkerMode::off:
        return u"Off"_s;
    }
    return {};
}

QString detail(GenerationMarkerMode mode)
{
    switch (mode) {
    case GenerationMarkerMode::regular:
        return u"Whisper guide analysis with standard section markers"_s;
    case GenerationMarkerMode::ableset:
        return u"Whisper guide analysis with AbleSet locator markers"_s;
    case GenerationMarkerMode::sections:
        return u"Whisper guide analysis with AbleSet Sections track clips"_s;
    case GenerationMarkerMode::off:
        return u"Skip guide analysis and marker creation"_s;
    }
    return {};
}

std::optional<QString> locatorMode(GenerationMarkerMode mode)
{
    if (mode == GenerationMarkerMode::regular) {
        return std::nullopt;
    }
    return rawValue(mode);
}
