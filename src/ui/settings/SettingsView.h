#pragma once

// The settings screen's state and behaviour: the Planning Center credentials form, the stems
// library and search access, the Live version, the engine status with its restart and diagnostics,
// the language, the two privacy switches, sign-out and the footer links.
//
// One object lives for one presentation of the sheet (the page makes it), so every field starts
// from its initial value each time the sheet opens. Everything it shows is worked out from the
// shared objects on every read: the texts are localisation keys, resolved by the look when it
// draws, and the colours are `Tone`s that the look maps to the theme.
//
// Main thread only. The asynchronous actions (save, refresh, sign out of Planning Center, clear,
// restart, the pickers) start at once as detached coroutines that re-check this object after every
// wait; none is cancelled when the sheet closes.

#include "ui/settings/SettingsRowsModel.h"

#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessManager.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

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
    // Default: the standard user defaults.
    cvl::UserDefaults* defaults = nullptr;
    // The copy confirmation's wait (default: the system clock).
    cvl::Clock* clock = nullptr;
    // Forgets the product-analytics identity (default: Analytics::reset).
    std::function<void()> resetAnalytics;
    // Puts text on the clipboard (default: the application clipboard).
    std::function<void(const QString&)> copyToClipboard;
    // Opens an address with the system's default handler (default: QDesktopServices).
    std::function<void(const QUrl&)> openURL;
    // The registry the additional libraries are removed from (default: the process-wide one).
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

    // ---- Planning Center form ------------------------------------------------------------------
    Q_PROPERTY(QString pcoAppID READ pcoAppID WRITE setPcoAppID NOTIFY pcoFormChanged)
    Q_PROPERTY(QString pcoSecret READ pcoSecret WRITE setPcoSecret NOTIFY pcoFormChanged)
    Q_PROPERTY(bool isSavingPCOCredentials READ isSavingPCOCredentials NOTIFY pcoFormChanged)
    // The card's status message, already in its final words ("" when there is none).
    Q_PROPERTY(QString pcoSaveMessage READ pcoSaveMessageText NOTIFY pcoFormChanged)
    Q_PROPERTY(bool hasPcoSaveMessage READ hasPcoSaveMessage NOTIFY pcoFormChanged)
    Q_PROPERTY(Tone pcoSaveMessageTone READ pcoSaveMessageTone NOTIFY pcoFormChanged)
    // The primary button may be pressed.
    Q_PROPERTY(bool canSavePCOCredentials READ canSavePCOCredentials NOTIFY pcoFormChanged)
    // Sign out and clear: not while the card is busy, the engine restarts or a build runs (the
    // engine can only take the change once the build is over).
    Q_PROPERTY(bool canChangePCOAccount READ canChangePCOAccount NOTIFY pcoFormChanged)

    // ---- Engine status card --------------------------------------------------------------------
    Q_PROPERTY(QString engineBadgeText READ engineBadgeText NOTIFY engineChanged)
    Q_PROPERTY(Tone engineBadgeColor READ engineBadgeColor NOTIFY engineChanged)
    Q_PROPERTY(QString engineStatusText READ engineStatusText NOTIFY engineChanged)
    Q_PROPERTY(QString healthText READ healthText NOTIFY engineChanged)
    // A key, "" when no notice is shown.
    Q_PROPERTY(QString attentionMessage READ attentionMessageText NOTIFY engineChanged)
    Q_PROPERTY(QString pcoStatusText READ pcoStatusText NOTIFY engineChanged)
    Q_PROPERTY(Tone pcoStatusColor READ pcoStatusColor NOTIFY engineChanged)
    Q_PROPERTY(bool isRestartingEngine READ isRestartingEngine NOTIFY engineChanged)
    Q_PROPERTY(bool isRestartDisabled READ isRestartDisabled NOTIFY engineChanged)
    // Drawn faded while a generation is queued or running.
    Q_PROPERTY(bool isRestartFaded READ isJobActive NOTIFY engineChanged)
    // Whether the lifecycle counts as ready (the screen animates when this flips).
    Q_PROPERTY(bool isEngineReady READ isEngineReady NOTIFY engineChanged)

    // ---- Account -------------------------------------------------------------------------------
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY accountChanged)
    // The name to show above the e-mail address ("" leaves the line out); as stored.
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountChanged)

    // ---- Stems card ----------------------------------------------------------------------------
    Q_PROPERTY(QString stemsSectionTitle READ stemsSectionTitle NOTIFY stemsChanged)
    Q_PROPERTY(QString stemsStatusText READ stemsStatusText NOTIFY stemsChanged)
    Q_PROPERTY(Tone stemsStatusColor READ stemsStatusColor NOTIFY stemsChanged)
    // The stems folder in use ("" when there is none).
    Q_PROPERTY(QString stemsFolderPath READ stemsFolderPath NOTIFY stemsChanged)
    Q_PROPERTY(bool hasStemsFolder READ hasStemsFolder NOTIFY stemsChanged)
    Q_PROPERTY(QString searchAccessStatusText READ searchAccessStatusText NOTIFY stemsChanged)
    Q_PROPERTY(Tone searchAccessStatusColor READ searchAccessStatusColor NOTIFY stemsChanged)
    Q_PROPERTY(bool hasStoredSearchAccess READ hasStoredSearchAccess NOTIFY stemsChanged)
    // Rows { key, displayName, resolvedPath } in the libraries manager's order.
    Q_PROPERTY(SettingsRowsModel* additionalLibraries READ additionalLibraries CONSTANT)
    Q_PROPERTY(int additionalLibraryCount READ additionalLibraryCount NOTIFY stemsChanged)

    // ---- Language and privacy ------------------------------------------------------------------
    // "system", "en" or "es"; writing it stores the choice and applies it at once.
    Q_PROPERTY(QString languageSelection READ languageSelection WRITE setLanguageSelection NOTIFY languageChanged)
    Q_PROPERTY(bool analyticsEnabled READ analyticsEnabled WRITE setAnalyticsEnabled NOTIFY privacyChanged)
    Q_PROPERTY(bool crashDiagnosticsEnabled READ crashDiagnosticsEnabled WRITE setCrashDiagnosticsEnabled NOTIFY
            privacyChanged)

    // ---- Diagnostics ---------------------------------------------------------------------------
    Q_PROPERTY(bool isShowingDiagnostics READ isShowingDiagnostics NOTIFY diagnosticsStateChanged)
    Q_PROPERTY(bool isShowingLogs READ isShowingLogs NOTIFY diagnosticsStateChanged)
    Q_PROPERTY(bool executablePathCopied READ executablePathCopied NOTIFY diagnosticsStateChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)
    // The engine's version, "—" when unknown.
    Q_PROPERTY(QString engineVersionText READ engineVersionText NOTIFY diagnosticsChanged)
    Q_PROPERTY(int enginePort READ enginePort NOTIFY appStateChanged)
    Q_PROPERTY(QString executablePath READ executablePath NOTIFY diagnosticsChanged)
    Q_PROPERTY(bool hasExecutablePath READ hasExecutablePath NOTIFY diagnosticsChanged)
    Q_PROPERTY(QString latestFailureReason READ latestFailureReason NOTIFY diagnosticsChanged)
    Q_PROPERTY(bool hasLatestFailure READ hasLatestFailure NOTIFY diagnosticsChanged)
    // The latest failure's technical text when the reason above is worded for the user, else "".
    Q_PROPERTY(QString latestFailureDetail READ latestFailureDetail NOTIFY diagnosticsChanged)
    Q_PROPERTY(int logCount READ logCount NOTIFY diagnosticsChanged)
    // Rows { key, sourceLabel, message }: the newest 12 log lines, newest last.
    Q_PROPERTY(SettingsRowsModel* activityLog READ activityLog CONSTANT)
    // The health line, worded from the same lifecycle and health state as `healthText`.
    Q_PROPERTY(QString healthSummary READ healthSummary NOTIFY diagnosticsChanged)

