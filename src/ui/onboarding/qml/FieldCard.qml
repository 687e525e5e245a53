import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// One input of the sign-in form in its card: the caption, a divider, the input (and, for a
// password, the show/hide button).
Rectangle {
    id: root

    property string caption: ""
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias input: input
    property bool isPassword: false
    property bool revealed: false
    property bool busy: false

    signal edited(string text)
    signal revealToggled()
    /// Return or Enter in the input: the form's own action, which the page runs when it can.
    signal submitted()

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight
    radius: 12
    color: Theme.regularMaterial
    border.width: 1
    border.color: Theme.white(0.12)

    ColumnLayout {
        id: column

        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        AppText {
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            size: 10
            weight: Theme.semibold
            tracking: 0.6
            color: Theme.grey(0.3)
            text: root.caption.toUpperCase()
        }
        Divider { Layout.fillWidth: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            AppTextField {
                id: input

                Layout.fillWidth: true
                look: "plain"
                // Return stays in the form: the page decides what it does (no sheet's default
                // button answers it).
                returnKeyInert: true
                Keys.onReturnPressed: root.submitted()
                Keys.onEnterPressed: root.submitted()
                secure: root.isPassword && !root.revealed
                enabled: !root.busy
                font.pixelSize: 15
                leftPadding: 16
                rightPadding: 16
                topPadding: 14
                bottomPadding: 14
                onTextEdited: root.edited(text)
            }
            AppButton {
                visible: root.isPassword
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.rightMargin: 6
                look: "plain"
                enabled: !root.busy
                contentItem: Item {
                    Symbol {
                        anchors.centerIn: parent
                        name: root.revealed ? "eye.slash" : "eye"
                        size: 13
                        color: Theme.grey(0.58)
                    }
                }
                onClicked: root.revealToggled()
            }
        }
    }
}
