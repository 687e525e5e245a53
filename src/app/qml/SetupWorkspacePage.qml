import QtQuick
import Corvalune.Onboarding

// The setup workspace (src/ui/onboarding); loaded on first need as the other screens of the root
// view are (see PlanGeneratePage.qml).
SetupWorkspaceView {
    id: page

    required property Item host
    required property var forScreen

    objectName: "setupWorkspaceScreen"
    appState: page.host.appState
    stemsPathManager: page.host.app ? page.host.app.stemsPathManager : null
}
