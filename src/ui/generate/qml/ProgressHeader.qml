import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Generate

// The progress screen's header row: the heading over the plan title, and the status pill whose
// dot pulses while the job runs.
RowLayout {
    id: root

    required property ProgressHeaderCard card
    required property color badgeColor

    spacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 6

        AppText {
            objectName: "progressHeading"
            Layout.fillWidth: true
            text: root.card.heading
            size: 24
            weight: Theme.bold
            wrapMode: Text.WordWrap
        }

        AppText {
            objectName: "progressSubtitle"
            Layout.fillWidth: true
            text: root.card.headerSubtitle
            textStyle: "subheadline"
            color: Theme.white(0.45)
            wrapMode: Text.Wrap
        }
    }

    // The status pill.
    Row {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 4
        spacing: 6

        Item {
            width: 7
            height: 7
            anchors.verticalCenter: parent.verticalCenter

            Rectangle {
                anchors.centerIn: parent
                width: 7 + (root.card.isActive ? 10 : 8)
                height: width
                radius: width / 2
                color: Theme.withOpacity(root.badgeColor, root.card.isActive ? 0.25 : 0.2)
            }

            Rectangle {
                id: dot

                anchors.fill: parent
                radius: width / 2
                color: root.badgeColor

                SequentialAnimation on opacity {
                    running: root.card.isActive
                    loops: Animation.Infinite
                    alwaysRunToEnd: false
                    NumberAnimation { from: 1; to: 0.35; duration: 900; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 0.35; to: 1; duration: 900; easing.type: Easing.InOutQuad }
                }
            }
        }

        AppText {
            objectName: "progressBadge"
            anchors.verticalCenter: parent.verticalCenter
            text: root.card.badgeText
            size: 11
            weight: Theme.semibold
            color: root.badgeColor
        }
    }
}
