import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// A button in one of the looks the designs name:
//   "borderedProminent"  filled with `tint`, dark label (primary actions)
//   "bordered"           faint fill and outline, white label
//   "plain"              no chrome: the label alone (a design's own label goes in contentItem)
//   "borderless"         no chrome, with a faint highlight while hovered or pressed
//   "link"               no chrome, label in the link colour
// at a control size of "mini", "small", "regular" or "large". Pressed buttons darken (or dim, for
// the looks without chrome); disabled ones are drawn at reduced opacity and take no input. With
// the keyboard focus, Return and Enter press it as Space does.
T.Button {
    id: root

    /// The look: "borderedProminent", "bordered", "plain", "borderless" or "link".
    property string look: "bordered"
    /// "mini", "small", "regular" or "large".
    property string controlSize: "regular"
    /// Symbol drawn before the title; none when empty.
    property string symbol: ""
    /// Fill of the prominent look and ink of the link look.
    property color tint: look === "link" ? Theme.blue : Theme.green
    /// Colour of title and symbol.
    property color labelColor: look === "borderedProminent" ? Theme.ink
                             : look === "link" ? tint : Theme.textPrimary
    /// Corner radius of the looks with chrome.
    property real radius: _private.metrics.radius

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: _private.chromeless ? 0 : _private.metrics.padding
    rightPadding: _private.chromeless ? 0 : _private.metrics.padding
    topPadding: _private.chromeless ? 0 : 3
    bottomPadding: _private.chromeless ? 0 : 3
    spacing: _private.metrics.spacing
    opacity: enabled ? 1 : 0.4
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    // Space is the control's own; Return and Enter would otherwise pass by to the sheet's default
    // button or to nothing. A held key presses once.
    Keys.onReturnPressed: (event) => ButtonKeys.press(root, event)
    Keys.onEnterPressed: (event) => ButtonKeys.press(root, event)

    font.family: Theme.fontFamily
    font.pixelSize: _private.metrics.font
    font.weight: look === "borderedProminent" ? Theme.semibold : Theme.medium

    QtObject {
        id: _private

        readonly property var sizes: ({
            "mini": { font: 10, height: 16, padding: 6, spacing: 3, radius: 4, symbol: 9 },
            "small": { font: 11, height: 22, padding: 9, spacing: 4, radius: 5, symbol: 10 },
            "regular": { font: 13, height: 28, padding: 12, spacing: 6, radius: 6, symbol: 12 },
            "large": { font: 15, height: 36, padding: 16, spacing: 8, radius: 8, symbol: 14 }
        })
        readonly property var metrics: {
            const metrics = sizes[root.controlSize];
            if (metrics === undefined) {
                console.warn("Unknown control size:", root.controlSize);
                return sizes["regular"];
            }
            return metrics;
        }
        readonly property bool knownLook: ["borderedProminent", "bordered", "plain", "borderless",
                                           "link"].indexOf(root.look) >= 0
        readonly property bool chromeless: root.look === "plain" || root.look === "link"
        readonly property color fill: {
            switch (root.look) {
            case "borderedProminent":
                return root.down ? Qt.darker(root.tint, 1.25)
                                 : root.hovered ? Qt.lighter(root.tint, 1.08) : root.tint;
            case "bordered":
                return Theme.white(root.down ? 0.2 : root.hovered ? 0.14 : 0.1);
            case "borderless":
                return Theme.white(root.down ? 0.14 : root.hovered ? 0.08 : 0);
            default:
                return "transparent";
            }
        }

        // As a click does (a checkable button toggles first); a held key presses once.
        Component.onCompleted: {
            if (!knownLook) {
                console.warn("Unknown button look:", root.look);
            }
        }
    }

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        // Chromeless buttons show being pressed by dimming their label.
        opacity: _private.chromeless && root.down ? 0.6 : 1

        Row {
            id: label

            anchors.centerIn: parent
            spacing: root.spacing

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.symbol !== ""
                name: root.symbol !== "" ? root.symbol : "circle"
                size: _private.metrics.symbol
                color: root.labelColor
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.text !== ""
                text: root.text
                textFormat: Text.PlainText
                font: root.font
                color: root.labelColor
            }
        }
    }

    background: Rectangle {
        implicitHeight: _private.chromeless ? 0 : _private.metrics.height
        implicitWidth: implicitHeight
        visible: !_private.chromeless
        radius: root.radius
        color: _private.fill
        border.width: root.look === "bordered" ? 1 : 0
        border.color: Theme.white(0.14)
    }

    FocusRing {
        control: root
        controlRadius: _private.chromeless ? 3 : root.radius
    }
}
