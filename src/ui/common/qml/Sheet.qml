import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// A sheet presented by the window over its content, dimming what lies below. It is bound to a
// flag both ways: it opens while the flag is true, and closing it (Escape, `dismiss()`) writes
// false back. The flag is a property of an object,
//     Sheet { flagTarget: appState; flagName: "isShowingHistory"; HistorySheet {} }
// or, without a target, the sheet's own `isPresented` (set it, do not bind it: closing writes it).
T.Popup {
    id: root

    /// The object holding the flag, and the flag's property name.
    property QtObject flagTarget: null
    property string flagName: ""
    /// The flag itself when there is no target.
    property bool isPresented: false
    /// Whether the sheet is shown (follows the flag).
    readonly property bool presented: flagTarget !== null && flagName !== "" ? flagTarget[flagName] === true
                                                                            : isPresented
    property real radius: Theme.radiusM
    property color fillColor: Theme.sheetBackground

    /// The sheet was closed by the user or by `dismiss()`.
    signal dismissed()

    /// Closes the sheet and writes false back to its flag.
    function dismiss() {
        close();
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: T.Popup.CloseOnEscape

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    onClosed: {
        if (flagTarget !== null && flagName !== "") {
            if (flagTarget[flagName] === true) {
                flagTarget[flagName] = false;
            }
        } else if (isPresented) {
            isPresented = false;
        }
        dismissed();
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.shortAnimation }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: Theme.shortAnimation; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.quickAnimation }
    }

    background: Item {
        SoftShadow {
            anchors.fill: parent
            radius: root.radius
            color: Theme.black(0.5)
            blur: 24
            offsetY: 8
        }

        Rectangle {
            anchors.fill: parent
            radius: root.radius
            color: root.fillColor
            border.width: 1
            border.color: Theme.white(0.1)
        }
    }

    T.Overlay.modal: Rectangle {
        color: Theme.black(0.45)
    }
}
