import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common

// One radio row of the question sheet (a role or an output option): the whole row is the button.
// A row that cannot be chosen is drawn darker and takes no clicks.
T.AbstractButton {
    id: root
    Keys.onReturnPressed: (event) => ButtonKeys.press(root, event)
    Keys.onEnterPressed: (event) => ButtonKeys.press(root, event)

    FocusRing {
        control: root
    }

    property string title: ""
    property string detail: ""
    property bool selected: false
    property bool available: true
    property bool showsBestGuess: false

    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 18
    enabled: available
    hoverEnabled: available

    background: Rectangle {
        radius: 6
        color: !root.available ? Theme.grey(0.055)
             : root.selected ? Theme.withOpacity(CTQuestionsPalette.stemGreen, 0.1) : Theme.grey(0.07)
        border.width: 1
        border.color: !root.available ? Theme.grey(0.1)
                    : root.selected ? Theme.withOpacity(CTQuestionsPalette.stemGreen, 0.45) : Theme.grey(0.13)
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight

        RowLayout {
            id: content

            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 10

            Symbol {
                name: root.selected && root.available ? "largecircle.fill.circle" : "circle"
                size: 14
                color: !root.available ? CTQuestionsPalette.dim
                     : root.selected ? CTQuestionsPalette.stemGreen : Theme.grey(0.3)
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                AppText {
                    Layout.fillWidth: true
                    text: root.title
                    weight: Theme.medium
                    color: root.available ? Theme.textPrimary : Theme.grey(0.45)
                    wrapMode: Text.WordWrap
                }
                AppText {
                    Layout.fillWidth: true
                    visible: root.detail !== ""
                    text: root.detail
                    textStyle: "subheadline"
                    color: root.available ? CTQuestionsPalette.subtle : Theme.grey(0.48)
                    wrapMode: Text.WordWrap
                }
            }
            Rectangle {
                objectName: "bestGuessBadge"
                visible: root.showsBestGuess
                implicitWidth: badgeText.implicitWidth + 12
                implicitHeight: badgeText.implicitHeight + 4
                radius: height / 2
                color: Theme.withOpacity(CTQuestionsPalette.keyBlue, 0.14)

                AppText {
                    id: badgeText

                    anchors.centerIn: parent
                    text: L10n.string("BEST GUESS", L10n.revision)
                    size: 9
                    weight: Theme.bold
                    tracking: 0.4
                    color: CTQuestionsPalette.keyBlue
                }
            }
        }
    }
}
