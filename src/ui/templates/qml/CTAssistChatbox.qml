import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The assistant box under a track question: it announces a chat assistant that is not available
// yet. Display only: it takes no input and sends nothing; clicks pass through it.
Rectangle {
    id: root

    property string trackName: ""
    /// Shown only when not empty (the sheet passes them only for a question that has either).
    property string prompt: ""
    property string questionDescription: ""

    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Theme.grey(0.05)
    border.width: 1
    border.color: Theme.grey(0.12)
    opacity: 0.6

    Accessible.role: Accessible.StaticText
    Accessible.name: L10n.string("AI assistant chat, coming soon", L10n.revision)

    ColumnLayout {
        id: column

        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Symbol {
                name: "sparkles"
                size: 13
                color: Theme.grey(0.42)
            }
            AppText {
                text: L10n.string("AI assistant", L10n.revision)
                textStyle: "callout"
                weight: Theme.semibold
                color: Theme.grey(0.52)
            }
            Item { Layout.fillWidth: true; Layout.minimumWidth: 6 }
            Rectangle {
                implicitWidth: soonText.implicitWidth + 12
                implicitHeight: soonText.implicitHeight + 4
                radius: height / 2
                color: Theme.grey(0.13)

                AppText {
                    id: soonText

                    anchors.centerIn: parent
                    text: L10n.string("common.coming_soon", L10n.revision)
                    size: 9
                    weight: Theme.semibold
                    tracking: 0.4
                    color: Theme.grey(0.5)
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            AppText {
                objectName: "assistTrackName"
                Layout.fillWidth: true
                text: root.trackName
                weight: Theme.medium
                color: Theme.grey(0.85)
                wrapMode: Text.WordWrap
            }
            AppText {
                objectName: "assistPrompt"
                Layout.fillWidth: true
                visible: root.prompt !== ""
                text: root.prompt
                textStyle: "callout"
                color: Theme.grey(0.55)
                wrapMode: Text.WordWrap
            }
            AppText {
                objectName: "assistDescription"
                Layout.fillWidth: true
                visible: root.questionDescription !== ""
                text: root.questionDescription
                textStyle: "callout"
                color: Theme.grey(0.4)
                wrapMode: Text.WordWrap
            }
        }

        // The assistant's two messages, as bubbles at the leading edge.
        Repeater {
            model: [
                L10n.string("ct.assist.coming_soon", L10n.revision),
                L10n.string("ct.assist.role_picker_decides", L10n.revision)
            ]

            RowLayout {
                required property string modelData

                Layout.fillWidth: true
                spacing: 0

                Rectangle {
                    Layout.maximumWidth: column.width - 24
                    implicitWidth: Math.min(messageText.implicitWidth + 20, column.width - 24)
                    implicitHeight: messageText.implicitHeight + 14
                    radius: 8
                    color: Theme.grey(0.1)

                    AppText {
                        id: messageText

                        x: 10
                        y: 7
                        width: parent.width - 20
                        text: parent.parent.modelData
                        textStyle: "callout"
                        color: Theme.grey(0.6)
                        wrapMode: Text.WordWrap
                    }
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 24 }
            }
        }

        // Looks like an input, but nothing can be typed or sent.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: lockedRow.implicitHeight + 14
            radius: 6
            color: Theme.grey(0.07)
            border.width: 1
            border.color: Theme.grey(0.12)

            RowLayout {
                id: lockedRow

                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 6

                Symbol {
                    name: "lock.fill"
                    size: 11
                    color: Theme.grey(0.4)
                }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.format("Chat assistance is unavailable — %@.", [L10n.string("common.coming_soon", L10n.revision)], L10n.revision)
                    textStyle: "callout"
                    color: Theme.grey(0.4)
                    wrapMode: Text.WordWrap
                }
            }
        }

        // What the assistant would share, once it exists.
        Rectangle {
            objectName: "assistDisclosure"
            Layout.fillWidth: true
            implicitHeight: disclosureRow.implicitHeight + 14
            radius: 6
            color: Theme.grey(0.06)
            border.width: 1
            border.color: Theme.grey(0.11)
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.string("AI data disclosure", L10n.revision)

            RowLayout {
                id: disclosureRow

                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 6

                Symbol {
                    Layout.alignment: Qt.AlignTop
                    name: "info.circle"
                    size: 11
                    color: Theme.grey(0.4)
                }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.string("ct.assist.disclosure.first_use", L10n.revision)
                    textStyle: "subheadline"
                    color: Theme.grey(0.4)
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
