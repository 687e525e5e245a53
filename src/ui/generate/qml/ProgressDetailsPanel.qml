import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Generate

// The diagnostics disclosure: the output path, the full failure description and the last 40
// activity-log lines, coloured by level.
ColumnLayout {
    id: root

    required property ProgressDetailsCard card

    spacing: 0

    // The label, a button: a click, or Space or Return once Tab has reached it, opens or closes
    // the disclosure.
    AppButton {
        objectName: "detailsToggle"
        Layout.fillWidth: true
        look: "plain"
        onClicked: root.card.isShowingDetails = !root.card.isShowingDetails

        contentItem: RowLayout {
            spacing: 8

            // The texts take the row's width, so the chevron sits at the card's edge (a text that
            // does not fill caps its column at its own width, and the row then spreads the rest).
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                AppText {
                    Layout.fillWidth: true
                    text: L10n.string("progress.details.title", L10n.revision)
                    size: 10
                    weight: Theme.semibold
                    tracking: 0.6
                    color: Theme.grey(0.3)
                }

                AppText {
                    objectName: "detailsHint"
                    Layout.fillWidth: true
                    text: L10n.string(root.card.isShowingDetails ? "progress.details.hide" : "progress.details.show",
                                      L10n.revision)
                    size: 12
                    color: Theme.grey(0.45)
                }
            }

            Symbol {
                objectName: "detailsChevron"
                name: root.card.isShowingDetails ? "chevron.up" : "chevron.down"
                size: 12
                color: Theme.grey(0.45)
            }
        }
    }

    ColumnLayout {
        objectName: "detailsContent"
        Layout.fillWidth: true
        Layout.topMargin: 12
        visible: root.card.isShowingDetails
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            visible: root.card.detailsOutputPath !== ""
            spacing: 4

            ProgressSectionCaption { text: L10n.string("progress.details.output", L10n.revision) }

            TextEdit {
                objectName: "progress.detailsOutputPath"
                Layout.fillWidth: true
                text: root.card.detailsOutputPath
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.grey(0.72)
                font.family: Theme.monospacedFontFamily
                font.pixelSize: 11
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: root.card.detailsFailureText !== ""
            spacing: 4

            ProgressSectionCaption { text: L10n.string("progress.details.failure", L10n.revision) }

            TextEdit {
                objectName: "progress.detailsFailure"
                Layout.fillWidth: true
                text: root.card.detailsFailureText
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.failureRed
                font.family: Theme.monospacedFontFamily
                font.pixelSize: 11
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: root.card.activityLogCount > 0
            spacing: 6

            ProgressSectionCaption { text: L10n.string("progress.details.activity_log", L10n.revision) }

            Repeater {
                model: root.card.activityLog

                RowLayout {
                    required property var modelData

                    Layout.fillWidth: true
                    spacing: 6

                    AppText {
                        Layout.preferredWidth: 14
                        Layout.alignment: Qt.AlignTop
                        text: "→"
                        monospaced: true
                        size: 11
                        color: Theme.green
                    }

                    TextEdit {
                        objectName: "progress.activityLogLine"
                        Layout.fillWidth: true
                        text: modelData.message
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        // Between words and after a path's separators; inside a word only when it
                        // is longer than the line ("Clic" / "k.wav" read as two names).
                        wrapMode: TextEdit.Wrap
                        color: modelData.level === "error" ? Theme.failureRed
                             : modelData.level === "warning" ? Theme.logWarning : Theme.logInfo
                        font.family: Theme.monospacedFontFamily
                        font.pixelSize: 11
                    }
                }
            }
        }
    }
}
