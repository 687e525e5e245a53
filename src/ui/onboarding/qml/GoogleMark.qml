import QtQuick
import QtQuick.Shapes

// The four-colour Google "G", drawn from strokes computed from the size it is given: a ring of
// four arcs (blue right, red bottom, yellow left, green top) and a blue bar into the centre.
Item {
    id: root

    readonly property real _s: Math.min(width, height)
    readonly property real _w: 0.22 * _s
    readonly property real _r: (_s - _w) / 2
    readonly property real _cx: width / 2
    readonly property real _cy: height / 2

    component Arc: ShapePath {
        property real from: 0
        property real to: 0

        strokeWidth: root._w
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 10
        startX: root._cx + root._r * Math.cos(from * Math.PI / 180)
        startY: root._cy + root._r * Math.sin(from * Math.PI / 180)

        PathAngleArc {
            centerX: root._cx
            centerY: root._cy
            radiusX: root._r
            radiusY: root._r
            startAngle: from
            sweepAngle: to - from
        }
    }

    Shape {
        anchors.fill: parent
        visible: root._s > 0

        Arc { from: -42; to: 40; strokeColor: Qt.rgba(0.258, 0.522, 0.957, 1) }
        Arc { from: 40; to: 142; strokeColor: Qt.rgba(0.918, 0.302, 0.263, 1) }
        Arc { from: 142; to: 215; strokeColor: Qt.rgba(0.984, 0.737, 0.016, 1) }
        Arc { from: 215; to: 318; strokeColor: Qt.rgba(0.204, 0.659, 0.325, 1) }
        ShapePath {
            strokeWidth: root._w
            strokeColor: Qt.rgba(0.258, 0.522, 0.957, 1)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: root._cx + 0.12 * root._r
            startY: root._cy
            PathLine { x: root._cx + 0.95 * root._r; y: root._cy }
        }
    }
}
