import QtQuick
import QtQuick.Shapes
import Corvalune.Theme

// A rounded outline whose colour runs from `topColor` at the top to `bottomColor` at the bottom
// (the designs' "gradient border"); lay it over the element it outlines.
Shape {
    id: root

    property real radius: Theme.radiusM
    property real lineWidth: 1
    property color topColor: Theme.white(0.18)
    property color bottomColor: Theme.white(0.04)

    // A ring: the outer rounded rectangle minus the inner one, filled by the even-odd rule.
    function roundedRect(x: real, y: real, w: real, h: real, r: real): string {
        r = Math.max(0, Math.min(r, w / 2, h / 2));
        return "M" + (x + r) + " " + y + "H" + (x + w - r)
             + "A" + r + " " + r + " 0 0 1 " + (x + w) + " " + (y + r) + "V" + (y + h - r)
             + "A" + r + " " + r + " 0 0 1 " + (x + w - r) + " " + (y + h) + "H" + (x + r)
             + "A" + r + " " + r + " 0 0 1 " + x + " " + (y + h - r) + "V" + (y + r)
             + "A" + r + " " + r + " 0 0 1 " + (x + r) + " " + y + "Z";
    }

    ShapePath {
        strokeColor: "transparent"
        strokeWidth: -1
        fillRule: ShapePath.OddEvenFill
        fillGradient: LinearGradient {
            x1: 0
            y1: 0
            x2: 0
            y2: root.height
            GradientStop { position: 0; color: root.topColor }
            GradientStop { position: 1; color: root.bottomColor }
        }

        PathSvg {
            path: root.width <= 0 || root.height <= 0 ? ""
                : root.roundedRect(0, 0, root.width, root.height, root.radius)
                  + root.roundedRect(root.lineWidth, root.lineWidth, root.width - 2 * root.lineWidth,
                                     root.height - 2 * root.lineWidth, root.radius - root.lineWidth)
        }
    }
}
