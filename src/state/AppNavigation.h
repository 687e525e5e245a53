#pragma once

// Where the user is: the screen the root view shows, the generation screen the progress screen
// goes back to, and which sheets and overlays are up. Part of CorvaluneAppState; lives on the
// main thread.

#include "state/Screen.h"

#include <QObject>
#include <QString>

#include <optional>

class AppNavigation final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Screen currentScreen READ currentScreen WRITE setCurrentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(bool isShowingSettings READ isShowingSettings WRITE setShowingSettings NOTIFY isShowingSettingsChanged)
    Q_PROPERTY(bool isShowingHistory READ isShowingHistory WRITE setShowingHistory NOTIFY isShowingHistoryChanged)
    Q_PROPERTY(
        bool isShowingOnboarding READ isShowingOnboarding WRITE setShowingOnboarding NOTIFY isShowingOnboardingChanged)
    Q_PROPERTY(bool isShowingSetupWizard READ isShowingSetupWizard WRITE setShowingSetupWizard NOTIFY
            isShowingSetupWizardChanged)
    Q_PROPERTY(bool isShowingTour READ isShowingTour WRITE setShowingTour NOTIFY isShowingTourChanged)

public:
    using Screen = ::Screen;

    explicit AppNavigation(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    [[nodiscard]] const Screen& currentScreen() const { return m_currentScreen; }
    void setCurrentScreen(const Screen& screen);
    [[nodiscard]] const std::optional<Screen>& lastGenerateScreen() const { return m_lastGenerateScreen; }
    // Shows the progress screen; coming from a generation screen, that screen is remembered as the
    // one to go back to.
    void showProgress(const QString& planTitle);
    // Asks `screen`, a generation screen about to be shown, to build as soon as its set is ready (the
    // one press of a failed build's fix). Showing any other screen drops the request.
    void requestBuildOn(const Screen& screen);
    // Whether the shown screen was asked to build; asking takes the request.
    [[nodiscard]] bool takeBuildRequest();

    [[nodiscard]] bool isShowingSettings() const { return m_isShowingSettings; }
    void setShowingSettings(bool showing);
    [[nodiscard]] bool isShowingHistory() const { return m_isShowingHistory; }
    void setShowingHistory(bool showing);
    [[nodiscard]] bool isShowingOnboarding() const { return m_isShowingOnboarding; }
    void setShowingOnboarding(bool showing);
    [[nodiscard]] bool isShowingSetupWizard() const { return m_isShowingSetupWizard; }
    void setShowingSetupWizard(bool showing);
    [[nodiscard]] bool isShowingTour() const { return m_isShowingTour; }
    void setShowingTour(bool showing);

Q_SIGNALS:
    void currentScreenChanged();
    void isShowingSettingsChanged();
    void isShowingHistoryChanged();
    void isShowingOnboardingChanged();
    void isShowingSetupWizardChanged();
    void isShowingTourChanged();

private:
    Screen m_currentScreen = Screen::connect();
    std::optional<Screen> m_lastGenerateScreen;
    std::optional<Screen> m_buildRequestedOn;
    bool m_isShowingSettings = false;
    bool m_isShowingHistory = false;
    bool m_isShowingOnboarding = true;
    bool m_isShowingSetupWizard = false;
    bool m_isShowingTour = false;
};
