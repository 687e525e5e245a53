import QtQuick
import Corvalune.Onboarding

// Sign-in (src/ui/onboarding); loaded on first need as the other screens of the root view are
// (see PlanGeneratePage.qml).
ConnectView {
    id: page

    required property Item host
    required property var forScreen

    objectName: "connectScreen"
    appState: page.host.appState
}
