import QtQuick
import Corvalune.Playback

// Create playback from stems (src/ui/playback; the app menu opens it); loaded on first need as
// the other screens of the root view are (see PlanGeneratePage.qml).
PlaybackReadinessScreen {
    id: page

    required property Item host
    required property var forScreen

    objectName: "playbackReadinessScreen"
    appModel: page.host.appState
    engineConnections: page.host.app ? page.host.app.engineConnections : null
}
