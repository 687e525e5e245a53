import QtQuick
import Corvalune.App
import Corvalune.Generate

// Progress and result (src/ui/generate); loaded on first need as the other screens of the root view
// are (see PlanGeneratePage.qml).
ProgressScreen {
    id: page

    required property Item host
    required property var forScreen

    objectName: "progressScreen"
    view: ProgressView {
        planTitle: page.forScreen.planTitle
        appModel: page.host.appState
        outputPathManager: page.host.app ? page.host.app.outputPathManager : null
        stemsPathManager: page.host.app ? page.host.app.stemsPathManager : null
        generation: ProgressGenerationAdapter {
            viewModel: page.host.app ? page.host.app.generationViewModel : null
        }
    }
}
