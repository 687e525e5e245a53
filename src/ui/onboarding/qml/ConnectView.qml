import QtQuick
import Corvalune.Onboarding

// The account screen: sign in (e-mail and password, or Google in the browser), create an
// account, ask for a reset e-mail, or choose a new password after a reset link. The mode is the
// app state's; the form, the busy state and the messages are this screen's (ConnectViewModel).
// The layout is ConnectPage's.
Item {
    id: root

    property QtObject appState: null
    readonly property ConnectViewModel model: model

    ConnectViewModel {
        id: model

        appState: root.appState
    }

    ConnectPage {
        anchors.fill: parent
        model: root.model
    }
}
