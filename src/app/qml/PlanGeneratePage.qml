import QtQuick
import Corvalune.Generate
import Corvalune.Onboarding

// The generation screen for a plan (src/ui/generate). Loaded by the root view (ContentView.qml)
// only when first shown, so that the types of screens never opened are never compiled; `host` is
// the root view, `forScreen` the screen value it was built for (a new value builds it afresh).
GenerateScreen {
    id: page

    required property Item host
    required property var forScreen

    objectName: "generateScreen"
    appState: page.host.appState
    controller: page.host.app.makePlanGenerateView(page.forScreen.serviceTypeID, page.forScreen.planID,
        page.forScreen.planTitle, page.forScreen.planDates, page.forScreen.planDate, page)
    pcoSetupComponent: Component {
        PCOSetupView { appState: page.host.appState; hasDismissAction: true }
    }
}
