import QtQuick
import Corvalune.Theme
import Corvalune.Settings

// The settings screen as the root view presents it: one SettingsView for this presentation over
// the shared objects, and its look. The sheet closes when the app state's `isShowingSettings`
// turns false; every presentation starts from fresh state.
Item {
    id: root

    /// The app state (a CorvaluneAppState).
    required property QtObject appState
    /// The folder managers (may be absent; their parts then show the unset state).
    property QtObject stemsPathManager: null
    property QtObject fileAccessManager: null
    property QtObject additionalLibrariesManager: null

    /// The screen's state, for tests.
    readonly property SettingsView view: settingsView

    implicitWidth: 640
    implicitHeight: 700

    SettingsView {
        id: settingsView

        appState: root.appState
        stemsPathManager: root.stemsPathManager
        fileAccessManager: root.fileAccessManager
        additionalLibrariesManager: root.additionalLibrariesManager
    }

    SettingsPage {
        anchors.fill: parent
        view: settingsView
        appState: root.appState
    }

    Component.onCompleted: settingsView.appear()
}
