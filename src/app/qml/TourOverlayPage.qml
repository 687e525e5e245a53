import QtQuick
import Corvalune.Onboarding

// The guided tour's overlay (src/ui/onboarding), built by the root view while the tour is shown
// (LazyPage); `host` is the root view.
OnboardingTour {
    id: page

    required property Item host

    appState: page.host.appState
    spotlightFrames: page.host.tourController.tourFrames

    // Each step brings its target into sight when it lies in a scrolling area (the output options
    // sit low on a plan's generate screen).
    readonly property int shownStepID: page.model.currentStepID
    onShownStepIDChanged: page.host.tourController.revealTarget(page.shownStepID)
    Component.onCompleted: page.host.tourController.revealTarget(page.shownStepID)
    // And once the frames are measured: a screen made as the step changed is laid out only then.
    // Nothing moves while the target is in sight.
    Connections {
        target: page.host.tourController
        function onTourFramesChanged() { page.host.tourController.revealTarget(page.shownStepID) }
    }
}
