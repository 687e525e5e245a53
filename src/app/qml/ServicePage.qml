import QtQuick
import Corvalune.Plans
import Corvalune.Onboarding

// The plans list (src/ui/plans); loaded on first need as the other screens of the root view are
// (see PlanGeneratePage.qml).
PlansScreen {
    id: page

    required property Item host
    required property var forScreen

    objectName: "serviceScreen"
    appState: page.host.appState
    controller: ServiceView {
        appState: page.host.appState
        engineConnections: page.host.app ? page.host.app.engineConnections : null
    }
    pcoSetupComponent: Component {
        PCOSetupView { appState: page.host.appState; hasDismissAction: true }
    }
}
