import QtQuick
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The sheet of the arrangement preview: open while the workspace holds a preview; closing it, by
// its button, by Escape or by the platform, clears the preview.
Sheet {
    id: root

    required property SetBuilderArrangementPreviewSheet sheet

    flagTarget: sheet
    flagName: "open"
    fillColor: WorkspaceStyle.pageBackground

    ArrangementPreviewView {
        implicitWidth: Math.min(860, root.parent ? root.parent.width - 2 * Theme.spacingXL : 860)
        implicitHeight: Math.min(760, root.parent ? root.parent.height - 2 * Theme.spacingXL : 760)
        content: root.sheet.content
        onCloseRequested: root.dismiss()
    }
}
