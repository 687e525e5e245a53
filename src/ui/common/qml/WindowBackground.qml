import QtQuick
import QtQuick.Shapes
import Corvalune.Theme

// The screens' backdrop: the window base with two faint radial glows that fade to clear, green
// low on the right and blue-violet high on the left. Centres are fractions of the size, radii
// in points.
Rectangle {
    id: root

    property color firstGlowColor: Theme.green
    property real firstGlowOpacity: 0.05
    property point firstGlowCenter: Qt.point(0.85, 0.9)
    property real firstGlowRadius: 280
    property color secondGlowColor: Theme.glowBlue
    property real secondGlowOpacity: 0.04
    property point secondGlowCenter: Qt.point(0.1, 0.05)
    property real secondGlowRadius: 220

    color: Theme.windowBase

    component Glow: Shape {
        id: glow

        required property color tint
        required property point center
        required property real radius

        anchors.fill: parent

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: glow.center.x * glow.width
                centerY: glow.center.y * glow.height
                centerRadius: glow.radius
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0; color: glow.tint }
                GradientStop { position: 1; color: Qt.rgba(glow.tint.r, glow.tint.g, glow.tint.b, 0) }
            }

            PathSvg {
                path: "M0 0H" + glow.width + "V" + glow.height + "H0Z"
            }
        }
    }

    Glow {
        tint: Theme.withOpacity(root.firstGlowColor, root.firstGlowOpacity)
        center: root.firstGlowCenter
        radius: root.firstGlowRadius
    }

    Glow {
        tint: Theme.withOpacity(root.secondGlowColor, root.secondGlowOpacity)
        center: root.secondGlowCenter
        radius: root.secondGlowRadius
    }
}
