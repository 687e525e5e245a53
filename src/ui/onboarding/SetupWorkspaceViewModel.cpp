/*
 * Presents the state of the setup step to QML, working most values out from their sources on each
 * read. The two setters swap a source and its signal connections, then announce the values derived
 * from it, so bindings read them again. Leaving the step goes through a connection check, a stored
 * completion flag and a change of the app state's current screen.
 */
#include "ui/onboarding/SetupWorkspaceViewModel.h"

#include "services/StemsPathManager.h"
#include "support/async/PostTask.h"
#include "support/settings/UserDefaults.h"
#include "ui/common/SourceBinding.h"

SetupWorkspaceViewModel::SetupWorkspaceViewModel(QObject* parent)
    : QObject(parent)
{
}

void SetupWorkspaceViewModel::setAppState(CorvaluneAppState* appState)
{
    // Kept before rebindSource replaces m_appState, because the old setup part still has to be
    // disconnected below. As a QPointer it reads null if that state has been destroyed.
    const QPointer<CorvaluneAppState> previous = m_appState;
    if (!cvl::ui::rebindSource(m_appState, appState, this)) {
        return;
    }
    // The setup part's announcements go with the state they belong to.
    if (previous) {
        disconnect(&previous->setup(), nullptr, this, nullptr);
    }
    if (m_appState) {
        // Any announcement may change what the predicate reads.
        connect(&m_appState->setup(), &SetupProgress::pcoStateChanged, this, &SetupWorkspaceViewModel::pcoStateChanged);
        connect(&m_appState->navigation(), &AppNavigation::currentScreenChanged, this, &SetupWorkspaceViewModel::pcoStateChanged);
        connect(m_appState, &CorvaluneAppState::abletonVersionChanged, this,
            &SetupWorkspaceViewModel::liveVersionChanged);
    }
    // Sent for a null state too, so bindings fall back to "not connected" and the v12 label.
    Q_EMIT appStateChanged();
    Q_EMIT pcoStateChanged();
    Q_EMIT liveVersionChanged();
}

QString SetupWorkspaceViewModel::liveVersionLabel() const
{
    return label(m_appState ? m_appState->abletonVersion() : AbletonVersion::v12);
}

void SetupWorkspaceViewModel::setStemsPathManager(StemsPathManager* manager)
{
    if (!cvl::ui::rebindSource(m_stemsPathManager, manager, this)) {
        return;
    }
    if (m_stemsPathManager) {
        connect(m_stemsPathManager, &StemsPathManager::changed, this, &SetupWorkspaceViewModel::stemsFolderChanged);
    }
    Q_EMIT stemsPathManagerChanged();
    Q_EMIT stemsFolderChanged();
}

bool SetupWorkspaceViewModel::isPCOConnected() const
{
    return m_appState && SetupProgress::isPCOConfigured(m_appState->defaults());
}

QString SetupWorkspaceViewModel::stemsFolderPath() const
{
    // A manager without an effective path gives an empty string, which isStemsFolderSet() reads as
    // unset.
    return m_stemsPathManager ? m_stemsPathManager->effectivePath().value_or(QString()) : QString();
}

void SetupWorkspaceViewModel::setShowingPCOSetupSheet(bool showing)
{
    if (m_isShowingPCOSetupSheet == showing) {
        return;
    }
    m_isShowingPCOSetupSheet = showing;
    Q_EMIT isShowingPCOSetupSheetChanged();
    // Closing the sheet after a connect or a skip shows the new state at once.
    Q_EMIT pcoStateChanged();
}

void SetupWorkspaceViewModel::pickStemsFolder()
{
    QPointer<StemsPathManager> manager(m_stemsPathManager);
    if (!manager) {
        return;
    }
    cvl::postTask(this, [manager]() -> QCoro::Task<> {
        // Tested again because the manager may be destroyed between posting the task and running
        // it.
        if (manager) {
            (void)co_await manager->pickFolder();
        }
    });
}

void SetupWorkspaceViewModel::continueToModePicker()
{
    if (!isPCOConnected()) {
        return;
    }
    // Defaults set through setDefaults() win over the app state's.
    cvl::UserDefaults* defaults = m_defaults ? m_defaults : (m_appState ? &m_appState->defaults() : nullptr);
    if (defaults != nullptr) {
        defaults->setBool(kCompletedKey, true);
    }
    Q_EMIT pcoStateChanged();
    // Slots run by the signal above may have cleared the state.
    if (m_appState) {
        m_appState->navigation().setCurrentScreen(Screen::modePicker());
    }
}
