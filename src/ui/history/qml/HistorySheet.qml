import QtQuick
import Corvalune.Common
import Corvalune.History

// The history sheet: shown while the app state's `isShowingHistory` is true, closed back through
// it. Each presentation lists the history afresh.
Sheet {
    id: root

    /// The central app state (a CorvaluneAppState).
    required property QtObject appState

    flagTarget: root.appState
    flagName: "isShowingHistory"

    contentItem: Loader {
        active: root.presented

        sourceComponent: HistoryListPanel {
            appState: root.appState
            onCloseRequested: root.dismiss()
        }
    }
}
