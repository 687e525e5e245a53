import QtQuick
import Corvalune.Theme
import Corvalune.Common

// The tempo stepper: up and down by half a beat per minute, never leaving 40 to 240.
Column {
    id: root

    /// The tempo shown.
    required property real value
    /// Ink of the arrows.
    property color tint: Theme.grey(0.75)

    /// The user stepped to `value`.
    signal stepped(real value)

    spacing: 0

    Repeater {
        model: [1, -1]

        AppButton {
            id: stepButton

            required property int modelData

            objectName: stepButton.modelData > 0 ? "stepper.up" : "stepper.down"
            look: "plain"
            width: 14
            height: 10
            enabled: stepButton.modelData > 0 ? root.value < GenerateStyle.maximumBpm : root.value > GenerateStyle.minimumBpm
            onClicked: {
                const next = root.value + stepButton.modelData * GenerateStyle.bpmStep;
                root.stepped(Math.min(GenerateStyle.maximumBpm, Math.max(GenerateStyle.minimumBpm, next)));
            }

            contentItem: Symbol {
                name: stepButton.modelData > 0 ? "chevron.up" : "chevron.down"
                size: 9
                color: root.tint
            }
        }
    }
}
