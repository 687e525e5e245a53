#pragma once

// The generate screen's options card: the stems switch, the guide track's label source, the marker
// mode and the guide language. The label source, the marker mode and the guide language are the
// user's last choices, kept in the user defaults; a set whose last build is the app's current job
// starts with that build's labels and markers instead ("Generate Again" keeps them).
//
// Lives on the main thread with its screen; the user defaults must outlive it.

#include "model/AbletonVersion.h"
#include "protocol/GenerationMarkerMode.h"
#include "protocol/GuideLanguage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class CorvaluneAppState;
struct EngineGenerationRequest;

namespace cvl {
class UserDefaults;
}

class GenerateOptions final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its generate screen")
    // The stems switch.
    Q_PROPERTY(bool includeStems READ includeStems WRITE setIncludeStems NOTIFY changed)
    Q_PROPERTY(bool useWhisperLabels READ useWhisperLabels WRITE setUseWhisperLabels NOTIFY changed)
    // The raw text of the marker mode ("regular", "ableset", "sections", "off").
    Q_PROPERTY(QString markerMode READ markerModeText WRITE setMarkerModeText NOTIFY changed)
    // The raw text of the guide language ("en", "es", "pt"); kept in the user defaults.
    Q_PROPERTY(QString guideLanguage READ guideLanguageText WRITE setGuideLanguageText NOTIFY changed)
    // The Live version the set is built for ("10", "11", "12"): the app's one setting, which Settings
    // changes too.
    Q_PROPERTY(QString liveVersion READ liveVersionText WRITE setLiveVersionText NOTIFY changed)
    // What the chosen marker mode will write, where it is not what its name says (AbleSet Sections
    // in a Live 10 set), or "".
    Q_PROPERTY(QString markerModeNote READ markerModeNote NOTIFY changed)
    // Whether the guide track is listened to: the note on the time it takes shows only then.
    Q_PROPERTY(bool listensToGuide READ listensToGuide NOTIFY changed)

public:
    // "guideLanguagePreference".
    static const QString kGuideLanguageKey;
    // "markerModePreference": the marker mode's raw value, kept like the guide language.
    static const QString kMarkerModeKey;
    // "projectLabelSourcePreference": "whisper" or "pco", the plan's label source last chosen.
    static const QString kLabelSourceKey;

    // Starts with the guide language kept in `defaults`; the labels and markers are taken by
    // `takeStartingOptions`. The Live version is `appState`'s (Live 12 without one).
    explicit GenerateOptions(
        cvl::UserDefaults& defaults, CorvaluneAppState* appState = nullptr, QObject* parent = nullptr);

    [[nodiscard]] bool includeStems() const { return m_includeStems; }
    // A change is followed by `includeStemsToggled`.
    void setIncludeStems(bool include);
    [[nodiscard]] bool useWhisperLabels() const { return m_useWhisperLabels; }
    void setUseWhisperLabels(bool use);
    [[nodiscard]] GenerationMarkerMode markerMode() const { return m_markerMode; }
    void setMarkerMode(GenerationMarkerMode mode);
    [[nodiscard]] QString markerModeText() const { return rawValue(m_markerMode); }
    void setMarkerModeText(const QString& raw);
    [[nodiscard]] GuideLanguage guideLanguage() const { return m_guideLanguage; }
    // Stores the raw text under "guideLanguagePreference".
    void setGuideLanguage(GuideLanguage language);
    [[nodiscard]] QString guideLanguageText() const { return rawValue(m_guideLanguage); }
    void setGuideLanguageText(const QString& raw);
    [[nodiscard]] AbletonVersion liveVersion() const;
    [[nodiscard]] QString liveVersionText() const { return rawValue(liveVersion()); }
    void setLiveVersionText(const QString& raw);
    [[nodiscard]] QString markerModeNote() const;
    [[nodiscard]] bool listensToGuide() const;

    // The labels and markers options a set starts with: those `lastBuild` was sent with when
    // there is one, else the user's last choices. Announces nothing: the caller does.
    void takeStartingOptions(const EngineGenerationRequest* lastBuild);
    // The set was cleared: the marker mode goes back to the user's last choice. Announces nothing.
    void restoreKeptMarkerMode();

Q_SIGNALS:
    void changed();
    // The stems switch moved (after `changed`).
    void includeStemsToggled(bool include);

private:
    [[nodiscard]] GenerationMarkerMode keptMarkerMode() const;

    cvl::UserDefaults& m_defaults;
    QPointer<CorvaluneAppState> m_appState;
    bool m_includeStems = true;
    bool m_useWhisperLabels = true;
    GenerationMarkerMode m_markerMode = GenerationMarkerMode::regular;
    GuideLanguage m_guideLanguage = GuideLanguage::english;
};
