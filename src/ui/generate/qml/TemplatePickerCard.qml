import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// How the project is laid out: the built-in template or the user's own Live template, as two
// tiles, with notes on the choice below.
Card {
    id: root

    /// "default" or "customCompatible".
    required property string templateMode
    required property string templateDisplayName
    /// The custom template's project folder; empty when unknown.
    property string templateProjectDir: ""
    /// "pending", "pass", "warn" or "".
    property string validationState: ""
    property string validationSummary: ""
    property bool isPreparingCustomTemplate: false

    signal selectDefault()
    signal selectCustom()

    readonly property bool isCustom: root.templateMode === "customCompatible"

    radius: Theme.radiusL

    component Tile: AppButton {
        id: tile

        property bool selected: false
        required property string iconName
        property bool busy: false
        property string title: ""
        property string subtitle: ""
        /// Both tiles take no presses while a custom template is being prepared.
        property bool locked: false

        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 1
        look: "plain"
        enabled: !tile.locked
        opacity: 1

        background: Rectangle {
            radius: 10
            color: tile.selected ? Theme.withOpacity(Theme.green, 0.08) : Theme.grey(0.08)
            border.width: 1
            border.color: tile.selected ? Theme.withOpacity(Theme.green, 0.3) : Theme.grey(0.14)
        }

        contentItem: RowLayout {
            spacing: 10

            Item {
                Layout.leftMargin: 14
                implicitWidth: 16
                implicitHeight: 16

                Spinner {
                    anchors.centerIn: parent
                    controlSize: "mini"
                    visible: tile.busy
                    running: visible
                }

                Symbol {
                    anchors.centerIn: parent
                    visible: !tile.busy
                    name: tile.iconName !== "" ? tile.iconName : "circle"
                    size: 15
                    color: tile.selected ? Theme.green : Theme.grey(0.45)
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.rightMargin: 14
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                spacing: 2

                AppText {
                    Layout.fillWidth: true
                    text: tile.title
                    size: 13
                    weight: Theme.semibold
                    elide: Text.ElideRight
                }

                AppText {
                    Layout.fillWidth: true
                    text: tile.subtitle
                    size: 11
                    color: Theme.grey(0.4)
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                }
            }
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        CaptionLabel {
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 14
            Layout.bottomMargin: 8
            text: L10n.string("output_style.title", L10n.revision).toUpperCase()
        }

        Divider {}

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 14
            spacing: 12

            Tile {
                objectName: "template.defaultTile"
                selected: !root.isCustom
                locked: root.isPreparingCustomTemplate
                iconName: selected ? "checkmark.circle.fill" : "circle"
                title: L10n.string("output_style.default_template.title", L10n.revision)
                subtitle: L10n.string("generate.template.default_subtitle", L10n.revision)
                onClicked: root.selectDefault()
            }

            Tile {
                objectName: "template.customTile"
                selected: root.isCustom
                locked: root.isPreparingCustomTemplate
                iconName: selected ? "checkmark.circle.fill" : "doc.badge.gearshape"
                busy: root.isPreparingCustomTemplate
                title: L10n.string("output_style.custom_template.title", L10n.revision)
                // Until a template of the user's is chosen the selection names the built-in one, which
                // this tile is not: it says what choosing it does instead.
                subtitle: root.isPreparingCustomTemplate ? L10n.string("common.loading", L10n.revision)
                          : root.isCustom ? root.templateDisplayName
                                          : L10n.string("generate.template.custom_subtitle", L10n.revision)
                onClicked: root.selectCustom()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 10
            Layout.bottomMargin: 14
            spacing: 6

            AppText {
                Layout.fillWidth: true
                text: L10n.string("generate.template.description", L10n.revision)
                size: 11
                color: Theme.grey(0.46)
                wrapMode: Text.Wrap
            }

            AppText {
                Layout.fillWidth: true
                text: L10n.string("generate.template.original_safe", L10n.revision)
                size: 11
                color: Theme.grey(0.42)
                wrapMode: Text.Wrap
            }

            AppText {
                objectName: "template.selectedNote"
                Layout.fillWidth: true
                visible: root.isCustom
                text: L10n.format("generate.template.selected", [root.templateDisplayName], L10n.revision)
                size: 11
                weight: Theme.semibold
                wrapMode: Text.Wrap
            }

            TextEdit {
                objectName: "template.projectFolder"
                Layout.fillWidth: true
                visible: root.isCustom && root.templateProjectDir !== ""
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: L10n.format("generate.template.project_folder", [root.templateProjectDir], L10n.revision)
                color: Theme.grey(0.42)
                selectionColor: Theme.withOpacity(Theme.green, 0.4)
                font.family: Theme.fontFamily
                font.pixelSize: 11
                // At most two lines.
                clip: true
                Layout.maximumHeight: Math.ceil(font.pixelSize * 1.3 * 2)
            }

            AppText {
                objectName: "template.summary"
                Layout.fillWidth: true
                visible: root.isCustom && root.validationSummary !== ""
                text: root.validationSummary
                size: 11
                wrapMode: Text.Wrap
                color: root.validationState === "pass" ? Theme.green
                     : root.validationState === "warn" ? Theme.amber : Theme.grey(0.5)
            }

            AppText {
                objectName: "template.defaultNote"
                Layout.fillWidth: true
                visible: !root.isCustom
                text: L10n.string("generate.template.default_note", L10n.revision)
                size: 11
                color: Theme.grey(0.42)
                wrapMode: Text.Wrap
            }
        }
    }
}
