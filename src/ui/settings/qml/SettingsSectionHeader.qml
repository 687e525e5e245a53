import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The header row of a settings card: a small spaced-out caption, then a divider across the card.
ColumnLayout {
    id: root

    /// The caption, already in its words.
    required property string text

    Layout.fillWidth: true
    spacing: 0

    AppText {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 8
        text: root.text
        size: 10
        weight: Theme.semibold
        tracking: 0.6
        color: Theme.grey(0.3)
        elide: Text.ElideRight
    }

    Divider {
        Layout.fillWidth: true
    }
}
