import QtCore
import QtQuick
import QtQuick.Dialogs
import Corvalune.Common

// The folder and file pickers that DialogPresenter shows open panels with. A document of its own,
// loaded on the first open panel: Qt's dialog modules are then only read in once a picker is needed.
Item {
    id: root

    /// The open panel being shown, or null; the presenter binds it.
    property DialogRequest request: null

    /// Shows `panel` (the request being shown) as a folder or file picker, as it asks.
    function present(panel) {
        // A request without a folder opens at home, never where the last picker was left.
        const folder = panel.directory.toString() !== ""
                       ? panel.directory : StandardPaths.writableLocation(StandardPaths.HomeLocation);
        if (panel.choosesDirectories) {
            folderPicker.currentFolder = folder;
            folderPicker.open();
        } else {
            filePicker.currentFolder = folder;
            filePicker.open();
        }
    }

    FolderDialog {
        id: folderPicker

        objectName: "dialogPresenterFolderPicker"
        title: root.request !== null && root.request.message !== "" ? root.request.message : ""
        acceptLabel: root.request !== null ? root.request.prompt : ""
        onAccepted: if (root.request !== null) root.request.choose(selectedFolder)
        onRejected: if (root.request !== null) root.request.cancel()
    }

    FileDialog {
        id: filePicker

        objectName: "dialogPresenterFilePicker"
        fileMode: FileDialog.OpenFile
        title: root.request !== null && root.request.message !== "" ? root.request.message : ""
        acceptLabel: root.request !== null ? root.request.prompt : ""
        nameFilters: root.request !== null ? root.request.nameFilters : []
        onAccepted: if (root.request !== null) root.request.choose(selectedFile)
        onRejected: if (root.request !== null) root.request.cancel()
    }
}
