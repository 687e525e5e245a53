#pragma once

// The settings screen: the shared objects it shows, handed down by the presenter, and one object
// per card (account, language, Planning Center, stems, Live version, privacy, engine status and
// its diagnostics panel), each holding that card's state and behaviour; the screen itself keeps
// the close button, the footer links and the loading of the form when the sheet appears.
//
// One screen lives for one presentation of the sheet (the page makes it), so every field starts
// from its initial value each time the sheet opens. Everything the cards show is worked out from
// the shared objects on every read: the texts are localisation keys, resolved by the look when it
// draws, and the colours are `SettingsTone::Tone`s that the look maps to the theme.
//
// Main thread only. The asynchronous actions (save, refresh, sign out of Planning Center, clear,
// restart, the pickers) start at once as detached coroutines that re-check their card after every
// wait; none is cancelled when the sheet closes.

#include "ui/settings/SettingsAccountCard.h"
#include "ui/settings/SettingsDiagnosticsPanel.h"
#include "ui/settings/SettingsEngineCard.h"
#include "ui/settings/SettingsLanguageCard.h"
#include "ui/settings/SettingsLiveVersionCard.h"
#include "ui/settings/SettingsPlanningCenterCard.h"
#include "ui/settings/SettingsPrivacyCard.h"
#include "ui/settings/SettingsStemsCard.h"
#include "ui/settings/SettingsTone.h"

#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessManager.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <functional>

class CorvaluneFolderRegistry;

namespace cvl {
class Clock;
class UserDefaults;
} // namespace cvl

// What the screen reaches outside its shared objects; every member has a production default.
struct SettingsViewEnvironment {
    // The generation model's engine restart (never fails to its caller). Default: the one the
    // composition root installed with `SettingsView::setDefaultEnvironment`, else nothing happens.
    std::function<QCoro::Task<>()> restartEngine;
    // The user configuration store (defaults: UserConfigStore::load and ::save); both throw
    // UserConfigStore::Error.
    std::function<QMap<QString, QString>()> loadUserConfig;
    std::function<void(const QMap<QString, QString>&)> saveUserConfig;
    // Required: handed in, or installed by the app (setDefaultEnvironment).
    cvl::UserDefaults* defaults = nullptr;
    // The copy confirmation's wait (default: the system clock).
    cvl::Clock* clock = nullptr;
    // Forgets the product-analytics identity (default: the installed one, else the app state's
    // recorder's reset).
    std::function<void()> resetAnalytics;
    // Puts text on the clipboard (default: the application clipboard).
    std::function<void(const QString&)> copyToClipboard;
    // Opens an address with the system's default handler (default: QDesktopServices).
    std::function<void(const QUrl&)> openURL;
    // The registry the additional libraries are removed from. Required: handed in, or installed by
    // the app (setDefaultEnvironment).
    CorvaluneFolderRegistry* folderRegistry = nullptr;
};

class SettingsView : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // ---- Shared objects, handed down by the presenter --------------------------------------
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(StemsPathManager* stemsPathManager READ stemsPathManager WRITE setStemsPathManager NOTIFY
            sharedObjectsChanged)
    Q_PROPERTY(FileAccessManager* fileAccessManager READ fileAccessManager WRITE setFileAccessManager NOTIFY
            sharedObjectsChanged)
    Q_PROPERTY(AdditionalStemsLibrariesManager* additionalLibrariesManager READ additionalLibrariesManager WRITE
            setAdditionalLibrariesManager NOTIFY sharedObjectsChanged)

    // ---- The cards ---------------------------------------------------------------------------
    Q_PROPERTY(SettingsAccountCard* account READ account CONSTANT)
    Q_PROPERTY(SettingsLanguageCard* language READ language CONSTANT)
    Q_PROPERTY(SettingsPlanningCenterCard* planningCenter READ planningCenter CONSTANT)
    Q_PROPERTY(SettingsStemsCard* stems READ stems CONSTANT)
    Q_PROPERTY(SettingsLiveVersionCard* liveVersion READ liveVersion CONSTANT)
    Q_PROPERTY(SettingsPrivacyCard* privacy READ privacy CONSTANT)
    // Also the header's badge.
    Q_PROPERTY(SettingsEngineCard* engine READ engine CONSTANT)
    // The engine card's diagnostics panel.
    Q_PROPERTY(SettingsDiagnosticsPanel* diagnostics READ diagnostics CONSTANT)

