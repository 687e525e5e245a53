import QtQuick
import Corvalune.Theme

// One symbol from the Symbols table, drawn from the icon font in a square of `size` in `color`.
Item {
    id: root

    /// Name of the symbol in the Symbols table, for example "checkmark.circle.fill".
    required property string name
    /// The symbol's point size as the designs give it; the square it takes is this size.
    property real size: Theme.bodySize + 3
    /// Ink of the symbol.
    property color color: Theme.textPrimary

    implicitWidth: size
    implicitHeight: size

    Text {
        // The font's glyphs leave a sixth of the em box empty around the drawing, where a design's
        // symbol fills its point size; scaling the em box up makes the two the same size.
        anchors.centerIn: parent
        width: root.width * 1.2
        height: root.height * 1.2
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: Symbols.glyph(root.name)
        textFormat: Text.PlainText
        color: root.color
        font.family: IconFont.family
        font.pixelSize: Math.max(1, Math.round(Math.min(root.width, root.height) * 1.2))
        // Icon fonts have no kerning or spacing worth shaping for.
        font.kerning: false
        renderType: Text.QtRendering
    }
}
