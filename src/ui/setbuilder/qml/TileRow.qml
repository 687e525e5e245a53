import QtQuick
import QtQuick.Layouts

// A line of labelled-value tiles that share the width equally, aligned at their tops. Tiles are
// `[{ label, value, detail }]`.
RowLayout {
    id: root

    property var tiles: []
    property int detailLines: 1

    spacing: 10

    Repeater {
        model: root.tiles

        LabeledValue {
            required property var modelData
            required property int index

            objectName: "tile_" + index
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            label: modelData.label
            value: modelData.value
            detail: modelData.detail ?? ""
            detailLines: root.detailLines
        }
    }
}
