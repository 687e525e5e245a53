import QtQuick
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.App
import Corvalune.Common

// The generate screen's Set Builder sheet: up while its host holds a workspace. Escape and the
// workspace's own "Cancel" close it; "Continue to Generate" closes it and emits
// `primaryActionRequested()` for the screen to take its primary action.
//     SetBuilderSheet { appModel: appState; outputPathManager: ...; engineConnections: ...; onPrimaryActionRequested: ... }
//     setBuilderSheet.presentFor(generateScreen.controller, !generateScreen.controller.isPrimaryActionDisabled)
Sheet {
    id: root

    /// The app state (a CorvaluneAppState), the output manager (an OutputPathManager) and the
    /// app's way to its engine (an EngineConnections).
    property alias appModel: host.appModel
    property alias outputPathManager: host.outputPathManager
    property alias engineConnections: host.engineConnections
    /// The workspace while the sheet is up.
    readonly property SetBuilderWorkspace workspace: host.workspace

    signal primaryActionRequested()

    /// Opens the sheet for a generate screen's view; false when nothing could be opened.
    function presentFor(generateView, canGenerate) {
        return host.presentFor(generateView, canGenerate === true);
    }

    flagTarget: host
    flagName: "presented"
    fillColor: WorkspaceStyle.pageBackground
    wantedWidth: 760
    wantedHeight: 720

    SetBuilderSheetHost {
        id: host

        onPrimaryActionRequested: root.primaryActionRequested()
    }

    // The workspace's ideal size, smaller in a small window.
    Item {
        implicitWidth: Math.min(760, root.parent ? root.parent.width - 16 : 760)
        implicitHeight: Math.min(720, root.parent ? root.parent.height - 16 : 720)
        clip: true

        // One view per workspace: a new workspace replaces the view whole, and a closed sheet drops
        // it before the workspace goes, so no binding ever reads a workspace that is gone. The view
        // is a document of its own (SetBuilderWorkspacePage.qml), compiled when first opened.
        Repeater {
            model: host.workspace !== null ? [host.workspace] : []

            Loader {
                required property SetBuilderWorkspace modelData

                anchors.fill: parent
                Component.onCompleted: setSource(Qt.resolvedUrl("SetBuilderWorkspacePage.qml"),
                                                 { "workspace": modelData, "radius": root.radius })
            }
        }
    }
}
