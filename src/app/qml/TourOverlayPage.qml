import QtQuick
import Corvalune.Onboarding

// The guided tour's overlay (src/ui/onboarding), built by the root view while the tour is shown
// (LazyPage); `host` is the root view.
OnboardingTour {
    id: page

    required property Item host

    appState: page.host.appState
    spotlightFrames: page.host.tourController.tourFrames
    spotlightStages: page.host.tourController.tourStages

    // Each step keeps its target in sight when it lies in a scrolling area (the output options sit
    // low on a plan's generate screen), with room beside it for the card; the controller follows
    // the target as the screen made for the step is laid out.
    readonly property int shownStepID: page.model.currentStepID
    readonly property real cardRoom: page.model.cardRoom
    function reveal() { page.host.tourController.revealTarget(page.shownStepID, page.cardRoom) }
    onShownStepIDChanged: page.reveal()
    onCardRoomChanged: page.reveal()
    Component.onCompleted: page.reveal()
    Component.onDestruction: {
        if (page.host && page.host.tourController)
            page.host.tourController.revealTarget(-1, 0);
    }
}