public:
    using Tone = SettingsTone::Tone;
    using Environment = SettingsViewEnvironment;

    // The addresses the footer opens.
    static const QUrl kPrivacyPolicyURL;
    static const QUrl kTermsOfUseURL;

    explicit SettingsView(QObject* parent = nullptr);
    SettingsView(Environment environment, QObject* parent);
    ~SettingsView() override;

    // The environment screens made by the look start with (the composition root installs the
    // engine restart here); members left empty take their production defaults.
    static void setDefaultEnvironment(Environment environment);

    // This screen's environment, every member filled in.
    [[nodiscard]] const Environment& environment() const { return m_environment; }

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* state);
    [[nodiscard]] StemsPathManager* stemsPathManager() const { return m_stemsPathManager; }
    void setStemsPathManager(StemsPathManager* manager);
    [[nodiscard]] FileAccessManager* fileAccessManager() const { return m_fileAccessManager; }
    void setFileAccessManager(FileAccessManager* manager);
    [[nodiscard]] AdditionalStemsLibrariesManager* additionalLibrariesManager() const
    {
        return m_additionalLibrariesManager;
    }
    void setAdditionalLibrariesManager(AdditionalStemsLibrariesManager* manager);

    [[nodiscard]] SettingsAccountCard* account() const { return m_account; }
    [[nodiscard]] SettingsLanguageCard* language() const { return m_language; }
    [[nodiscard]] SettingsPlanningCenterCard* planningCenter() const { return m_planningCenter; }
    [[nodiscard]] SettingsStemsCard* stems() const { return m_stems; }
    [[nodiscard]] SettingsLiveVersionCard* liveVersion() const { return m_liveVersion; }
    [[nodiscard]] SettingsPrivacyCard* privacy() const { return m_privacy; }
    [[nodiscard]] SettingsEngineCard* engine() const { return m_engine; }
    [[nodiscard]] SettingsDiagnosticsPanel* diagnostics() const { return m_diagnostics; }

    Q_INVOKABLE void close();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTermsOfUse();
    // Ignores a text that is not a valid address.
    Q_INVOKABLE void openExternalURL(const QString& address);

    // The sheet appeared: loads the saved credentials into the form (once per presentation).
    Q_INVOKABLE void appear();

Q_SIGNALS:
    void appStateChanged();
    void sharedObjectsChanged();

private:
    Environment m_environment;
    QPointer<CorvaluneAppState> m_appState;
    QPointer<StemsPathManager> m_stemsPathManager;
    QPointer<FileAccessManager> m_fileAccessManager;
    QPointer<AdditionalStemsLibrariesManager> m_additionalLibrariesManager;
    QList<QMetaObject::Connection> m_appStateConnections;
    QList<QMetaObject::Connection> m_stemsConnections;
    QList<QMetaObject::Connection> m_fileAccessConnections;
    QList<QMetaObject::Connection> m_librariesConnections;

    // Made in this order, each after the environment is complete; the Planning Center card
    // reaches the engine card's restart.
    SettingsAccountCard* m_account = nullptr;
    SettingsLanguageCard* m_language = nullptr;
    SettingsEngineCard* m_engine = nullptr;
    SettingsPlanningCenterCard* m_planningCenter = nullptr;
    SettingsStemsCard* m_stems = nullptr;
    SettingsLiveVersionCard* m_liveVersion = nullptr;
    SettingsPrivacyCard* m_privacy = nullptr;
    SettingsDiagnosticsPanel* m_diagnostics = nullptr;
    bool m_didAppear = false;
};
