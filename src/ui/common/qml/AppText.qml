import QtQuick
import Corvalune.Theme

// Text in the app's type: a named text style ("title", "headline", "subheadline", ...) or an
// explicit size and weight, white unless told otherwise, and plain text by default so that text
// from the engine, files or URLs is never read as markup.
Text {
    id: root

    /// One of Theme.textStyles' names; ignored for the size when `size` is set.
    property string textStyle: "body"
    /// Point size; 0 takes the text style's.
    property real size: 0
    /// Weight (Theme.regular, Theme.medium, Theme.semibold, Theme.bold); -1 takes the style's.
    property int weight: -1
    /// Extra letter spacing in points.
    property real tracking: 0
    /// Whether to use the monospaced face.
    property bool monospaced: false

    color: Theme.textPrimary
    textFormat: Text.PlainText
    font.family: monospaced ? Theme.monospacedFontFamily : Theme.fontFamily
    font.pixelSize: size > 0 ? size : _private.style.size
    font.weight: weight >= 0 ? weight : _private.style.weight
    font.letterSpacing: tracking

    QtObject {
        id: _private

        readonly property var style: {
            const style = Theme.textStyles[root.textStyle];
            if (style === undefined) {
                console.warn("Unknown text style:", root.textStyle);
                return Theme.textStyles["body"];
            }
            return style;
        }
    }
}
