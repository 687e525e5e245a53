import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The set header card: the set's name (edited in place), its date and its Live version.
WorkspaceCard {
    id: root

    required property SetBuilderWorkspace workspace

    implicitHeight: content.implicitHeight + 32

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: root.width - 32
        spacing: 14

        CaptionText {
            text: L10n.string("set_builder.header.caption", L10n.revision)
            size: 10
            tracking: 0.6
            level: 0.38
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 6

                AppTextField {
                    id: nameField
                    objectName: "setNameField"
                    Layout.fillWidth: true
                    look: "plain"
                    placeholderText: L10n.string("set_builder.header.name_placeholder", L10n.revision)
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    text: root.workspace.setName
                    onTextEdited: root.workspace.setName = text
                }

                AppText {
                    visible: root.workspace.dateText !== ""
                    text: root.workspace.dateText
                    size: 12
                    weight: Font.Medium
                    color: Theme.grey(0.48)
                }
            }

            SymbolLabel {
                Layout.alignment: Qt.AlignTop
                visible: root.workspace.liveVersionText !== ""
                symbol: "app.dashed"
                text: root.workspace.liveVersionText
                color: Theme.grey(0.62)
            }
        }
    }
}
