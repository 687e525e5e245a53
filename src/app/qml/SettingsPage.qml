import QtQuick
import Corvalune.Settings

// The settings sheet's content (src/ui/settings), built by the root view for each presentation
// (LazyPage); `host` is the root view.
SettingsSheet {
    id: page

    required property Item host

    appState: page.host.appState
    stemsPathManager: page.host.app ? page.host.app.stemsPathManager : null
    fileAccessManager: page.host.app ? page.host.app.fileAccessManager : null
    additionalLibrariesManager: page.host.app ? page.host.app.additionalLibrariesManager : null
}
