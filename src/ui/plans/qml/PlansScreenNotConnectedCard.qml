import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common

// The card shown while Planning Center is not connected; pressing it opens the setup.
T.AbstractButton {
    id: root

    /// Why, when Planning Center refused the saved key: its title and line in place of the card's own.
    property string reasonTitle: ""
    property string reason: ""
    Keys.onReturnPressed: (event) => ButtonKeys.press(root, event)
    Keys.onEnterPressed: (event) => ButtonKeys.press(root, event)

    FocusRing {
        control: root
    }

    implicitWidth: content.implicitWidth + 32
    implicitHeight: content.implicitHeight + 28
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: root.down ? 0.8 : 1

    background: Rectangle {
        radius: Theme.radiusM
        color: Theme.regularMaterial
        border.width: root.visualFocus ? 2 : 1
        border.color: Theme.withOpacity(Theme.amber, root.visualFocus ? 0.8 : 0.45)
    }

    contentItem: Item {
        RowLayout {
            id: content

            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 14
            anchors.bottomMargin: 14
            spacing: 12

            Symbol {
                name: "exclamationmark.triangle.fill"
                size: 14
                color: Theme.amber
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                AppText {
                    Layout.fillWidth: true
                    text: root.reasonTitle !== "" ? root.reasonTitle.toUpperCase()
                                                  : L10n.string("service.pco_not_connected.title", L10n.revision)
                    size: 11
                    weight: Theme.bold
                    tracking: 0.6
                    color: Theme.amber
                    wrapMode: Text.Wrap
                }

                AppText {
                    Layout.fillWidth: true
                    text: root.reason !== "" ? root.reason
                                             : L10n.string("service.pco_not_connected.subtitle", L10n.revision)
                    size: 12
                    color: Theme.white(0.7)
                    wrapMode: Text.Wrap
                }
            }

            Symbol {
                name: "chevron.right"
                size: 11
                color: Theme.white(0.5)
            }
        }
    }
}
