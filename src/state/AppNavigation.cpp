/*
 * Holds the current screen, a one-time request to build on a given screen, and flags for sheets
 * and overlays. Setters signal only real changes. A build request is matched against the current
 * screen, both when the screen changes and when it is taken.
 */
#include "state/AppNavigation.h"

void AppNavigation::setCurrentScreen(const Screen& screen)
{
    if (m_currentScreen == screen) {
        return;
    }
    // Stored before the signal, so listeners read the new screen and can take its build request.
    m_currentScreen = screen;
    if (m_buildRequestedOn && *m_buildRequestedOn != screen) {
        m_buildRequestedOn.reset();
    }
    Q_EMIT currentScreenChanged();
}

void AppNavigation::requestBuildOn(const Screen& screen)
{
    m_buildRequestedOn = screen;
}

bool AppNavigation::takeBuildRequest()
{
    // A request for another screen stays in place; a matching one is cleared, so a second call
    // returns false.
    if (!m_buildRequestedOn || *m_buildRequestedOn != m_currentScreen) {
        return false;
    }
    m_buildRequestedOn.reset();
    return true;
}

void AppNavigation::showProgress(const QString& planTitle)
{
    // Read before setCurrentScreen overwrites it. Coming from any other kind of screen keeps the
    // one remembered earlier.
    const Screen::Kind kind = m_currentScreen.kind();
    if (kind == Screen::Kind::generate || kind == Screen::Kind::manualSetBuilder) {
        m_lastGenerateScreen = m_currentScreen;
    }
    setCurrentScreen(Screen::progress(planTitle));
}

void AppNavigation::setShowingSettings(bool showing)
{
    if (m_isShowingSettings == showing) {
        return;
    }
    m_isShowingSettings = showing;
    Q_EMIT isShowingSettingsChanged();
}

void AppNavigation::setShowingHistory(bool showing)
{
    if (m_isShowingHistory == showing) {
        return;
    }
    m_isShowingHistory = showing;
    Q_EMIT isShowingHistoryChanged();
}

void AppNavigation::setShowingOnboarding(bool showing)
{
    if (m_isShowingOnboarding == showing) {
        return;
    }
    m_isShowingOnboarding = showing;
    Q_EMIT isShowingOnboardingChanged();
}

void AppNavigation::setShowingSetupWizard(bool showing)
{
    if (m_isShowingSetupWizard == showing) {
        return;
    }
    m_isShowingSetupWizard = showing;
    Q_EMIT isShowingSetupWizardChanged();
}

void AppNavigation::setShowingTour(bool showing)
{
    if (m_isShowingTour == showing) {
        return;
    }
    m_isShowingTour = showing;
    Q_EMIT isShowingTourChanged();
}
