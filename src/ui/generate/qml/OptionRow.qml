import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// A row of the options card: the symbol, the title over the description, and its control (its
// only child) at the end.
RowLayout {
    id: row

    required property string icon
    required property string title
    required property string description
    default property alias control: controlSlot.data

    Layout.fillWidth: true
    Layout.leftMargin: 18
    Layout.rightMargin: 18
    Layout.topMargin: 14
    Layout.bottomMargin: 14
    spacing: 12

    Symbol {
        name: row.icon
        size: 14
        color: Theme.green
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        AppText {
            Layout.fillWidth: true
            text: row.title
            size: 14
            weight: Theme.medium
            wrapMode: Text.Wrap
        }

        AppText {
            Layout.fillWidth: true
            text: row.description
            size: 11
            color: Theme.grey(0.45)
            wrapMode: Text.Wrap
        }
    }

    Item {
        id: controlSlot

        implicitWidth: children.length > 0 ? children[0].implicitWidth : 0
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
}
