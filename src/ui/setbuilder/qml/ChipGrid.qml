import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A titled grid of capsule chips, as many columns of at least 92 points as fit.
Column {
    id: root

    property string title
    property var items: []

    spacing: 6

    CaptionText {
        text: root.title
    }

    Flow {
        width: root.width
        spacing: 6

        Repeater {
            model: root.items

            Rectangle {
                required property string modelData

                width: Math.max(92, chip.implicitWidth + 14)
                height: chip.implicitHeight + 8
                radius: height / 2
                color: Theme.white(0.07)

                AppText {
                    id: chip
                    x: 7
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.modelData
                    size: 10
                    weight: Font.DemiBold
                    color: Theme.grey(0.72)
                    maximumLineCount: 1
                }
            }
        }
    }
}
