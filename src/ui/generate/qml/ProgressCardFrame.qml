import QtQuick
import Corvalune.Theme
import Corvalune.Common

// The panel every card of the progress screen lies on: regular material in a rounded rectangle of
// radius 14, 18 points of padding, the card hairline and a soft shadow.
Card {
    id: root

    radius: Theme.radiusL
    padding: 18
    borderTopOpacity: 0.18
    borderBottomOpacity: 0.04
    shadowColor: Theme.black(0.35)
    shadowBlur: 10
    shadowOffsetY: 4
}
