#include "ui/setbuilder/SetBuilderGenerationOptionsCard.h"

#include "model/SetBuilderSetEdits.h"
#include "protocol/GuideLanguage.h"
#include "ui/setbuilder/SetBuilderPanels.h"

namespace {

// The reason stored in the session's export readiness, in the model's own words like every other
// reason there (the session keeps them as data, not as display text).
const QString guideLanguageReason
    = QStringLiteral("Guide Language is support-preview state and is omitted from generation.");

} // namespace

SetBuilderGenerationOptionsCard::SetBuilderGenerationOptionsCard(SetBuilderSessionAccess& session, QObject* parent)
    : SetBuilderPanelCard(session, &cvl::ui::setbuilder::generationOptionsPanel, parent)
{
}

void SetBuilderGenerationOptionsCard::chooseGuideLanguage(const QString& code)
{
    const std::optional<GuideLanguage> language = guideLanguageFromRawValue(code);
    if (!language) {
        return;
    }
    SetBuilderSession copy = session();
    copy.generationOptionsState.guideLanguage = rawValue(*language);
    copy.generationOptionsState.guideLanguageLabel = label(*language);
    resetExportReadiness(copy, guideLanguageReason);
    storeSession(std::move(copy));
}

void SetBuilderGenerationOptionsCard::chooseMarkerMode(const QString& mode)
{
    if (const std::optional<GenerationMarkerMode> value = generationMarkerModeFromRawValue(mode)) {
        SetBuilderSession copy = session();
        setMarkerMode(copy, *value);
        storeSession(std::move(copy));
    }
}
