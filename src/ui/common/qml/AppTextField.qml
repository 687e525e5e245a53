import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// A one-line text input: "roundedBorder" (a faint field with a rounded outline that turns green
// with focus) or "plain" (the text alone, for inputs that sit in a design's own card). `secure`
// hides what is typed. Return and Enter pass on to the sheet's default button, unless
// `returnKeyInert` keeps them in the field.
T.TextField {
    id: root

    /// "roundedBorder" or "plain".
    property string look: "roundedBorder"
    /// Hides the characters (a password entry).
    property bool secure: false
    /// Return and Enter do nothing here: the field submits nothing and no default button answers
    /// them (forms whose fields must not act on Return).
    property bool returnKeyInert: false

    Keys.onReturnPressed: (event) => event.accepted = root.returnKeyInert
    Keys.onEnterPressed: (event) => event.accepted = root.returnKeyInert

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding, 60)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    leftPadding: look === "plain" ? 0 : 8
    rightPadding: look === "plain" ? 0 : 8
    topPadding: look === "plain" ? 0 : 5
    bottomPadding: look === "plain" ? 0 : 5
    opacity: enabled ? 1 : 0.5

    echoMode: secure ? TextInput.Password : TextInput.Normal
    passwordCharacter: "\u2022"
    color: Theme.textPrimary
    placeholderTextColor: Theme.placeholderText
    selectionColor: Theme.withOpacity(Theme.green, 0.45)
    selectedTextColor: Theme.textPrimary
    verticalAlignment: TextInput.AlignVCenter
    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize

    Text {
        x: root.leftPadding
        y: root.topPadding
        width: root.width - (root.leftPadding + root.rightPadding)
        height: root.height - (root.topPadding + root.bottomPadding)
        text: root.placeholderText
        textFormat: Text.PlainText
        font: root.font
        color: root.placeholderTextColor
        verticalAlignment: root.verticalAlignment
        elide: Text.ElideRight
        renderType: root.renderType
        visible: !root.length && !root.preeditText
    }

    // A plain field draws no outline of its own (its card does): with the focus it gets the ring,
    // so the field typing goes to shows more than a thin caret.
    Rectangle {
        objectName: "textField.focusRing"
        anchors.fill: parent
        z: 1
        visible: root.look === "plain" && root.activeFocus
        radius: root.background && root.background.radius !== undefined ? root.background.radius : Theme.radiusXS
        color: "transparent"
        border.width: Theme.focusRingWidth
        border.color: Theme.focusRing
    }

    background: Rectangle {
        implicitWidth: 160
        implicitHeight: root.look === "plain" ? 0 : 26
        visible: root.look !== "plain"
        radius: Theme.radiusXS
        color: Theme.white(0.05)
        border.width: root.activeFocus ? 2 : 1
        border.color: root.activeFocus ? Theme.withOpacity(Theme.green, 0.8) : Theme.white(0.15)
    }
}
