import QtQuick
import Corvalune.Templates

// The custom-template questions (src/ui/templates); loaded on first need as the other screens of
// the root view are (see PlanGeneratePage.qml).
CTSetupQuestionsSheet {
    id: page

    required property Item host
    required property var forScreen

    objectName: "ctSetupQuestionsScreen"
    screenValue: page.forScreen
}
