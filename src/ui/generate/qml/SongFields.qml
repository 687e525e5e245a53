import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The fields of a hand-entered song, shared by the add and edit sheets: the title, then key,
// tempo and time signature side by side.
ColumnLayout {
    id: root

    required property string title
    required property string songKey
    required property real bpm
    required property string timeSignature

    /// The title field, which a sheet focuses as it opens.
    readonly property Item titleField: titleInput

    signal titleEdited(string value)
    signal keyPicked(string value)
    signal bpmEdited(real value)
    signal timeSignaturePicked(string value)

    spacing: 10

    AppTextField {
        id: titleInput

        objectName: "songFields.title"
        Layout.fillWidth: true
        look: "plain"
        leftPadding: 10
        rightPadding: 10
        topPadding: 10
        bottomPadding: 10
        font.pixelSize: 14
        placeholderText: L10n.string("manual.song_title", L10n.revision)
        text: root.title
        onTextEdited: root.titleEdited(titleInput.text)

        background: Rectangle {
            radius: 8
            color: Theme.grey(0.12)
            border.width: 1
            border.color: Theme.grey(0.2)
        }
    }

    RowLayout {
        spacing: 12

        ColumnLayout {
            spacing: 4

            AppText {
                text: L10n.string("manual.key", L10n.revision)
                size: 11
                color: Theme.grey(0.5)
            }

            SongValuePicker {
                objectName: "songFields.key"
                Layout.preferredWidth: 80
                value: root.songKey
                choices: GenerateStyle.keyChoices
                onPicked: (value) => root.keyPicked(value)
            }
        }

        ColumnLayout {
            spacing: 4

            AppText {
                text: L10n.string("manual.bpm", L10n.revision)
                size: 11
                color: Theme.grey(0.5)
            }

            RowLayout {
                spacing: 4

                BpmField {
                    objectName: "songFields.bpm"
                    Layout.preferredWidth: 50
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 6
                    bottomPadding: 6
                    font.pixelSize: 14
                    value: root.bpm
                    onEdited: (value) => root.bpmEdited(value)

                    background: Rectangle {
                        radius: 6
                        color: Theme.grey(0.12)
                    }
                }

                TempoStepper {
                    objectName: "songFields.stepper"
                    value: root.bpm
                    onStepped: (value) => root.bpmEdited(value)
                }
            }
        }

        ColumnLayout {
            spacing: 4

            AppText {
                text: L10n.string("manual.time_sig", L10n.revision)
                size: 11
                color: Theme.grey(0.5)
            }

            SongValuePicker {
                objectName: "songFields.timeSignature"
                Layout.preferredWidth: 70
                value: root.timeSignature
                choices: GenerateStyle.timeSignatureChoices
                onPicked: (value) => root.timeSignaturePicked(value)
            }
        }
    }
}