public:
    // The colours the screen's values are drawn in; the look maps them to the theme.
    enum class Tone { grey, green, blue, amber, red, errorRed };
    Q_ENUM(Tone)

    using Environment = SettingsViewEnvironment;

    // The activity log shows this many of the newest lines.
    static constexpr int kActivityLogRows = 12;
    // The copy confirmation shows this long.
    static constexpr std::chrono::milliseconds kCopyConfirmation { 1500 };

    // The addresses the footer and the token help open.
    static const QUrl kPrivacyPolicyURL;
    static const QUrl kTermsOfUseURL;
    static const QUrl kPlanningCenterURL;

    explicit SettingsView(QObject* parent = nullptr);
    SettingsView(Environment environment, QObject* parent);
    ~SettingsView() override;

    // The environment screens made by the look start with (the composition root installs the
    // engine restart here); members left empty take their production defaults.
    static void setDefaultEnvironment(Environment environment);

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

    // ---- Planning Center -------------------------------------------------------------------
    [[nodiscard]] const QString& pcoAppID() const { return m_pcoAppID; }
    void setPcoAppID(const QString& value);
    [[nodiscard]] const QString& pcoSecret() const { return m_pcoSecret; }
    void setPcoSecret(const QString& value);
    [[nodiscard]] bool isSavingPCOCredentials() const { return m_isSavingPCOCredentials; }
    [[nodiscard]] const std::optional<QString>& pcoSaveMessage() const { return m_pcoSaveMessage; }
    [[nodiscard]] QString pcoSaveMessageText() const { return m_pcoSaveMessage.value_or(QString()); }
    [[nodiscard]] bool hasPcoSaveMessage() const { return m_pcoSaveMessage.has_value(); }
    [[nodiscard]] Tone pcoSaveMessageTone() const { return m_pcoSaveMessageTone; }
    [[nodiscard]] bool canSavePCOCredentials() const;

    // Fills the form from the stored configuration; a failed load shows its description.
    Q_INVOKABLE void loadSavedCredentials();
    // Stores the form and restarts the engine so that it reads the new credentials.
    Q_INVOKABLE void saveCredentials();
    // Restarts the engine and drops the cached Planning Center lists.
    Q_INVOKABLE void refreshPlanningCenter();
    // Empties the form for a new token; nothing stored changes.
    Q_INVOKABLE void beginAccountSwitch();
    Q_INVOKABLE void signOutOfPlanningCenter();
    Q_INVOKABLE void clearPlanningCenterCredentials();
    QCoro::Task<> saveCredentialsTask();
    QCoro::Task<> refreshPlanningCenterTask();
    QCoro::Task<> clearCredentials(QString successMessage);

    // ---- Engine --------------------------------------------------------------------------------
    [[nodiscard]] QString engineBadgeText() const;
    [[nodiscard]] Tone engineBadgeColor() const;
    [[nodiscard]] QString engineStatusText() const;
    [[nodiscard]] QString healthText() const;
    [[nodiscard]] std::optional<QString> attentionMessage() const;
    [[nodiscard]] QString attentionMessageText() const { return attentionMessage().value_or(QString()); }
    [[nodiscard]] QString pcoStatusText() const;
    [[nodiscard]] Tone pcoStatusColor() const;
    [[nodiscard]] bool isRestartingEngine() const { return m_isRestartingEngine; }
    [[nodiscard]] bool isJobActive() const;
    [[nodiscard]] bool canChangePCOAccount() const
    {
        return !m_isSavingPCOCredentials && !m_isRestartingEngine && !isJobActive();
    }
    [[nodiscard]] bool isRestartDisabled() const { return isJobActive() || m_isRestartingEngine; }
    [[nodiscard]] bool isEngineReady() const;
    Q_INVOKABLE void restartEngine();
    // Restarts unless a restart from this screen is already running.
    QCoro::Task<> restartEngineFromSettings();

    // ---- Account -------------------------------------------------------------------------------
    [[nodiscard]] bool isSignedIn() const;
    [[nodiscard]] QString accountName() const;
    [[nodiscard]] QString accountEmail() const;
    Q_INVOKABLE void close();
    Q_INVOKABLE void signOut();

    // ---- Stems ---------------------------------------------------------------------------------
    [[nodiscard]] QString stemsSectionTitle() const;
    [[nodiscard]] QString stemsStatusText() const;
    [[nodiscard]] Tone stemsStatusColor() const;
    [[nodiscard]] QString stemsFolderPath() const;
    [[nodiscard]] bool hasStemsFolder() const;
    [[nodiscard]] QString searchAccessStatusText() const;
    [[nodiscard]] Tone searchAccessStatusColor() const;
    [[nodiscard]] bool hasStoredSearchAccess() const;
    [[nodiscard]] SettingsRowsModel* additionalLibraries() const { return m_additionalLibraries; }
    [[nodiscard]] int additionalLibraryCount() const { return m_additionalLibraries->rowCount(); }
    Q_INVOKABLE void chooseStemsFolder();
    Q_INVOKABLE void clearStemsFolder();
    Q_INVOKABLE void showGettingStarted();
    Q_INVOKABLE void runSetupWizard();
    Q_INVOKABLE void chooseSearchAccess();
    Q_INVOKABLE void clearSearchAccess();
    Q_INVOKABLE void addAdditionalLibrary();
    // `key` is the row's key (the library's id).
    Q_INVOKABLE void removeAdditionalLibrary(const QString& id);

    // ---- Live version --------------------------------------------------------------------------
    // The menu's items, in order: { text: "Live 10", value: "10" }, ...
    [[nodiscard]] Q_INVOKABLE static QVariantList abletonVersionOptions();

    // ---- Language and privacy ------------------------------------------------------------------
    [[nodiscard]] QString languageSelection() const;
    void setLanguageSelection(const QString& raw);
    [[nodiscard]] bool analyticsEnabled() const { return m_analyticsEnabled; }
    Q_INVOKABLE void setAnalyticsEnabled(bool enabled);
    [[nodiscard]] bool crashDiagnosticsEnabled() const { return m_crashDiagnosticsEnabled; }
    Q_INVOKABLE void setCrashDiagnosticsEnabled(bool enabled);
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTermsOfUse();
    Q_INVOKABLE void openPlanningCenterSite();
    // Ignores a text that is not a valid address.
    Q_INVOKABLE void openExternalURL(const QString& address);

    // ---- Diagnostics ---------------------------------------------------------------------------
    [[nodiscard]] bool isShowingDiagnostics() const { return m_isShowingDiagnostics; }
    [[nodiscard]] bool isShowingLogs() const { return m_isShowingLogs; }
    [[nodiscard]] bool executablePathCopied() const { return m_executablePathCopied; }
    [[nodiscard]] static QString appVersion();
    [[nodiscard]] static QString buildNumber();
    [[nodiscard]] QString engineVersionText() const;
    [[nodiscard]] int enginePort() const;
    [[nodiscard]] QString executablePath() const;
    [[nodiscard]] bool hasExecutablePath() const { return !executablePath().isEmpty(); }
    [[nodiscard]] QString latestFailureReason() const;
    [[nodiscard]] bool hasLatestFailure() const;
    [[nodiscard]] int logCount() const;
    [[nodiscard]] SettingsRowsModel* activityLog() const { return m_activityLog; }
    [[nodiscard]] QString healthSummary() const;
    [[nodiscard]] QString latestFailureDetail() const;
    Q_INVOKABLE void toggleDiagnostics();
    Q_INVOKABLE void toggleLogs();
    Q_INVOKABLE void copyExecutablePath(const QString& path);

    // What the activity log shows for a log source: its raw value in upper case.
    [[nodiscard]] static QString sourceLabel(const QString& rawSource);

    // The sheet appeared: loads the saved credentials into the form (once per presentation).
    Q_INVOKABLE void appear();

