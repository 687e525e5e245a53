import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common

// One of the stems a stem lane may take, as a small radio chip: the role's name, the engine's guess
// marked. The whole chip is the button.
T.AbstractButton {
    id: root
    Keys.onReturnPressed: (event) => ButtonKeys.press(root, event)
    Keys.onEnterPressed: (event) => ButtonKeys.press(root, event)

    FocusRing {
        control: root
    }

    property string title: ""
    property bool selected: false
    property bool showsBestGuess: false
    /// The widest the chip may grow; a longer name wraps.
    property real maximumWidth: 10000

    implicitWidth: Math.min(content.implicitWidth + 20, maximumWidth)
    implicitHeight: content.implicitHeight + 12
    hoverEnabled: true
    Accessible.role: Accessible.RadioButton
    Accessible.checked: selected
    Accessible.name: title

    background: Rectangle {
        radius: 6
        color: root.selected ? Theme.withOpacity(CTQuestionsPalette.stemGreen, 0.1)
             : root.hovered ? Theme.grey(0.1) : Theme.grey(0.07)
        border.width: 1
        border.color: root.selected ? Theme.withOpacity(CTQuestionsPalette.stemGreen, 0.45) : Theme.grey(0.13)
    }

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight

        RowLayout {
            id: content

            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 6

            Symbol {
                name: root.selected ? "largecircle.fill.circle" : "circle"
                size: 12
                color: root.selected ? CTQuestionsPalette.stemGreen : Theme.grey(0.3)
            }
            AppText {
                Layout.fillWidth: true
                Layout.maximumWidth: root.maximumWidth - 60
                text: root.title
                textStyle: "subheadline"
                weight: Theme.medium
                color: Theme.textPrimary
                wrapMode: Text.WordWrap
            }
            Rectangle {
                objectName: "bestGuessBadge"
                visible: root.showsBestGuess
                implicitWidth: badgeText.implicitWidth + 10
                implicitHeight: badgeText.implicitHeight + 4
                radius: height / 2
                color: Theme.withOpacity(CTQuestionsPalette.keyBlue, 0.14)

                AppText {
                    id: badgeText

                    anchors.centerIn: parent
                    text: L10n.string("BEST GUESS", L10n.revision)
                    size: 8
                    weight: Theme.bold
                    tracking: 0.4
                    color: CTQuestionsPalette.keyBlue
                }
            }
        }
    }
}
