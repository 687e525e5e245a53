import QtQuick
import QtQuick.Controls as Controls
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// What the app knows about the engine: four tiles, the helper's path, the latest failure, the
// newest log lines and the health summary. Parts without content are left out.
ColumnLayout {
    id: root

    /// The panel's state (a SettingsDiagnosticsPanel).
    required property QtObject diagnostics
    /// The engine card's state (a SettingsEngineCard): the health tile shows its status.
    required property QtObject engine

    spacing: 12

    AppText {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: L10n.string("settings.diagnostics.title", L10n.revision)
        size: 11
        weight: Theme.semibold
        color: Theme.grey(0.68)
    }

    GridLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        columns: 2
        rowSpacing: 8
        columnSpacing: 8

        DiagnosticsTile {
            objectName: "appTile"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            title: L10n.string("settings.diagnostics.tile.app", L10n.revision)
            value: "v" + root.diagnostics.appVersion
            detail: L10n.format("settings.diagnostics.build", [root.diagnostics.buildNumber], L10n.revision)
        }
        DiagnosticsTile {
            objectName: "engineTile"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            title: L10n.string("settings.diagnostics.tile.engine", L10n.revision)
            value: root.diagnostics.engineVersionText
            detail: L10n.format("settings.diagnostics.port", [root.diagnostics.enginePort], L10n.revision)
        }
        DiagnosticsTile {
            objectName: "healthTile"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            title: L10n.string("settings.diagnostics.tile.health", L10n.revision)
            value: L10n.string(root.engine.healthText, L10n.revision)
            valueColor: SettingsPalette.color(root.engine.engineBadgeColor)
        }
        DiagnosticsTile {
            objectName: "logsTile"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            title: L10n.string("settings.diagnostics.tile.logs", L10n.revision)
            value: String(root.diagnostics.logCount)
            detail: L10n.string("settings.diagnostics.entries", L10n.revision)
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            AppText {
                text: L10n.string("settings.diagnostics.executable", L10n.revision)
                size: 9
                weight: Theme.semibold
                tracking: 0.6
                color: Theme.grey(0.35)
            }
            AppText {
                objectName: "executablePath"
                Layout.fillWidth: true
                text: root.diagnostics.hasExecutablePath ? root.diagnostics.executablePath
                                                  : L10n.string("settings.diagnostics.unresolved", L10n.revision)
                monospaced: true
                size: 11
                color: Theme.grey(0.6)
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }

        Item {
            Layout.preferredWidth: 8
        }

        AppButton {
            id: copyButton

            objectName: "copyPathButton"
            visible: root.diagnostics.hasExecutablePath
            look: "plain"
            Controls.ToolTip.visible: hovered
            Controls.ToolTip.delay: 600
            Controls.ToolTip.text: L10n.string("settings.diagnostics.copy_path", L10n.revision)
            onClicked: root.diagnostics.copyExecutablePath(root.diagnostics.executablePath)

            contentItem: Rectangle {
                implicitWidth: 26
                implicitHeight: 26
                radius: 6
                color: Theme.white(copyButton.down ? 0.1 : 0.05)
                border.width: 1
                border.color: Theme.white(0.08)

                Symbol {
                    anchors.centerIn: parent
                    name: root.diagnostics.executablePathCopied ? "checkmark" : "doc.on.doc"
                    size: 11
                    color: root.diagnostics.executablePathCopied ? Theme.green : Theme.grey(0.65)
                }
            }
        }
    }

    Rectangle {
        objectName: "latestFailure"
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        visible: root.diagnostics.hasLatestFailure
        implicitHeight: failureColumn.implicitHeight + 20
        radius: 10
        color: Theme.withOpacity(Theme.errorRed, 0.08)
        border.width: 1
        border.color: Theme.withOpacity(Theme.errorRed, 0.18)

        ColumnLayout {
            id: failureColumn

            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 6

            RowLayout {
                spacing: 6

                Symbol {
                    name: "exclamationmark.octagon.fill"
                    size: 11
                    color: Qt.rgba(1, 0.45, 0.45, 1)
                }
                AppText {
                    text: L10n.string("settings.diagnostics.latest_failure", L10n.revision)
                    size: 9
                    weight: Theme.bold
                    tracking: 0.6
                    color: Qt.rgba(1, 0.5, 0.5, 1)
                }
            }
            TextEdit {
                Layout.fillWidth: true
                text: root.diagnostics.latestFailureReason
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.grey(0.8)
                selectionColor: Theme.withOpacity(Theme.green, 0.45)
                font.family: Theme.fontFamily
                font.pixelSize: 11
            }
            // The technical text behind a failure worded for the user, for a support request.
            TextEdit {
                objectName: "latestFailureDetail"
                Layout.fillWidth: true
                visible: root.diagnostics.latestFailureDetail !== ""
                text: root.diagnostics.latestFailureDetail
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.grey(0.55)
                selectionColor: Theme.withOpacity(Theme.green, 0.45)
                font.family: Theme.monospacedFontFamily
                font.pixelSize: 10
            }
        }
    }

    ActivityLog {
        Layout.fillWidth: true
        visible: root.diagnostics.logCount > 0
        diagnostics: root.diagnostics
    }

    AppText {
        objectName: "healthSummary"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.bottomMargin: 12
        visible: root.diagnostics.healthSummary !== ""
        text: root.diagnostics.healthSummary
        size: 10
        color: Theme.grey(0.45)
        wrapMode: Text.WordWrap
    }
}
