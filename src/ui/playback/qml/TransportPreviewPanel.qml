import QtQuick
import QtQuick.Controls as Controls
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Playback

// The content of the PLAYBACK TRANSPORT PREVIEW card: the fake-driver notices, the session's
// folder and inputs, the eight transport buttons and everything the engine reports about the
// session. Every value and operation belongs to the transport view model.
Column {
    id: root

    /// The screen's transport view model.
    required property PlaybackTransportViewModel model

    /// The folder button was pressed.
    signal chooseFolder()

    spacing: 14

    DetailRows {
        width: root.width
        rows: root.model.noticeRows
    }

    PathRow {
        width: root.width
        label: L10n.string("playback.inputs.stems_folder", L10n.revision)
        text: root.model.stemsDisplayText
        buttonTitle: L10n.string("common.choose_folder", L10n.revision)
        onChosen: root.chooseFolder()
    }

    Flow {
        width: root.width
        spacing: 12

        InputLabel {
            height: titleField.height
            verticalAlignment: Text.AlignVCenter
            text: L10n.string("playback.transport.title_key_bpm", L10n.revision)
        }

        AppTextField {
            id: titleField

            width: Math.min(230, Math.max(120, root.width - 130 - 2 * 76 - 3 * 12))
            placeholderText: L10n.string("playback.transport.title_placeholder", L10n.revision)
            text: root.model.songTitle
            onTextEdited: root.model.songTitle = text
        }

        AppTextField {
            width: 76
            placeholderText: L10n.string("playback.inputs.key_placeholder", L10n.revision)
            text: root.model.songKey
            onTextEdited: root.model.songKey = text
        }

        AppTextField {
            width: 76
            placeholderText: L10n.string("playback.inputs.bpm_placeholder", L10n.revision)
            text: root.model.bpmText
            onTextEdited: root.model.bpmText = text
        }
    }

    Flow {
        width: root.width
        spacing: 12

        InputLabel {
            height: gainField.height
            verticalAlignment: Text.AlignVCenter
            text: L10n.string("playback.transport.routing_gain", L10n.revision)
        }

        RoutingPicker {
            width: Math.min(330, implicitWidth, root.width)
            height: Math.max(gainField.height, implicitHeight)
            mode: root.model.routingMode
            onModeChosen: (mode) => root.model.routingMode = mode
        }

        AppTextField {
            id: gainField

            width: 120
            placeholderText: L10n.string("playback.transport.gain_placeholder", L10n.revision)
            text: root.model.routeProbeGainText
            onTextEdited: root.model.routeProbeGainText = text
        }
    }

    AppButton {
        visible: root.model.hasRequiredSafeGain
        look: "bordered"
        text: L10n.string("playback.transport.apply_required_gain", L10n.revision)
        Controls.ToolTip.text: root.model.requiredSafeGainTooltip
        Controls.ToolTip.visible: hovered
        Controls.ToolTip.delay: 500
        onClicked: root.model.applyRequiredSafeGain()
    }

    Grid {
        id: buttons

        width: root.width
        columns: Math.max(1, Math.floor((width + 8) / (120 + 8)))
        columnSpacing: 8
        rowSpacing: 8

        Repeater {
            model: [
                { title: L10n.string("playback.transport.button.create", L10n.revision), button: "create" },
                { title: L10n.string("playback.transport.button.prepare", L10n.revision), button: "prepare" },
                { title: L10n.string("playback.transport.button.play", L10n.revision), button: "play" },
                { title: L10n.string("playback.transport.button.pause", L10n.revision), button: "pause" },
                { title: L10n.string("playback.transport.button.stop", L10n.revision), button: "stop" },
                { title: L10n.string("playback.transport.button.fade", L10n.revision), button: "fade" },
                { title: L10n.string("playback.transport.button.dispose", L10n.revision), button: "dispose" },
                { title: L10n.string("playback.transport.button.refresh", L10n.revision), button: "refresh" }
            ]

            AppButton {
                required property var modelData

                objectName: "transport-" + modelData.button
                width: (buttons.width - (buttons.columns - 1) * buttons.columnSpacing) / buttons.columns
                look: "bordered"
                text: modelData.title
                font.pixelSize: 12
                font.weight: Font.DemiBold
                enabled: modelData.button === "create" ? root.model.canCreateSession : root.model.canSendCommands
                onClicked: root.model.press(modelData.button)
            }
        }
    }

    DetailRows {
        width: root.width
        rows: root.model.sessionRows
    }

    Text {
        width: root.width
        visible: root.model.verifiedGainNote.length > 0
        text: root.model.verifiedGainNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.grey(0.64)
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }

    Text {
        objectName: "transportError"
        width: root.width
        visible: root.model.hasFriendlyError
        text: root.model.friendlyError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Qt.rgba(1, 0.58, 0.58, 1)
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
}
