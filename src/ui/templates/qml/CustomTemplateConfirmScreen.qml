import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Templates

// Support mode: the pending custom template selection, checked before the build.
Rectangle {
    id: root

    /// The app state (a CorvaluneAppState).
    required property QtObject appState
    readonly property CustomTemplateConfirmView view: confirmView

    implicitWidth: 560
    implicitHeight: 420
    color: Theme.background

    CustomTemplateConfirmView {
        id: confirmView

        appState: root.appState
    }

    component FieldRow: RowLayout {
        property string label: ""
        property string value: ""

        Layout.fillWidth: true
        spacing: 10

        AppText {
            Layout.preferredWidth: 80
            Layout.alignment: Qt.AlignTop
            horizontalAlignment: Text.AlignRight
            text: parent.label + ":"
            textStyle: "callout"
            color: Theme.textSecondary
            elide: Text.ElideLeft
        }
        AppText {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: parent.value
            monospaced: true
            size: 11
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 8

            Symbol {
                Layout.alignment: Qt.AlignHCenter
                name: "checkmark.circle"
                size: 36
                color: Theme.green
            }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                text: L10n.string("custom_template.confirm.title", L10n.revision)
                textStyle: "headline"
                weight: Theme.bold
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.string("custom_template.confirm.subtitle", L10n.revision)
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
        }

        Divider { Layout.fillWidth: true }

        ColumnLayout {
            objectName: "details"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 12

            AppText {
                objectName: "noSelection"
                Layout.fillWidth: true
                visible: !confirmView.hasSelection
                text: L10n.string("custom_template.no_selection", L10n.revision)
                color: Theme.red
                wrapMode: Text.WordWrap
            }
            FieldRow {
                objectName: "modeRow"
                visible: confirmView.hasSelection
                label: L10n.string("custom_template.field.mode", L10n.revision)
                value: confirmView.generationMode
            }
            FieldRow {
                objectName: "projectRow"
                visible: confirmView.hasSelection
                label: L10n.string("custom_template.field.project", L10n.revision)
                value: confirmView.projectDir
            }
            FieldRow {
                objectName: "alsRow"
                visible: confirmView.hasSelection
                label: L10n.string("custom_template.field.als_file", L10n.revision)
                value: confirmView.alsPath
            }
            FieldRow {
                objectName: "validationRow"
                visible: confirmView.hasSelection
                label: L10n.string("custom_template.field.validation", L10n.revision)
                value: confirmView.hasValidationLevel ? confirmView.validationLevel
                                                      : L10n.string("common.none", L10n.revision)
            }
            FieldRow {
                objectName: "confirmedRow"
                visible: confirmView.hasSelection
                label: L10n.string("custom_template.field.confirmed", L10n.revision)
                value: confirmView.confirmedByUser ? L10n.string("common.yes", L10n.revision)
                                                   : L10n.string("common.no", L10n.revision)
            }
            RowLayout {
                objectName: "risksRow"
                Layout.fillWidth: true
                visible: confirmView.hasSelection && confirmView.riskCodes.length > 0
                spacing: 10

                AppText {
                    Layout.preferredWidth: 80
                    Layout.alignment: Qt.AlignTop
                    horizontalAlignment: Text.AlignRight
                    text: L10n.string("custom_template.risks", L10n.revision)
                    textStyle: "callout"
                    color: Theme.textSecondary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    Repeater {
                        model: confirmView.riskCodes

                        RowLayout {
                            required property string modelData

                            Layout.fillWidth: true
                            spacing: 4

                            Symbol {
                                Layout.alignment: Qt.AlignTop
                                name: "exclamationmark.triangle.fill"
                                size: 11
                                color: Theme.orange
                            }
                            AppText {
                                Layout.fillWidth: true
                                text: parent.modelData
                                textStyle: "subheadline"
                                color: Theme.orange
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            AppButton {
                objectName: "backButton"
                text: L10n.string("common.back", L10n.revision)
                onClicked: confirmView.back()
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "generateButton"
                look: "borderedProminent"
                tint: Theme.green
                enabled: confirmView.hasSelection
                text: L10n.string("custom_template.generate_with_template", L10n.revision)
                onClicked: confirmView.generate()
            }
        }

        Item { Layout.fillHeight: true }
    }
}
