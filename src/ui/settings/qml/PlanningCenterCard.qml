import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The Planning Center credentials: the token's two parts, the help about which token to use, the
// card's message and its six actions.
SettingsCard {
    id: root

    /// The card's state (a SettingsPlanningCenterCard).
    required property QtObject planningCenter
    /// The engine card's state (a SettingsEngineCard): refresh waits while the engine restarts.
    required property QtObject engine

    SettingsSectionHeader {
        text: L10n.string("PLANNING CENTER", L10n.revision)
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 14

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            AppText {
                text: L10n.string("settings.planning_center.app_id", L10n.revision)
                size: 12
                weight: Theme.semibold
                color: Theme.grey(0.7)
            }
            AppTextField {
                objectName: "pcoAppIDField"
                Layout.fillWidth: true
                // Return saves nowhere: the card's button does.
                returnKeyInert: true
                enabled: !root.planningCenter.isSavingPCOCredentials
                text: root.planningCenter.pcoAppID
                placeholderText: L10n.string("settings.planning_center.app_id.placeholder", L10n.revision)
                font.family: Theme.monospacedFontFamily
                font.pixelSize: 12
                onTextEdited: root.planningCenter.pcoAppID = text
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            AppText {
                text: L10n.string("settings.planning_center.secret", L10n.revision)
                size: 12
                weight: Theme.semibold
                color: Theme.grey(0.7)
            }
            AppTextField {
                objectName: "pcoSecretField"
                Layout.fillWidth: true
                returnKeyInert: true
                secure: true
                enabled: !root.planningCenter.isSavingPCOCredentials
                text: root.planningCenter.pcoSecret
                placeholderText: L10n.string("settings.planning_center.secret.placeholder", L10n.revision)
                font.family: Theme.monospacedFontFamily
                font.pixelSize: 12
                onTextEdited: root.planningCenter.pcoSecret = text
            }
        }

        // Which kind of token to make, and where.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: helpRow.implicitHeight + 18
            radius: 8
            color: Theme.withOpacity(Theme.blue, 0.08)
            border.width: 1
            border.color: Theme.withOpacity(Theme.blue, 0.18)

            RowLayout {
                id: helpRow

                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 9
                anchors.bottomMargin: 9
                spacing: 8

                Symbol {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    name: "key.fill"
                    size: 11
                    color: Theme.blue
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 3

                    AppText {
                        Layout.fillWidth: true
                        text: L10n.string("Use a Personal Access Token, not an OAuth Application.", L10n.revision)
                        size: 11
                        weight: Theme.medium
                        color: Theme.grey(0.7)
                        wrapMode: Text.WordWrap
                    }
                    AppButton {
                        objectName: "pcoSiteLink"
                        look: "plain"
                        text: "api.planningcenteronline.com"
                        labelColor: Theme.green
                        font.pixelSize: 11
                        font.weight: Theme.semibold
                        onClicked: root.planningCenter.openPlanningCenterSite()
                    }
                }
            }
        }

        AppText {
            Layout.fillWidth: true
            text: L10n.string("settings.planning_center.credentials.note", L10n.revision)
            size: 11
            color: Theme.grey(0.45)
            wrapMode: Text.WordWrap
        }

        AppText {
            objectName: "pcoSaveMessage"
            Layout.fillWidth: true
            visible: root.planningCenter.hasPcoSaveMessage
            text: root.planningCenter.pcoSaveMessage
            size: 11
            weight: Theme.medium
            color: SettingsPalette.color(root.planningCenter.pcoSaveMessageTone)
            wrapMode: Text.WordWrap
        }

        Flow {
            Layout.fillWidth: true
            spacing: 12

            AppButton {
                objectName: "pcoSaveButton"
                look: "borderedProminent"
                enabled: root.planningCenter.canSavePCOCredentials
                text: root.planningCenter.isSavingPCOCredentials
                      ? L10n.string("settings.planning_center.saving", L10n.revision)
                      : L10n.string("progress.action.reconnect_pco", L10n.revision)
                onClicked: root.planningCenter.saveCredentials()
            }
            AppButton {
                objectName: "pcoReloadButton"
                enabled: !root.planningCenter.isSavingPCOCredentials
                text: L10n.string("settings.planning_center.reload_saved", L10n.revision)
                onClicked: root.planningCenter.loadSavedCredentials()
            }
            AppButton {
                objectName: "pcoRefreshButton"
                enabled: !root.planningCenter.isSavingPCOCredentials && !root.engine.isRestartingEngine
                text: L10n.string("common.retry", L10n.revision)
                onClicked: root.planningCenter.refreshPlanningCenter()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            AppButton {
                objectName: "pcoSwitchButton"
                enabled: !root.planningCenter.isSavingPCOCredentials
                text: L10n.string("Switch Planning Center Account", L10n.revision)
                font.pixelSize: 12
                onClicked: root.planningCenter.beginAccountSwitch()
            }
            AppButton {
                objectName: "pcoSignOutButton"
                enabled: root.planningCenter.canChangePCOAccount
                text: L10n.string("Sign Out of Planning Center", L10n.revision)
                font.pixelSize: 12
                onClicked: root.planningCenter.signOutOfPlanningCenter()
            }
            AppButton {
                objectName: "pcoClearButton"
                enabled: root.planningCenter.canChangePCOAccount
                text: L10n.string("Clear Planning Center Credentials", L10n.revision)
                font.pixelSize: 12
                onClicked: root.planningCenter.clearPlanningCenterCredentials()
            }
        }
    }
}
