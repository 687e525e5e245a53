/*
 * Holds the options in members and writes label source, marker mode and guide language through to
 * the user defaults when they are set. The stems switch lives only in the member, and the Live
 * version is read from and written to the app state. The constructor reads just the guide
 * language, so `takeStartingOptions` must run before the kept labels and markers show.
 */
#include "ui/generate/GenerateOptions.h"

#include "protocol/EngineGenerationRequest.h"
#include "services/L10n.h"
#include "state/CorvaluneAppState.h"

#include "support/settings/UserDefaults.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

const QString GenerateOptions::kGuideLanguageKey = u"guideLanguagePreference"_s;
const QString GenerateOptions::kMarkerModeKey = u"markerModePreference"_s;
const QString GenerateOptions::kLabelSourceKey = u"projectLabelSourcePreference"_s;

GenerateOptions::GenerateOptions(cvl::UserDefaults& defaults, CorvaluneAppState* appState, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_appState(appState)
{
    if (appState != nullptr) {
        // `liveVersion` and `markerModeNote` depend on the app state, so its change has to be
        // passed on as `changed`.
        connect(appState, &CorvaluneAppState::abletonVersionChanged, this, &GenerateOptions::changed);
    }
    const std::optional<QString> storedLanguage = m_defaults.stringValue(kGuideLanguageKey);
    // Both a missing and an unrecognised stored value end as English; nothing is written back.
    m_guideLanguage = storedLanguage ? guideLanguageFromRawValue(*storedLanguage).value_or(GuideLanguage::english)
                                     : GuideLanguage::english;
}

void GenerateOptions::setIncludeStems(bool include)
{
    if (m_includeStems == include) {
        return;
    }
    m_includeStems = include;
    Q_EMIT changed();
    Q_EMIT includeStemsToggled(include);
}

void GenerateOptions::setUseWhisperLabels(bool use)
{
    // Stored even when the member already has this value, because `takeStartingOptions` can set
    // the member from a last build without touching the defaults.
    m_defaults.setString(kLabelSourceKey, use ? u"whisper"_s : u"pco"_s);
    if (m_useWhisperLabels != use) {
        m_useWhisperLabels = use;
        Q_EMIT changed();
    }
}

void GenerateOptions::setMarkerMode(GenerationMarkerMode mode)
{
    // Written before the comparison for the same reason: with "regular" stored and "off" taken
    // from a last build, choosing "off" must still replace "regular".
    m_defaults.setString(kMarkerModeKey, rawValue(mode));
    if (m_markerMode != mode) {
        m_markerMode = mode;
        Q_EMIT changed();
    }
}

void GenerateOptions::setMarkerModeText(const QString& raw)
{
    if (const auto mode = generationMarkerModeFromRawValue(raw)) {
        setMarkerMode(*mode);
    }
}

void GenerateOptions::setGuideLanguage(GuideLanguage language)
{
    m_defaults.setString(kGuideLanguageKey, rawValue(language));
    if (m_guideLanguage != language) {
        m_guideLanguage = language;
        Q_EMIT changed();
    }
}

void GenerateOptions::setGuideLanguageText(const QString& raw)
{
    // Text that names no language is ignored, leaving both the member and the stored choice as
    // they were.
    if (const auto language = guideLanguageFromRawValue(raw)) {
        setGuideLanguage(*language);
    }
}

GenerationMarkerMode GenerateOptions::keptMarkerMode() const
{
    const std::optional<QString> stored = m_defaults.stringValue(kMarkerModeKey);
    return stored ? generationMarkerModeFromRawValue(*stored).value_or(GenerationMarkerMode::regular)
                  : GenerationMarkerMode::regular;
}

void GenerateOptions::restoreKeptMarkerMode()
{
    m_markerMode = keptMarkerMode();
}

void GenerateOptions::takeStartingOptions(const EngineGenerationRequest* lastBuild)
{
    // The user's last choices, kept like the guide language: "Generate Again" comes back to a
    // screen built afresh (the finished job is gone by then), and a restart starts one too.
    m_useWhisperLabels = m_defaults.stringValue(kLabelSourceKey) != std::optional<QString>(u"pco"_s);
    m_markerMode = keptMarkerMode();
    if (lastBuild == nullptr) {
        return;
    }
    const EngineGenerationRequest& last = *lastBuild;
    // Only "pco" turns the guide labels off; a build with any other source, or none, turns them
    // on.
    m_useWhisperLabels = last.projectLabelSource != std::optional<QString>(u"pco"_s);
    // A build without a locator mode leaves the kept marker mode in place, while one with an
    // unknown text gets regular.
    if (last.locatorMode) {
        m_markerMode = generationMarkerModeFromRawValue(*last.locatorMode).value_or(GenerationMarkerMode::regular);
    }
}

AbletonVersion GenerateOptions::liveVersion() const
{
    // `m_appState` is a `QPointer`, so this also falls back to 12 once the app state is destroyed.
    return m_appState ? m_appState->abletonVersion() : AbletonVersion::v12;
}

void GenerateOptions::setLiveVersionText(const QString& raw)
{
    if (const auto version = abletonVersionFromRawValue(raw); version && m_appState) {
        // No `changed` is emitted here; it comes through the constructor's connection.
        m_appState->setAbletonVersion(*version);
    }
}

QString GenerateOptions::markerModeNote() const
{
    // AbleSet reads a Sections track from Live 11 on: a Live 10 set gets its sections as cues.
    if (m_markerMode == GenerationMarkerMode::sections && liveVersion() == AbletonVersion::v10) {
        return L10n::string(u"generate.options.markers.sections.live10_note"_s);
    }
    return QString();
}

bool GenerateOptions::listensToGuide() const
{
    return m_useWhisperLabels && m_markerMode != GenerationMarkerMode::off;
}
