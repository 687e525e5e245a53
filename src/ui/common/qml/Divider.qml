import QtQuick
import QtQuick.Layouts
import Corvalune.Theme

// A hairline between parts, as the platform draws dividers: horizontal across its container (or
// `vertical`). Designs that name a grey for a line set `color`.
Rectangle {
    id: root

    /// A vertical line instead of a horizontal one.
    property bool vertical: false

    implicitWidth: 1
    implicitHeight: 1
    color: Theme.white(0.1)
    Layout.fillWidth: !vertical
    Layout.fillHeight: vertical
}
