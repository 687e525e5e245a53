import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.App
import Corvalune.Settings

// Shown instead of the root view while the engine helper is missing or its seal is broken and the
// engine has never been ready in this run: the error, the diagnostics of the app and the helper,
// a field for an engine entry point, and the ways out (retry, save and retry, settings, updates).
Item {
    id: root

    /// The latest error's description.
    property string message: ""
    /// The diagnostics rows and the last log lines, as StartupFailureModel makes them.
    property var diagnosticRows: []
    property var logRows: []
    /// The engine path field's text (as typed).
    property string enginePath: ""
    property bool canCheckForUpdates: false
    /// The app state: its navigation holds `isShowingSettings`; the settings sheet reads the rest.
    property QtObject appState: null
    readonly property QtObject settingsFlagTarget: appState !== null ? appState.navigation : null
    /// The composition root, for the folder managers the settings sheet shows.
    property CorvaluneApp app: null

    signal enginePathEdited(string text)
    signal retryRequested()
    signal saveAndRetryRequested()
    signal checkForUpdatesRequested()

    ScrollArea {
        id: scroll

        anchors.fill: parent
        showsIndicators: true

        ColumnLayout {
            width: scroll.width
            spacing: 16

            Item { Layout.preferredHeight: 24 - parent.spacing }

            AppText {
                objectName: "startupFailureTitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: scroll.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textStyle: "title2"
                weight: Theme.bold
                text: L10n.string("app.startup.engine_failed", L10n.revision)
            }

            AppText {
                objectName: "startupFailureMessage"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: scroll.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                text: root.message
            }

            AppGroupBox {
                objectName: "diagnosticsPanel"
                Layout.leftMargin: 24
                Layout.fillWidth: true
                Layout.maximumWidth: Math.min(720, scroll.width - 48)
                title: L10n.string("app.diagnostics.title", L10n.revision)

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8

                    Repeater {
                        model: root.diagnosticRows

                        AppText {
                            required property string modelData
                            objectName: "diagnosticRow"
                            Layout.fillWidth: true
                            // Between words and after a path's separators, never inside a name.
                            wrapMode: Text.Wrap
                            textStyle: "callout"
                            text: modelData
                        }
                    }

                    Divider {
                        Layout.fillWidth: true
                        visible: logList.count > 0
                    }

                    ScrollArea {
                        id: logScroll

                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(220, logColumn.implicitHeight)
                        visible: logList.count > 0
                        showsIndicators: true

                        Column {
                            id: logColumn

                            width: logScroll.width
                            spacing: 4

                            Repeater {
                                id: logList

                                model: root.logRows

                                AppText {
                                    required property string modelData
                                    objectName: "logRow"
                                    width: logColumn.width
                                    wrapMode: Text.Wrap
                                    textStyle: "caption"
                                    monospaced: true
                                    color: Theme.textSecondary
                                    text: modelData
                                }
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.leftMargin: 24
                Layout.fillWidth: true
                Layout.maximumWidth: Math.min(520, scroll.width - 48)
                spacing: 8

                AppText {
                    textStyle: "headline"
                    text: L10n.string("app.startup.engine_path", L10n.revision)
                }

                AppTextField {
                    objectName: "enginePathField"
                    Layout.fillWidth: true
                    placeholderText: ""
                    text: root.enginePath
                    onTextEdited: root.enginePathEdited(text)
                }
            }

            Flow {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: scroll.width - 48
                Layout.preferredWidth: Math.min(implicitWidth, scroll.width - 48)
                spacing: 12

                AppButton {
                    objectName: "retryButton"
                    look: "borderedProminent"
                    text: L10n.string("app.startup.retry", L10n.revision)
                    onClicked: root.retryRequested()
                }
                AppButton {
                    objectName: "saveAndRetryButton"
                    look: "borderedProminent"
                    enabled: root.enginePath.trim().length > 0
                    text: L10n.string("app.startup.save_and_retry", L10n.revision)
                    onClicked: root.saveAndRetryRequested()
                }
                AppButton {
                    objectName: "openSettingsButton"
                    look: "borderedProminent"
                    text: L10n.string("app.startup.open_settings", L10n.revision)
                    onClicked: if (root.settingsFlagTarget) root.settingsFlagTarget.isShowingSettings = true
                }
                AppButton {
                    objectName: "checkUpdatesButton"
                    look: "borderedProminent"
                    enabled: root.canCheckForUpdates
                    text: L10n.string("app.command.check_updates", L10n.revision)
                    onClicked: root.checkForUpdatesRequested()
                }
            }

            Item { Layout.preferredHeight: 24 - parent.spacing }
        }
    }

    // ---- isShowingSettings: settings (src/ui/settings) ----
    Sheet {
        id: settingsSheet

        objectName: "startupSettingsSheet"
        flagTarget: root.settingsFlagTarget
        flagName: "isShowingSettings"

        // Built afresh for every presentation: the screen starts from its initial state.
        Item {
            implicitWidth: Math.min(root.width - 16, 640)
            implicitHeight: Math.min(root.height - 16, 700)

            Loader {
                anchors.fill: parent
                active: settingsSheet.presented && root.appState !== null
                sourceComponent: SettingsSheet {
                    appState: root.appState
                    stemsPathManager: root.app ? root.app.stemsPathManager : null
                    fileAccessManager: root.app ? root.app.fileAccessManager : null
                    additionalLibrariesManager: root.app ? root.app.additionalLibrariesManager : null
                }
            }
        }
    }
}
