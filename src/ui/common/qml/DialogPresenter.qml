import QtCore
import QtQuick
import QtQuick.Dialogs
import Corvalune.Common

// Shows the dialog service's requests over the window: alerts as AlertDialog, open panels as the
// folder or file picker, and answers each. Put one in the main window.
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
            return;
        }
        if (request.kind === "alert") {
            alert.open();
            return;
        }
        // A request without a folder opens at home, never where the last picker was left.
        const folder = request.directory.toString() !== ""
                       ? request.directory : StandardPaths.writableLocation(StandardPaths.HomeLocation);
        if (request.choosesDirectories) {
            folderPicker.currentFolder = folder;
            folderPicker.open();
        } else {
            filePicker.currentFolder = folder;
            filePicker.open();
        }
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

    FolderDialog {
        id: folderPicker

        objectName: "dialogPresenterFolderPicker"
        title: root.showsPanel && root.request.message !== "" ? root.request.message : ""
        acceptLabel: root.showsPanel ? root.request.prompt : ""
        onAccepted: if (root.showsPanel) root.request.choose(selectedFolder)
        onRejected: if (root.showsPanel) root.request.cancel()
    }

    FileDialog {
        id: filePicker

        objectName: "dialogPresenterFilePicker"
        fileMode: FileDialog.OpenFile
        title: root.showsPanel && root.request.message !== "" ? root.request.message : ""
        acceptLabel: root.showsPanel ? root.request.prompt : ""
        nameFilters: root.showsPanel ? root.request.nameFilters : []
        onAccepted: if (root.showsPanel) root.request.choose(selectedFile)
        onRejected: if (root.showsPanel) root.request.cancel()
    }
}
