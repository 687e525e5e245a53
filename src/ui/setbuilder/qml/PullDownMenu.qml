import QtQuick
import QtQuick.Controls as C
import Corvalune.Theme
import Corvalune.Common

// A pull-down menu: a button with a symbol and a text that opens a list of entries, the current
// one marked with a check mark. Entries are `[{ text, value, checked }]`; `chosen(value)` reports
// a pick.
AppButton {
    id: root

    property var items: []
    property string tooltip

    signal chosen(var value)

    controlSize: "small"
    font.pixelSize: 12
    onClicked: menu.open()

    WorkspaceToolTip {
        text: root.tooltip
    }

    C.Popup {
        id: menu
        y: root.height + 4
        padding: 6
        background: Rectangle {
            radius: 8
            color: Theme.elevatedSurface
            border.width: 1
            border.color: Theme.white(0.1)
        }

        contentItem: Column {
            spacing: 2

            Repeater {
                model: root.items

                AppButton {
                    id: entry

                    required property var modelData

                    objectName: "menuEntry_" + modelData.value
                    look: "borderless"
                    controlSize: "small"
                    symbol: modelData.checked ? "checkmark" : ""
                    leftPadding: modelData.checked ? 6 : 22
                    text: modelData.text
                    onClicked: {
                        menu.close();
                        root.chosen(entry.modelData.value);
                    }
                }
            }
        }
    }
}
