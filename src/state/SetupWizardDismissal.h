#pragma once

// Whether the setup wizard was closed unfinished during this run: a plain flag of the app state
// that announces nothing (nothing redraws from it), held as a dynamic property of the state object.

#include <QObject>
#include <QVariant>

inline constexpr char kSetupWizardDismissedThisSessionProperty[] = "setupWizardDismissedThisSession";

[[nodiscard]] inline bool setupWizardDismissedThisSession(const QObject& appState)
{
    return appState.property(kSetupWizardDismissedThisSessionProperty).toBool();
}

inline void setSetupWizardDismissedThisSession(QObject& appState, bool dismissed)
{
    appState.setProperty(kSetupWizardDismissedThisSessionProperty, dismissed);
}
