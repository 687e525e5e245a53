import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The common frame of the song sheets: the heading, the fields and the two buttons, 380 points
// wide on the sheets' dark grey.
ColumnLayout {
    id: root

    required property string heading
    required property string confirmText
    property bool canConfirm: true
    /// The fields between heading and buttons.
    default property alias fields: fieldSlot.data
    /// The confirming button: the sheet's default button, pressed by Return.
    readonly property AppButton confirmButton: confirmControl

    signal cancel()
    signal confirm()

    width: 380
    spacing: 16

    AppText {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 24
        text: root.heading
        size: 15
        weight: Theme.semibold
    }

    Item {
        id: fieldSlot

        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        Layout.bottomMargin: 24
        spacing: 12

        AppButton {
            objectName: "songSheet.cancel"
            look: "plain"
            labelColor: Theme.grey(0.6)
            text: L10n.string("common.cancel", L10n.revision)
            onClicked: root.cancel()
        }

        AppButton {
            id: confirmControl

            objectName: "songSheet.confirm"
            look: "plain"
            labelColor: Theme.green
            enabled: root.canConfirm
            text: root.confirmText
            onClicked: root.confirm()
        }
    }
}
