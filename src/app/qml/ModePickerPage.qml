import QtQuick
import Corvalune.Templates

// The mode picker, also for the two custom-template values (src/ui/templates); loaded on first
// need as the other screens of the root view are (see PlanGeneratePage.qml).
ModePickerView {
    id: page

    required property Item host
    required property var forScreen

    objectName: "modePickerScreen"
    appState: page.host.appState
}