Q_SIGNALS:
    void appStateChanged();
    void sharedObjectsChanged();
    void pcoFormChanged();
    void engineChanged();
    void accountChanged();
    void stemsChanged();
    void languageChanged();
    void privacyChanged();
    void diagnosticsStateChanged();
    void diagnosticsChanged();

private:
    void setSaving(bool saving);
    void setMessage(std::optional<QString> message, std::optional<Tone> tone = std::nullopt);
    void setRestarting(bool restarting);
    void setCopied(bool copied);
    void emptyPlanningCenterLists();
    void refreshLibraries();
    void refreshActivityLog();
    void onStemsChanged();
    void onDiagnosticsChanged();
    // Looks, off the interface thread, whether the stems library in use holds any song folder.
    void checkLibraryContents();

    Environment m_environment;
    QPointer<CorvaluneAppState> m_appState;
    QPointer<StemsPathManager> m_stemsPathManager;
    QPointer<FileAccessManager> m_fileAccessManager;
    QPointer<AdditionalStemsLibrariesManager> m_additionalLibrariesManager;
    QList<QMetaObject::Connection> m_appStateConnections;
    QList<QMetaObject::Connection> m_stemsConnections;
    QList<QMetaObject::Connection> m_fileAccessConnections;
    QList<QMetaObject::Connection> m_librariesConnections;
    SettingsRowsModel* m_additionalLibraries;
    // The library last looked into, and whether it was found holding no song folder (a library
    // that could not be read is not said to be empty).
    QString m_checkedLibrary;
    bool m_libraryHasNoSongFolders = false;
    quint64 m_libraryCheck = 0;
    SettingsRowsModel* m_activityLog;

    QString m_pcoAppID;
    QString m_pcoSecret;
    bool m_isSavingPCOCredentials = false;
    std::optional<QString> m_pcoSaveMessage;
    Tone m_pcoSaveMessageTone = Tone::grey;
    bool m_isShowingDiagnostics = false;
    bool m_isShowingLogs = false;
    bool m_isRestartingEngine = false;
    bool m_executablePathCopied = false;
    bool m_analyticsEnabled = true;
    bool m_crashDiagnosticsEnabled = true;
    bool m_didAppear = false;
};
