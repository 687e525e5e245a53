import QtQuick
import Corvalune.Generate
import Corvalune.Onboarding

// The generation screen in manual mode (src/ui/generate); loaded on first need as the other
// screens of the root view are (see PlanGeneratePage.qml).
GenerateScreen {
    id: page

    required property Item host
    required property var forScreen

    objectName: "manualSetGenerateScreen"
    appState: page.host.appState
    controller: page.host.app.makeManualGenerateView(page)
    pcoSetupComponent: Component {
        PCOSetupView { appState: page.host.appState; hasDismissAction: true }
    }
}
