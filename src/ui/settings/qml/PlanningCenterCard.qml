import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The Planning Center credentials: the token's two parts, the help about which token to use, the
// card's message and its six actions.
SettingsCard {
    id: root

    /// The screen's state (a SettingsView).
    required property QtObject view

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
                enabled: !root.view.isSavingPCOCredentials
                text: root.view.pcoAppID
                placeholderText: L10n.string("settings.planning_center.app_id.placeholder", L10n.revision)
                font.family: Theme.monospacedFontFamily
                font.pixelSize: 12
                onTextEdited: root.view.pcoAppID = text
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
                enabled: !root.view.isSavingPCOCredentials
                text: root.view.pcoSecret
                placeholderText: L10n.string("settings.planning_center.secret.placeholder", L10n.revision)
                font.family: Theme.monospacedFontFamily
                font.pixelSize: 12
                onTextEdited: root.view.pcoSecret = text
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
                        onClicked: root.view.openPlanningCenterSite()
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
            visible: root.view.hasPcoSaveMessage
            text: root.view.pcoSaveMessage
            size: 11
            weight: Theme.medium
            color: SettingsPalette.color(root.view.pcoSaveMessageTone)
            wrapMode: Text.WordWrap
        }

        Flow {
            Layout.fillWidth: true
            spacing: 12

            AppButton {
                objectName: "pcoSaveButton"
                look: "borderedProminent"
                enabled: root.view.canSavePCOCredentials
                text: root.view.isSavingPCOCredentials
                      ? L10n.string("settings.planning_center.saving", L10n.revision)
                      : L10n.string("progress.action.reconnect_pco", L10n.revision)
                onClicked: root.view.saveCredentials()
            }
            AppButton {
                objectName: "pcoReloadButton"
                enabled: !root.view.isSavingPCOCredentials
                text: L10n.string("settings.planning_center.reload_saved", L10n.revision)
                onClicked: root.view.loadSavedCredentials()
            }
            AppButton {
                objectName: "pcoRefreshButton"
                enabled: !root.view.isSavingPCOCredentials && !root.view.isRestartingEngine
                text: L10n.string("common.retry", L10n.revision)
                onClicked: root.view.refreshPlanningCenter()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            AppButton {
                objectName: "pcoSwitchButton"
                enabled: !root.view.isSavingPCOCredentials
                text: L10n.string("Switch Planning Center Account", L10n.revision)
                font.pixelSize: 12
                onClicked: root.view.beginAccountSwitch()
            }
            AppButton {
                objectName: "pcoSignOutButton"
                enabled: root.view.canChangePCOAccount
                text: L10n.string("Sign Out of Planning Center", L10n.revision)
                font.pixelSize: 12
                onClicked: root.view.signOutOfPlanningCenter()
            }
            AppButton {
                objectName: "pcoClearButton"
                enabled: root.view.canChangePCOAccount
                text: L10n.string("Clear Planning Center Credentials", L10n.revision)
                font.pixelSize: 12
                onClicked: root.view.clearPlanningCenterCredentials()
            }
        }
    }
}
