import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// A card: content on the regular material in a rounded rectangle with the gradient border, and,
// when `raised`, a 1-point highlight along the top edge and a soft shadow. The content sets its
// own paddings (the designs give them per card); `padding` adds to them.
T.Pane {
    id: root

    property real radius: Theme.radiusM
    /// Fill of the card.
    property color fillColor: Theme.regularMaterial
    /// Opacities of the border at the top and the bottom; no border when both are 0.
    property real borderTopOpacity: 0.18
    property real borderBottomOpacity: 0.04
    /// Top highlight and shadow.
    property bool raised: true
    property color shadowColor: Theme.black(0.35)
    property real shadowBlur: 10
    property real shadowOffsetY: 4

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 0

    background: Item {
        SoftShadow {
            anchors.fill: parent
            visible: root.raised
            radius: root.radius
            color: root.shadowColor
            blur: root.shadowBlur
            offsetY: root.shadowOffsetY
        }

        Rectangle {
            anchors.fill: parent
            radius: root.radius
            color: root.fillColor
        }

        // The top highlight: a rounded strip 1 point high, inset 1 point.
        Rectangle {
            visible: root.raised
            x: 1
            y: 1
            width: parent.width - 2
            height: 1
            radius: 0.5
            color: Theme.white(0.06)
        }

        GradientBorder {
            anchors.fill: parent
            visible: root.borderTopOpacity > 0 || root.borderBottomOpacity > 0
            radius: root.radius
            topColor: Theme.white(root.borderTopOpacity)
            bottomColor: Theme.white(root.borderBottomOpacity)
        }
    }
}
