import QtQuick
import QtQuick.Window
import Corvalune.Theme
import Corvalune.Common

// Shows the dialog service's requests over the window: alerts as AlertDialog, open panels as the
// folder or file chooser (FileChooser), and answers each. Put one in the main window. When the
// last of them closes the window asks for the keys back (WindowFocus): a chooser is a window of
// its own, and without a window manager nothing hands the keys back when it goes. The control that
// had the keys before gets them back too.
Item {
    id: root

    readonly property DialogRequest request: QmlDialogService.current
    readonly property bool showsAlert: request !== null && request.kind === "alert"
    readonly property bool showsPanel: request !== null && request.kind === "openPanel"

    anchors.fill: parent

    Component.onCompleted: QmlDialogService.attachPresenter(root)
    Component.onDestruction: QmlDialogService.detachPresenter(root)

    // Reads `request` itself: the derived flags may not have caught up yet.
    onRequestChanged: {
        if (request === null) {
            // Once the chooser has gone: it closes after its answer is taken. Only after one was
            // shown: the window's own first request is its own to make.
            if (_private.hasShown) {
                _private.hasShown = false;
                Qt.callLater(_private.takeKeysBack);
            }
            return;
        }
        if (!_private.hasShown)
            _private.returnFocusTo = root.Window.activeFocusItem;
        _private.hasShown = true;
        if (request.kind === "alert") {
            alert.open();
            return;
        }
        chooser.present(request, root);
    }

    AlertDialog {
        id: alert

        objectName: "dialogPresenterAlert"
        title: root.showsAlert ? root.request.messageText : ""
        message: root.showsAlert ? root.request.informativeText : ""
        alertStyle: root.showsAlert ? root.request.alertStyle : "warning"
        buttons: root.showsAlert
                 ? root.request.buttons.map((text, index) => ({
                                                text: text,
                                                role: index === root.request.returnKeyButton ? "default" : ""
                                            }))
                 : []
        onTriggered: (index) => root.request.press(index)
        onClosedWithoutButton: if (root.showsAlert) root.request.cancel()
    }

    // Builds a chooser only when an open panel asks for one.
    FileChooser {
        id: chooser

        objectName: "dialogPresenterChooser"
        selectionColor: Theme.selection
        selectedTextColor: Theme.selectedText
        focusColor: Theme.focusRing
    }

    QtObject {
        id: _private

        property bool hasShown: false
        // The control that had the keys when the first of the requests came: it gets them back,
        // so Tab goes on from the button that opened the chooser.
        property Item returnFocusTo: null

        function takeKeysBack() {
            const item = returnFocusTo;
            returnFocusTo = null;
            if (root.request !== null || root.Window.window === null)
                return;
            WindowFocus.request(root.Window.window);
            const window = root.Window.window;
            const focused = window.activeFocusItem;
            // No control has them: none, the window, a hidden control (a screen's Loader gives
            // them back to the one it held even when that went with the answer), or a focus scope
            // that held the control.
            const lost = focused === null || focused === window.contentItem || !focused.visible
                    || (item !== null && focused !== item && isInside(item, focused));
            if (!lost)
                return;
            if (item !== null && item.visible && item.enabled) {
                item.forceActiveFocus(Qt.OtherFocusReason);
                return;
            }
            // The control went with the answer (the screen it stood on was replaced), or none had
            // the keys: the first control of what the window shows now takes them, so Tab goes on
            // from there rather than from nowhere.
            const first = window.contentItem.nextItemInFocusChain(true);
            if (first !== null && first !== window.contentItem)
                first.forceActiveFocus(Qt.TabFocusReason);
        }

        function isInside(item, ancestor) {
            for (let it = item; it !== null; it = it.parent) {
                if (it === ancestor)
                    return true;
            }
            return false;
        }
    }
}
