#pragma once

// How far the user has come with setting the app up: the Planning Center setup, the setup wizard,
// the onboarding pages and the guided tour, kept as flags in the user defaults and for this run,
// with the actions that move them and bring up the sheets that ask for them. Part of
// CorvaluneAppState; lives on the main thread.
//
// The two Planning Center predicates are re-announced (pcoStateChanged) when the flags in the user
// defaults or the user configuration file change. What they take from the user configuration is
// derived once per change of it (its load asks the keyring for the secret, and the keyring is asked
// again for a secret it does not hold): a change made through UserConfigStore, or the file replaced
// or edited, is followed by the next question.
// The part moves the screen and its sheets through the navigation part and empties the Planning
// Center lists on a reset; the sheets and the tour wait their presentation delays on the clock it
// is handed, and a wait still running as the part goes ends with nothing presented.

#include "support/async/CancellationToken.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class AppNavigation;
class PlanningCenterLists;
class QFileSystemWatcher;

namespace cvl {
class Clock;
class UserDefaults;
} // namespace cvl

class SetupProgress final : public QObject {
    Q_OBJECT
    // The user went on without Planning Center during this run.
    Q_PROPERTY(bool pcoSetupSkippedThisSession READ pcoSetupSkippedThisSession WRITE setPcoSetupSkippedThisSession
            NOTIFY pcoSetupSkippedThisSessionChanged)
    // Planning Center credentials are in the user configuration.
    Q_PROPERTY(bool hasPCOCredentials READ hasPCOCredentialsNow NOTIFY pcoStateChanged)
    // Planning Center is usable: not skipped, not rejected, credentials present.
    Q_PROPERTY(bool isPCOConfigured READ isPCOConfiguredNow NOTIFY pcoStateChanged)

public:
    // User defaults keys of the setup flow.
    static const QString kPCOSetupCompletedKey; // "corvalune.pcoSetupCompleted"
    static const QString kPCOSetupSkippedKey; // "corvalune.pcoSetupSkipped"
    static const QString kPCOCredentialsRejectedKey; // "corvalune.pcoCredentialsRejected"
    static const QString kSetupWizardCompletedKey; // "corvalune.setupWizardCompleted"
    static const QString kSetupWorkspaceCompletedKey; // "corvalune.setupWorkspaceCompleted"
    static const QString kOnboardingCompletedKey; // "corvalune.onboardingCompleted"
    static const QString kHasSeenOnboardingKey; // "corvalune.hasSeenOnboarding"

    // Shows the onboarding pages on `navigation` unless they were completed, and starts following
    // the flags in `defaults` and the user configuration file. `clock` sleeps the presentation
    // delays; all four outlive the part.
    SetupProgress(cvl::UserDefaults& defaults, cvl::Clock& clock, AppNavigation& navigation,
        PlanningCenterLists& planningCenter, QObject* parent = nullptr);
    ~SetupProgress() override;

    [[nodiscard]] bool pcoSetupSkippedThisSession() const { return m_pcoSetupSkippedThisSession; }
    void setPcoSetupSkippedThisSession(bool skipped);
    // The wizard was closed unfinished during this run; nothing redraws from it, so it announces nothing.
    [[nodiscard]] bool setupWizardDismissedThisSession() const { return m_setupWizardDismissedThisSession; }
    void setSetupWizardDismissedThisSession(bool dismissed) { m_setupWizardDismissedThisSession = dismissed; }

    Q_INVOKABLE void finishPCOSetup(bool skipped);
    Q_INVOKABLE void markPCOSetupCompleted();
    Q_INVOKABLE void markPCOCredentialsRejected();
    // True once per run while no refusal came in it: a refusal an earlier run stored is put to
    // Planning Center again once (the key may have been mended on its side since) rather than
    // greeting the launch as if it were the answer of today.
    [[nodiscard]] bool takeStoredRefusalRecheck();
    // Also empties the Planning Center lists.
    Q_INVOKABLE void resetPCOSetup();
    Q_INVOKABLE void completeSetupWizard();
    // Closes the wizard onto the hand-typed set list.
    Q_INVOKABLE void chooseManualSetMode();
    Q_INVOKABLE void skipSetupWizard();
    Q_INVOKABLE void completeOnboarding();
    Q_INVOKABLE void startTourIfNeeded();
    // A screen's "A Little Setup First" block is up (or gone). The tour waits while it is: its card
    // would lie over the block's buttons and its steps point at what the block hides. A tour on
    // show is put away unwalked, and comes back once the block has gone.
    void setSetupBlockShown(bool shown);
    [[nodiscard]] bool isSetupBlockShown() const { return m_isSetupBlockShown; }
    Q_INVOKABLE void showOnboarding();
    Q_INVOKABLE void showSetupWizard();
    // Both take the user configuration as it was at its last change; may be asked from any thread.
    [[nodiscard]] static bool hasPCOCredentials();
    [[nodiscard]] static bool isPCOConfigured(const cvl::UserDefaults& defaults);
    // What loading the user configuration as it is met (unreadable, or a secret left in the file
    // that the keychain refused), as the text to show the user; nothing when it loaded.
    [[nodiscard]] static std::optional<QString> userConfigurationProblem();
    void migrateSetupState();
    static void migrateSetupFlags(cvl::UserDefaults& defaults, bool hasCredentials);
    // The user configuration was changed by someone who knows it (settings screen); the Planning
    // Center predicates are announced again.
    Q_INVOKABLE void noteUserConfigurationChanged();

Q_SIGNALS:
    void pcoSetupSkippedThisSessionChanged();
    // The Planning Center flags or the user configuration may have changed.
    void pcoStateChanged();

private:
    void watchUserConfiguration();
    [[nodiscard]] bool hasPCOCredentialsNow() const { return hasPCOCredentials(); }
    [[nodiscard]] bool isPCOConfiguredNow() const { return isPCOConfigured(m_defaults); }

    QCoro::Task<> presentAfter(std::chrono::milliseconds delay, std::function<void(SetupProgress&)> present);

    cvl::UserDefaults& m_defaults;
    // A refusal came in this run, or the stored one was asked about again.
    bool m_refusalCheckedThisRun = false;
    cvl::Clock& m_clock;
    AppNavigation& m_navigation;
    PlanningCenterLists& m_planningCenter;
    // Cancelled as the part goes: a sheet's or the tour's wait to be presented ends with it.
    cvl::CancellationSource m_presentations;
    QFileSystemWatcher* m_userConfigWatcher = nullptr;

    bool m_pcoSetupSkippedThisSession = false;
    bool m_setupWizardDismissedThisSession = false;
    bool m_isSetupBlockShown = false;
};
