import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// A segmented picker: one segment per option, the chosen one raised. Options are
// `[{ text: "…", value: … }]` (an option with `enabled: false` is shown but cannot be chosen);
// `currentValue` is the chosen value and `activated(value)` reports a
// choice, so a screen binds both ways with
//     currentValue: controller.filter
//     onActivated: (value) => controller.filter = value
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
    implicitHeight: 24
    opacity: enabled ? 1 : 0.4

    QtObject {
        id: _private

        // Every segment is as wide as the widest label needs, as on the platform.
        readonly property real widestLabel: {
            let widest = 0;
            for (const option of root.options) {
                widest = Math.max(widest, metrics.advanceWidth(option.text));
            }
            return Math.ceil(widest) + 24;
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

        anchors.fill: parent
        anchors.margins: 2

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

                width: root.options.length > 0 ? row.width / root.options.length : 0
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

                    text: segment.text
                    textFormat: Text.PlainText
                    // A single unavailable segment is dimmed; a disabled picker dims as a whole.
                    opacity: segment.enabled || !root.enabled ? 1 : 0.4
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    color: segment.selected ? Theme.textPrimary : Theme.grey(0.7)
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.calloutSize
                    font.weight: segment.selected ? Theme.semibold : Theme.medium
                }
            }
        }
    }
}
