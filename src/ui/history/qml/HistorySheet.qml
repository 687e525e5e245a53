import QtQuick
import Corvalune.Common
import Corvalune.History

// The history sheet: shown while the app state's `navigation.isShowingHistory` is true, closed back through
// it. Each presentation lists the history afresh.
Sheet {
    id: root

    /// The central app state (a CorvaluneAppState).
    required property QtObject appState

    flagTarget: root.appState !== null ? root.appState.navigation : null
    flagName: "isShowingHistory"
    // No wider nor taller than the window leaves: at the narrowest window the rows keep their
    // actions and their names and dates wrap rather than running past its edge.
    width: parent ? Math.min(implicitWidth, parent.width - 2 * windowMargin) : implicitWidth
    height: parent ? Math.min(implicitHeight, parent.height - 2 * windowMargin) : implicitHeight

    contentItem: Loader {
        active: root.presented

        sourceComponent: HistoryListPanel {
            appState: root.appState
            onCloseRequested: root.dismiss()
        }
    }
}
