import QtQuick
import QtQuick.Shapes

// One symbol from the Symbols table, drawn in a square of `size` in `color`.
Item {
    id: root

    /// Name of the symbol in the Symbols table, for example "checkmark.circle.fill".
    required property string name
    /// Edge length of the square the symbol is drawn in.
    property real size: Theme.bodySize + 3
    /// Ink of the symbol.
    property color color: Theme.textPrimary

    implicitWidth: size
    implicitHeight: size

    // The geometry renderer of hardware scene graphs does not smooth edges; multisampling the
    // symbol's layer does. The software renderer smooths by itself.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.samples: 4

    QtObject {
        id: _private

        // Looked up once per name, so an unknown name warns once.
        readonly property var entry: Symbols.entry(root.name)
        readonly property string strokePath: entry.stroke
        readonly property string fillPath: entry.fill
    }

    Shape {
        width: 24
        height: 24
        antialiasing: true
        transform: Scale {
            xScale: root.width / 24
            yScale: root.height / 24
        }

        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin

            PathSvg {
                path: _private.strokePath
            }
        }

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: -1
            fillColor: root.color
            fillRule: ShapePath.OddEvenFill

            PathSvg {
                path: _private.fillPath
            }
        }
    }
}
