import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The sheet of the arrangement preview: open while the workspace holds a preview; closing it, by
// its button or by the platform, clears the preview.
Sheet {
    id: root

    required property SetBuilderWorkspace workspace

    flagTarget: workspace
    flagName: "arrangementPreviewOpen"
    fillColor: WorkspaceStyle.pageBackground

    ColumnLayout {
        width: 520
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 10

            Symbol {
                name: "rectangle.split.3x1"
                size: 16
                color: WorkspaceStyle.accent
            }

            AppText {
                Layout.fillWidth: true
                text: root.workspace.arrangementPreviewTitle
                size: 16
                weight: Font.Bold
                elide: Text.ElideRight
            }

            AppButton {
                objectName: "arrangementPreviewClose"
                text: L10n.string("set_builder.common.close", L10n.revision)
                onClicked: root.dismiss()
            }
        }
    }
}
