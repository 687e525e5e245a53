import QtQuick
import Corvalune.Onboarding

// Planning Center setup (src/ui/onboarding); loaded on first need as the other screens of the
// root view are (see PlanGeneratePage.qml).
PCOSetupView {
    id: page

    required property Item host
    required property var forScreen

    objectName: "pcoSetupScreen"
    appState: page.host.appState
}
