import QtQuick
import Corvalune.Theme
import Corvalune.Common

// The capsule that says plans are loading: a small spinner and "Loading plans…" on the regular
// material, outlined faintly.
Rectangle {
    id: root

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 12
    radius: height / 2
    color: Theme.regularMaterial
    border.width: 1
    border.color: Theme.white(0.12)

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 7

        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            controlSize: "mini"
            running: root.visible
        }

        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.string("service.plans.loading", L10n.revision)
            size: 11
            weight: Theme.medium
            color: Theme.white(0.72)
        }
    }
}
