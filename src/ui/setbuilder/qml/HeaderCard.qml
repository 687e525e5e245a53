import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The set header card: the set's name (edited in place), its date and its Live version.
WorkspaceCard {
    id: root

    required property SetBuilderHeaderCard card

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
                    text: root.card.setName
                    onTextEdited: root.card.setName = text
                }

                AppText {
                    visible: root.card.dateText !== ""
                    text: root.card.dateText
                    size: 12
                    weight: Font.Medium
                    color: Theme.grey(0.48)
                }
            }

            SymbolLabel {
                Layout.alignment: Qt.AlignTop
                visible: root.card.liveVersionText !== ""
                symbol: "app.dashed"
                text: root.card.liveVersionText
                color: Theme.grey(0.62)
            }
        }
    }
}
