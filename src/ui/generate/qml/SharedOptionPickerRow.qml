import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// A labelled option row ending in a picker of fixed width: the symbol, the title over the
// subtitle, and the caller's control (its only child) at `pickerWidth`.
RowLayout {
    id: root

    required property string icon
    required property string title
    required property string subtitle
    property real pickerWidth: 160
    /// The control at the row's end.
    default property alias picker: pickerSlot.data

    spacing: 12

    Symbol {
        name: root.icon !== "" ? root.icon : "circle"
        size: 14
        color: Theme.green
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        AppText {
            Layout.fillWidth: true
            text: root.title
            size: 14
            weight: Theme.medium
            wrapMode: Text.Wrap
        }

        AppText {
            Layout.fillWidth: true
            text: root.subtitle
            size: 11
            color: Theme.grey(0.45)
            wrapMode: Text.Wrap
        }
    }

    Item {
        id: pickerSlot

        Layout.preferredWidth: root.pickerWidth
        Layout.minimumWidth: root.pickerWidth
        Layout.maximumWidth: root.pickerWidth
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
}
