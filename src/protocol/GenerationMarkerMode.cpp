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

// The English string table's "generate.options.markers.<mode>.subtitle", which the screens show in
// the user's language; a Set Builder session stores the English text for its project file.
QString detail(GenerationMarkerMode mode)
{
    switch (mode) {
    case GenerationMarkerMode::regular:
        return u"A locator for each song and each section the guide track announces"_s;
    case GenerationMarkerMode::ableset:
        return u"Song cues and a \u201c> Section\u201d cue for each section the guide track announces"_s;
    case GenerationMarkerMode::sections:
        return u"Song cues and a Sections MIDI track with a clip per section (Live 11 or later)"_s;
    case GenerationMarkerMode::off:
        return u"No markers, and the guide track is not listened to"_s;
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
