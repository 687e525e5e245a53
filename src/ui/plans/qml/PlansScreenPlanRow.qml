import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common

// One plan of the list card: its title line and second line, a chevron, and a separator under
// every row but the page's last. Hovered, focused and pressed rows light up; pressing opens the
// plan.
T.AbstractButton {
    id: root
    Keys.onReturnPressed: (event) => ButtonKeys.press(root, event)
    Keys.onEnterPressed: (event) => ButtonKeys.press(root, event)

    FocusRing {
        control: root
    }

    required property string title
    required property string subtitle
    /// The last row of the page has no separator under it.
    required property bool isLast

    implicitWidth: content.implicitWidth + 32
    implicitHeight: content.implicitHeight + 28 + (root.isLast ? 0 : 1)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    scale: root.down ? 0.995 : 1

    Behavior on scale {
        NumberAnimation { duration: Theme.quickAnimation }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: root.isLast ? 0 : 1
            radius: Theme.radiusS
            color: root.down ? Theme.white(0.12)
                 : root.visualFocus ? Theme.withOpacity(Theme.green, 0.08)
                 : root.hovered ? Theme.white(0.06) : "transparent"
            border.width: root.visualFocus ? 1 : 0
            border.color: Theme.withOpacity(Theme.green, 0.55)

            Behavior on color {
                ColorAnimation { duration: Theme.quickAnimation }
            }
        }

        Rectangle {
            visible: !root.isLast
            x: 16
            y: parent.height - 1
            width: parent.width - 16
            height: 1
            color: Theme.grey(0.13)
        }
    }

    contentItem: Item {
        RowLayout {
            id: content

            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 14
            anchors.bottomMargin: 14 + (root.isLast ? 0 : 1)
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                AppText {
                    Layout.fillWidth: true
                    text: root.title
                    size: 14
                    weight: Theme.semibold
                    elide: Text.ElideRight
                }

                AppText {
                    Layout.fillWidth: true
                    text: root.subtitle
                    size: 12
                    color: Theme.grey(0.45)
                    elide: Text.ElideRight
                }
            }

            Symbol {
                name: "chevron.right"
                size: 11
                color: Theme.grey(0.25)
            }
        }
    }
}
