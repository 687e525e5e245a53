import QtQuick
import Corvalune.Onboarding

// The guided tour's overlay (src/ui/onboarding), built by the root view while the tour is shown
// (LazyPage); `host` is the root view.
OnboardingTour {
    id: page

    required property Item host

    appState: page.host.appState
    spotlightFrames: page.host.tourController.tourFrames
}
