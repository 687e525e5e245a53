import QtQuick
import Corvalune.Common

// One group of the Preflight Summary: its title over its statuses' badges, as many 112-point
// columns to a row as fit.
Column {
    id: root

    property string title
    property var badges: []

    readonly property int columns: Math.max(1, Math.floor((width + 8) / (112 + 8)))

    spacing: 6

    CaptionText {
        text: root.title
        level: 0.38
    }

    Grid {
        columns: root.columns
        columnSpacing: 8
        rowSpacing: 8

        Repeater {
            model: root.badges

            Item {
                required property var modelData

                width: (root.width - (root.columns - 1) * 8) / root.columns
                height: badge.implicitHeight

                ReadinessBadge {
                    id: badge
                    objectName: "preflightBadge_" + parent.modelData.status
                    text: parent.modelData.text
                    status: parent.modelData.status
                }
            }
        }
    }
}
