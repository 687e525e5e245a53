import QtQuick
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Playback

// The INPUTS card: the stems folder, song title, key and tempo, routing, the headroom sweep, the
// route probe gain, the manifest import and the run button. The fields are plain two-way
// bindings; the readiness view model trims and checks them when a check starts.
Column {
    id: root

    /// The screen.
    required property PlaybackReadinessView view

    readonly property PlaybackReadinessViewModel model: root.view.viewModel

    spacing: 14

    Text {
        text: L10n.string("playback.header.title", L10n.revision)
        textFormat: Text.PlainText
        color: "white"
        font.family: Theme.fontFamily
        font.pixelSize: Theme.headlineSize
        font.weight: Font.DemiBold
    }

    PathRow {
        objectName: "stemsRow"
        width: root.width
        label: L10n.string("playback.inputs.stems_folder", L10n.revision)
        text: root.model.stemsDisplayText
        buttonTitle: L10n.string("common.choose_folder", L10n.revision)
        onChosen: root.view.chooseStemsFolder()
    }

    Row {
        width: root.width
        spacing: 12

        InputLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.string("playback.inputs.song_title", L10n.revision)
        }

        AppTextField {
            width: Math.min(360, root.width - 130 - 12)
            placeholderText: L10n.string("playback.inputs.song_title_placeholder", L10n.revision)
            text: root.model.songTitle
            onTextEdited: root.model.songTitle = text
        }
    }

    Row {
        spacing: 12

        InputLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.string("playback.inputs.key_bpm", L10n.revision)
        }

        AppTextField {
            width: 90
            placeholderText: L10n.string("playback.inputs.key_placeholder", L10n.revision)
            text: root.model.songKey
            onTextEdited: root.model.songKey = text
        }

        AppTextField {
            width: 90
            placeholderText: L10n.string("playback.inputs.bpm_placeholder", L10n.revision)
            text: root.model.bpmText
            onTextEdited: root.model.bpmText = text
        }
    }

    Row {
        width: root.width
        spacing: 12

        InputLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.string("playback.inputs.routing", L10n.revision)
        }

        RoutingPicker {
            width: Math.min(360, Math.max(implicitWidth, 0), root.width - 130 - 12)
            mode: root.model.routingMode
            onModeChosen: (mode) => root.model.routingMode = mode
        }
    }

    AppToggle {
        look: "checkbox"
        text: L10n.string("playback.inputs.headroom_sweep", L10n.revision)
        checked: root.model.runHeadroomSweep
        onToggled: root.model.runHeadroomSweep = checked
    }

    Flow {
        width: root.width
        spacing: 12

        InputLabel {
            height: gainField.height
            verticalAlignment: Text.AlignVCenter
            text: L10n.string("playback.inputs.route_probe_gain", L10n.revision)
        }

        AppTextField {
            id: gainField

            width: 140
            placeholderText: L10n.string("playback.inputs.gain_placeholder", L10n.revision)
            text: root.model.routeProbeGainText
            onTextEdited: root.model.routeProbeGainText = text
        }

        AppButton {
            objectName: "applySuggestedGain"
            visible: root.model.hasGainSuggestion
            look: "bordered"
            text: L10n.string("playback.inputs.apply_suggested_gain", L10n.revision)
            onClicked: root.view.applySuggestedGain()
        }
    }

    Column {
        width: root.width
        spacing: 8

        AppButton {
            id: disclosure

            property bool expanded: false

            objectName: "manifestDisclosure"
            look: "plain"
            onClicked: expanded = !expanded

            contentItem: Row {
                spacing: 6

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: disclosure.expanded ? "chevron.down" : "chevron.right"
                    size: 11
                    color: Theme.grey(0.62)
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.string("playback.inputs.existing_manifest", L10n.revision)
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.bodySize
                }
            }
        }

        Column {
            width: root.width
            visible: disclosure.expanded
            spacing: 12

            AppToggle {
                objectName: "advancedImport"
                look: "checkbox"
                text: L10n.string("playback.inputs.advanced_import", L10n.revision)
                checked: root.model.explicitManifestMode
                onToggled: root.model.explicitManifestMode = checked
            }

            PathRow {
                width: root.width
                visible: root.model.explicitManifestMode
                label: L10n.string("playback.inputs.manifest_json", L10n.revision)
                text: root.model.manifestDisplayText
                buttonTitle: L10n.string("playback.inputs.choose_file", L10n.revision)
                onChosen: root.view.chooseManifestFile()
            }

            Text {
                width: root.width
                visible: !root.model.explicitManifestMode
                text: L10n.string("playback.inputs.default_mode_note", L10n.revision)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.grey(0.48)
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }
    }

    AppButton {
        objectName: "runCheck"
        look: "borderedProminent"
        enabled: root.model.canRunCheck
        onClicked: root.view.startReadinessCheck()

        contentItem: Row {
            spacing: 8

            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.model.running
                controlSize: "small"
                tint: Theme.ink
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.model.running ? L10n.string("playback.inputs.running_check", L10n.revision)
                                         : L10n.string("playback.inputs.run_check", L10n.revision)
                textFormat: Text.PlainText
                color: Theme.ink
                font.family: Theme.fontFamily
                font.pixelSize: Theme.bodySize
                font.weight: Font.DemiBold
            }
        }
    }
}
