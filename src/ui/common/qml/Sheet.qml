import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Corvalune.Theme

// A sheet presented by the window over its content, dimming what lies below. It is bound to a
// flag both ways: it opens while the flag is true, and closing it (Escape, `dismiss()`) writes
// false back. The flag is a property of an object,
//     Sheet { flagTarget: appState.navigation; flagName: "isShowingHistory"; HistorySheet {} }
// or, without a target, the sheet's own `isPresented` (set it, do not bind it: closing writes it).
//
// Keys: Escape closes; Return and Enter press `defaultButton` from anywhere in the sheet, unless
// the item holding the focus takes them itself (a focused button presses itself, an open menu
// chooses, a field marked `returnKeyInert` keeps them); `initialFocusItem` takes the focus as the
// sheet opens.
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
    /// The size the sheet's content is designed for (0: whatever the window has). A window too
    /// small for it grows while the sheet is up, as far as the screen allows, and gets its own
    /// place and size back when the sheet closes, unless the user resized it meanwhile. The
    /// content still lays itself out in whatever it gets.
    property real wantedWidth: 0
    property real wantedHeight: 0
    /// The button Return and Enter press (none: they do nothing); pressed only while enabled.
    property T.AbstractButton defaultButton: null
    /// The item that has the keyboard focus when the sheet opens (none: the sheet itself).
    property Item initialFocusItem: null
    /// The control that takes the keys as the sheet closes when none had them as it opened, or the
    /// one that had them can no longer take them (a button held while its press works, one that
    /// went): the screen's main action, say. None: the keys stay where closing leaves them.
    property Item fallbackFocusItem: null
    /// Whether the window may grow; off where there is no real window to grow (offscreen).
    property bool growsWindow: Qt.platform.pluginName !== "offscreen" && Qt.platform.pluginName !== "minimal"
    /// The room kept around the sheet inside the window.
    readonly property real windowMargin: 16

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
    onAboutToShow: {
        // Whatever opened the sheet gets the keys back when it closes, so Tab goes on from there.
        _private.returnFocusTo = root.parent ? root.parent.Window.activeFocusItem : null;
        _private.returnWithRing = _private.returnFocusTo !== null && _private.returnFocusTo.visualFocus === true;
        _private.growWindow();
        // Marked now, it takes the focus with the sheet, so keys typed while the sheet fades in
        // already reach it.
        if (initialFocusItem !== null)
            initialFocusItem.focus = true;
    }
    onOpened: if (initialFocusItem !== null) initialFocusItem.forceActiveFocus(Qt.PopupFocusReason)
    Component.onCompleted: if (presented) open()
    onClosed: {
        _private.restoreWindow();
        _private.returnFocus();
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

    // Return reaches the sheet's own item only when nothing inside took it.
    Connections {
        target: root.contentItem !== null && root.contentItem.parent !== null ? root.contentItem.parent.Keys : null

        function onReturnPressed(event) {
            _private.pressDefault(event);
        }

        function onEnterPressed(event) {
            _private.pressDefault(event);
        }
    }

    QtObject {
        id: _private

        function pressDefault(event) {
            const button = root.defaultButton;
            event.accepted = button !== null && root.visible;
            if (event.accepted && button.visible)
                ButtonKeys.press(button, event);
        }

        property Item returnFocusTo: null
        // Whether it showed its ring then: reached by Tab, it shows it again, or a keyboard user
        // has the keys back with nothing to say where they are.
        property bool returnWithRing: false

        function usable(item) {
            return item !== null && item.visible && item.enabled;
        }

        function returnFocus() {
            let item = returnFocusTo;
            let withRing = returnWithRing;
            returnFocusTo = null;
            // A press that holds its button while it works takes the keys from it before the sheet
            // it raises opens: they sat with the screen's scope, not a control, and Return did
            // nothing until Tab. The fallback takes them instead, with its ring: nothing else tells
            // where they went.
            const fallback = root.fallbackFocusItem;
            if (usable(fallback) && (!usable(item) || item.activeFocusOnTab !== true)) {
                item = fallback;
                withRing = true;
            }
            // Not when something else has taken the keys meanwhile (another sheet, a field the
            // closing action focused), nor to a control that has gone or can no longer be used.
            if (!usable(item))
                return;
            const window = item.Window.window;
            const focused = window ? window.activeFocusItem : null;
            // Inside a focus scope (a screen in the window's Loader) Qt has already handed it the
            // keys as the popup closed, but as a popup's focus, which shows no ring.
            if (focused === item) {
                if (withRing && item.visualFocus === false)
                    item.focusReason = Qt.TabFocusReason;
                return;
            }
            if (focused === null || focused === window.contentItem || root.contentItem === null
                    || root.contentItem.parent === null || _private.isInside(focused, root.contentItem.parent)
                    || (item === fallback && focused.activeFocusOnTab !== true))
                item.forceActiveFocus(withRing ? Qt.TabFocusReason : Qt.PopupFocusReason);
        }

        function isInside(item, ancestor) {
            for (let it = item; it !== null; it = it.parent) {
                if (it === ancestor)
                    return true;
            }
            return false;
        }

        property Window grownWindow: null
        // The window's place and size before it grew, and the size it was grown to.
        property rect savedGeometry
        property size grownSize

        function growWindow() {
            const window = root.parent ? root.parent.Window.window : null;
            if (!root.growsWindow || window === null || grownWindow !== null)
                return;
            const screen = window.screen;
            const maxWidth = screen ? screen.desktopAvailableWidth : window.width;
            const maxHeight = screen ? screen.desktopAvailableHeight : window.height;
            // The overlay may be shorter than the window (a menu bar above it).
            const chrome = Math.max(0, window.height - root.parent.height);
            // Never smaller than it is; no larger than the screen.
            const width = Math.max(window.width, Math.min(maxWidth, root.wantedWidth + 2 * root.windowMargin));
            const height = Math.max(window.height,
                                    Math.min(maxHeight, root.wantedHeight + 2 * root.windowMargin + chrome));
            if (width <= window.width && height <= window.height)
                return;
            savedGeometry = Qt.rect(window.x, window.y, window.width, window.height);
            grownSize = Qt.size(width, height);
            grownWindow = window;
            // Grow about the window's centre, kept on the screen.
            const left = screen ? screen.virtualX : 0;
            const top = screen ? screen.virtualY : 0;
            window.x = Math.max(left, Math.min(window.x - (width - window.width) / 2, left + maxWidth - width));
            window.y = Math.max(top, Math.min(window.y - (height - window.height) / 2, top + maxHeight - height));
            window.width = width;
            window.height = height;
        }

        // Back to the very place and size it had: worked out from where it was grown to, a window
        // the screen's edge held back on growing would move a little further each time. A window
        // the user resized meanwhile, larger or smaller, keeps the size the user gave it.
        function restoreWindow() {
            const window = grownWindow;
            grownWindow = null;
            if (window === null || window.width !== grownSize.width || window.height !== grownSize.height)
                return;
            window.x = savedGeometry.x;
            window.y = savedGeometry.y;
            window.width = savedGeometry.width;
            window.height = savedGeometry.height;
        }
    }
}
