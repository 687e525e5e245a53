import QtQuick
import Corvalune.Onboarding

// The onboarding sheet's pages (src/ui/onboarding), built by the root view for each presentation
// (LazyPage); `host` is the root view.
OnboardingView {
    id: page

    required property Item host

    appState: page.host.appState
}
