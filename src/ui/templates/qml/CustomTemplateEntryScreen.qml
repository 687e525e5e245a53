import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Templates

// Support mode: a custom template given by hand (project folder and Live set), checked for form
// only, then on to the confirmation screen.
Rectangle {
    id: root

    /// The app state (a CorvaluneAppState).
    required property QtObject appState
    readonly property CustomTemplateEntryView view: entryView

    implicitWidth: 560
    implicitHeight: 480
    color: Theme.background

    CustomTemplateEntryView {
        id: entryView

        appState: root.appState
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 8

            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "doc.badge.gearshape"
                    size: Theme.title2Size
                    color: Theme.orange
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.string("feature.custom_templates.title", L10n.revision)
                    size: Theme.title2Size
                    weight: Theme.bold
                }
            }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: badgeText.implicitWidth + 24
                implicitHeight: badgeText.implicitHeight + 8
                radius: height / 2
                color: Theme.withOpacity(Theme.orange, 0.8)

                AppText {
                    id: badgeText

                    anchors.centerIn: parent
                    text: L10n.string("custom_template.support_mode", L10n.revision)
                    size: Theme.footnoteSize
                    weight: Theme.bold
                }
            }
            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.string("custom_template.stub.description", L10n.revision)
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
        }

        Divider { Layout.fillWidth: true }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            spacing: 16

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                AppText { text: L10n.string("custom_template.project_directory", L10n.revision); weight: Theme.medium }
                AppTextField {
                    objectName: "projectDirField"
                    Layout.fillWidth: true
                    font.family: Theme.monospacedFontFamily
                    placeholderText: "/path/to/AbletonProject"
                    text: entryView.projectDir
                    onTextEdited: entryView.projectDir = text
                }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.string("custom_template.project_directory.help", L10n.revision)
                    textStyle: "subheadline"
                    color: Theme.textSecondary
                    wrapMode: Text.WordWrap
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                AppText { text: L10n.string("custom_template.als_file_path", L10n.revision); weight: Theme.medium }
                AppTextField {
                    objectName: "alsPathField"
                    Layout.fillWidth: true
                    font.family: Theme.monospacedFontFamily
                    placeholderText: "/path/to/AbletonProject/template.als"
                    text: entryView.alsPath
                    onTextEdited: entryView.alsPath = text
                }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.string("custom_template.als_file_path.help", L10n.revision)
                    textStyle: "subheadline"
                    color: Theme.textSecondary
                    wrapMode: Text.WordWrap
                }
            }
            RowLayout {
                objectName: "validationRow"
                Layout.fillWidth: true
                visible: entryView.validationError !== ""
                spacing: 6

                Symbol {
                    name: "exclamationmark.triangle.fill"
                    size: 12
                    color: Theme.red
                }
                AppText {
                    objectName: "validationMessage"
                    Layout.fillWidth: true
                    text: entryView.validationError
                    textStyle: "subheadline"
                    color: Theme.red
                    wrapMode: Text.WordWrap
                }
            }
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            AppButton {
                objectName: "cancelButton"
                text: L10n.string("common.cancel", L10n.revision)
                onClicked: entryView.cancel()
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "useTemplateButton"
                look: "borderedProminent"
                tint: Theme.orange
                enabled: entryView.isSubmitEnabled
                text: L10n.string("custom_template.use_template", L10n.revision)
                onClicked: entryView.submit()
            }
        }
    }
}
