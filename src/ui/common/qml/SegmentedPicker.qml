import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// A segmented picker: one segment per option, the chosen one raised. Options are
// `[{ text: "…", value: … }]` (an option with `enabled: false` is shown but cannot be chosen);
// `currentValue` is the chosen value and `activated(value)` reports a
// choice, so a screen binds both ways with
//     currentValue: controller.filter
//     onActivated: (value) => controller.filter = value
// No label is ever cut: the segments are equally wide where the widest label fits each of them,
// else each is as wide as its own label and shares out what is left, and in less room than the
// labels need together they wrap onto more lines and the picker grows taller for them.
Item {
    id: root

    /// The options, in order: objects with `text` and `value`.
    property var options: []
    /// The chosen option's value.
    property var currentValue
    /// Whether the picker takes input.
    property bool enabled: true

    /// The user picked the option with `value` (also when it already was the current one).
    signal activated(var value)

    implicitWidth: _private.widestLabel * options.length + 4
    implicitHeight: Math.max(24, _private.tallestLabel + 8)
    opacity: enabled ? 1 : 0.4

    QtObject {
        id: _private

        // The width each label needs on one line, with the segment's room around it.
        readonly property var labelWidths: root.options.map(option => Math.ceil(metrics.advanceWidth(option.text)) + 24)
        readonly property real widestLabel: labelWidths.reduce((widest, width) => Math.max(widest, width), 0)
        readonly property real allLabels: labelWidths.reduce((sum, width) => sum + width, 0)

        // The height of the tallest label as laid out (more than a line where the labels wrap).
        readonly property real tallestLabel: {
            let tallest = 0;
            for (let i = 0; i < row.children.length; ++i) {
                const segment = row.children[i];
                if (segment.implicitContentHeight !== undefined)
                    tallest = Math.max(tallest, segment.implicitContentHeight);
            }
            return tallest;
        }

        // Every segment as wide as the widest label needs, as on the platform, where that fits;
        // else each label's own width and an equal share of the rest; else a share of the room
        // in the measure of its label.
        function segmentWidth(index) {
            const count = root.options.length;
            const room = row.width;
            if (count === 0)
                return 0;
            if (widestLabel * count <= room)
                return room / count;
            if (allLabels <= room)
                return labelWidths[index] + (room - allLabels) / count;
            return room * labelWidths[index] / allLabels;
        }
    }

    FontMetrics {
        id: metrics

        font.family: Theme.fontFamily
        font.pixelSize: Theme.calloutSize
        font.weight: Theme.semibold
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusXS + 1
        color: Theme.white(0.07)
        border.width: 1
        border.color: Theme.white(0.1)
    }

    Row {
        id: row

        x: 2
        y: 2
        width: Math.max(0, root.width - 4)
        height: Math.max(0, root.height - 4)

        Repeater {
            model: root.options

            T.AbstractButton {
                id: segment
                Keys.onReturnPressed: (event) => ButtonKeys.press(segment, event)
                Keys.onEnterPressed: (event) => ButtonKeys.press(segment, event)

                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === root.currentValue

                objectName: "segment." + modelData.value

                width: _private.segmentWidth(index)
                height: row.height
                enabled: root.enabled && modelData.enabled !== false
                hoverEnabled: true
                text: modelData.text
                onClicked: root.activated(modelData.value)

                FocusRing {
                    control: segment
                    controlRadius: Theme.radiusXS
                }

                background: Rectangle {
                    radius: Theme.radiusXS
                    color: segment.selected ? Theme.white(segment.down ? 0.22 : 0.28)
                                            : Theme.white(segment.down ? 0.1 : segment.hovered ? 0.05 : 0)
                }

                contentItem: Text {
                    id: segmentLabel

                    objectName: "segmentLabel"
                    text: segment.text
                    textFormat: Text.PlainText
                    // A single unavailable segment is dimmed; a disabled picker dims as a whole.
                    opacity: segment.enabled || !root.enabled ? 1 : 0.4
                    leftPadding: 4
                    rightPadding: 4
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    color: segment.selected ? Theme.textPrimary : Theme.grey(0.7)
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.calloutSize
                    font.weight: segment.selected ? Theme.semibold : Theme.medium
                }
            }
        }
    }
}
