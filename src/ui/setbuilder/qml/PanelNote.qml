import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A note box inside a panel: a quiet line on a dark rounded fill.
Rectangle {
    id: root

    property string text

    implicitHeight: label.implicitHeight + 20
    radius: 8
    color: Theme.black(0.14)

    AppText {
        id: label
        x: 10
        y: 10
        width: root.width - 20
        text: root.text
        size: 11
        weight: Font.Medium
        color: Theme.grey(0.48)
        wrapMode: Text.Wrap
    }
}
