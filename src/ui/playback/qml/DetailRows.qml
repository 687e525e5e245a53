import QtQuick

// A column of detail rows from a list of {label, text, reported}.
Column {
    id: root

    /// The rows, in order.
    property var rows: []

    spacing: 8

    Repeater {
        model: root.rows

        DetailRow {
            required property var modelData

            width: root.width
            label: modelData.label
            value: modelData.text
            reported: modelData.reported
        }
    }
}
