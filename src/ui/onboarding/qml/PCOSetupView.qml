import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Onboarding

// The Planning Center connection: the personal access token's application ID and secret.
// Full-window as the first setup step, or as a sheet (`hasDismissAction`, closing through
// `dismissRequested`).
Item {
    id: root

    property QtObject appState: null
    property bool hasDismissAction: false
    readonly property PCOSetupViewModel model: model

    signal dismissRequested()

    implicitWidth: 520
    implicitHeight: 700

    PCOSetupViewModel {
        id: model

        appState: root.appState
        hasDismissAction: root.hasDismissAction
        onDismissRequested: root.dismissRequested()
        onFocusedFieldChanged: {
            if (focusedField === 0) appIDField.forceActiveFocus();
            else if (focusedField === 1) secretField.forceActiveFocus();
        }
    }

    Component.onCompleted: model.loadSavedCredentials()

    WindowBackground { anchors.fill: parent }

    ScrollArea {
        id: scroll

        anchors.fill: parent

        Item {
            width: scroll.width
            implicitHeight: column.implicitHeight

            ColumnLayout {
                id: column

                x: Math.max(32, (parent.width - width) / 2)
                width: Math.min(520, parent.width - 64)
                spacing: 0

                RowLayout {
                    Layout.topMargin: 36
                    spacing: 10

                    Rectangle {
                        implicitWidth: 40; implicitHeight: 40; radius: 10
                        color: Qt.rgba(0, 0.816, 0.518, 0.14)
                        Symbol { anchors.centerIn: parent; name: "link"; size: 17; color: Theme.green }
                    }
                    AppText { size: 10; weight: Theme.bold; tracking: 0.8; color: Theme.green; text: L10n.string("setup.step_1_of_2", L10n.revision) }
                }
                AppText { Layout.topMargin: 10; Layout.fillWidth: true; wrapMode: Text.Wrap; size: 26; weight: Theme.bold; text: L10n.string("pco_setup.title", L10n.revision) }
                AppText { Layout.topMargin: 10; Layout.fillWidth: true; wrapMode: Text.Wrap; textStyle: "subheadline"; color: Theme.grey(0.5); text: L10n.string("pco_setup.subtitle", L10n.revision) }

                // Help card
                OnboardingCard {
                    Layout.topMargin: 28
                    Layout.fillWidth: true

                    Row {
                        leftPadding: 16; topPadding: 14; bottomPadding: 10; spacing: 8
                        Symbol { name: "info.circle.fill"; size: 12; color: Theme.blue }
                        AppText { size: 10; weight: Theme.semibold; tracking: 0.6; color: Theme.grey(0.5); text: L10n.string("pco_setup.credentials_help.title", L10n.revision) }
                    }
                    Divider { color: Theme.grey(0.1) }
                    Column {
                        width: parent.width
                        padding: 16
                        topPadding: 14
                        bottomPadding: 14
                        spacing: 10

                        Repeater {
                            model: [L10n.string("pco_setup.credentials_help.step_1", L10n.revision),
                                    L10n.string("pco_setup.credentials_help.step_2", L10n.revision),
                                    L10n.string("pco_setup.credentials_help.step_3", L10n.revision)]

                            Row {
                                required property string modelData
                                required property int index
                                spacing: 10
                                Rectangle {
                                    width: 18; height: 18; radius: 9
                                    color: Qt.rgba(0, 0.816, 0.518, 0.14)
                                    AppText { anchors.centerIn: parent; size: 11; weight: Theme.bold; color: Theme.green; text: String(index + 1) }
                                }
                                AppText { width: column.width - 32 - 28; wrapMode: Text.Wrap; size: 12.5; color: Theme.grey(0.8); text: modelData }
                            }
                        }
                    }
                    Divider { color: Theme.grey(0.1) }
                    AppButton {
                        objectName: "developerPortalButton"
                        look: "plain"
                        leftPadding: 16; topPadding: 12; bottomPadding: 12
                        contentItem: Row {
                            spacing: 6
                            Symbol { name: "arrow.up.right.square"; size: 12; color: Theme.green }
                            AppText { size: 12; weight: Theme.semibold; color: Theme.green; text: L10n.string("pco_setup.open_developer_portal", L10n.revision) }
                        }
                        onClicked: model.openDeveloperPortal()
                    }
                }

                // Credentials card
                OnboardingCard {
                    Layout.topMargin: 20
                    Layout.fillWidth: true

                    AppText { leftPadding: 16; topPadding: 14; bottomPadding: 10; size: 10; weight: Theme.semibold; tracking: 0.6; color: Theme.grey(0.5); text: L10n.string("pco_setup.credentials.section", L10n.revision) }
                    Divider { color: Theme.grey(0.1) }
                    ColumnLayout {
                        width: parent.width
                        spacing: 14

                        ColumnLayout {
                            Layout.margins: 16
                            Layout.bottomMargin: 0
                            spacing: 6
                            AppText { size: 12; weight: Theme.semibold; color: Theme.grey(0.7); text: L10n.string("settings.planning_center.app_id", L10n.revision) }
                            AppTextField {
                                id: appIDField
                                objectName: "pcoAppIDField"
                                Layout.fillWidth: true
                                // Return connects nowhere: the Connect button does.
                                returnKeyInert: true
                                font.family: Theme.monospacedFontFamily
                                font.pixelSize: 12
                                enabled: !model.isSaving
                                placeholderText: L10n.string("settings.planning_center.app_id.placeholder", L10n.revision)
                                text: model.pcoAppID
                                onTextEdited: model.pcoAppID = text
                                onActiveFocusChanged: if (activeFocus) model.focusedField = 0
                            }
                        }
                        ColumnLayout {
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            spacing: 6
                            AppText { size: 12; weight: Theme.semibold; color: Theme.grey(0.7); text: L10n.string("settings.planning_center.secret", L10n.revision) }
                            AppTextField {
                                id: secretField
                                objectName: "pcoSecretField"
                                Layout.fillWidth: true
                                // Return here connects, as the last field of the form.
                                returnKeyInert: true
                                Keys.onReturnPressed: model.connectPCO()
                                Keys.onEnterPressed: model.connectPCO()
                                secure: true
                                font.family: Theme.monospacedFontFamily
                                font.pixelSize: 12
                                enabled: !model.isSaving
                                placeholderText: L10n.string("settings.planning_center.secret.placeholder", L10n.revision)
                                text: model.pcoSecret
                                onTextEdited: model.pcoSecret = text
                                onActiveFocusChanged: if (activeFocus) model.focusedField = 1
                            }
                        }
                        Rectangle {
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.fillWidth: true
                            implicitHeight: hint.implicitHeight + 18
                            radius: 8
                            color: Qt.rgba(0.298, 0.62, 1, 0.08)
                            border.width: 1
                            border.color: Qt.rgba(0.298, 0.62, 1, 0.18)

                            RowLayout {
                                id: hint
                                anchors.fill: parent
                                anchors.margins: 10
                                anchors.topMargin: 9
                                anchors.bottomMargin: 9
                                spacing: 8
                                Symbol { Layout.alignment: Qt.AlignTop; Layout.topMargin: 1; name: "key.fill"; size: 11; color: Theme.blue }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    AppText { Layout.fillWidth: true; wrapMode: Text.Wrap; size: 11; weight: Theme.medium; color: Theme.grey(0.7); text: L10n.string("Use a Personal Access Token, not an OAuth Application.", L10n.revision) }
                                    AppButton {
                                        look: "plain"
                                        contentItem: AppText { size: 11; weight: Theme.semibold; color: Theme.green; text: "api.planningcenteronline.com" }
                                        onClicked: model.openAPIHost()
                                    }
                                }
                            }
                        }
                        AppText {
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.bottomMargin: 14
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            size: 11
                            color: Theme.grey(0.45)
                            text: L10n.string("pco_setup.credentials.note", L10n.revision)
                        }
                    }
                }

                AppText {
                    objectName: "pcoSetupError"
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    visible: model.errorMessage !== ""
                    wrapMode: Text.Wrap
                    size: 12
                    weight: Theme.medium
                    color: Theme.errorRed
                    text: model.errorMessage
                }

                AppButton {
                    id: connectButton

                    objectName: "pcoConnectButton"
                    Layout.topMargin: 24
                    Layout.fillWidth: true
                    implicitHeight: 48
                    look: "plain"
                    enabled: model.canConnect
                    contentItem: Item {
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            Spinner { visible: model.isSaving; running: visible; controlSize: "small"; tint: Theme.ink }
                            AppText {
                                size: 14
                                weight: Theme.semibold
                                color: Theme.ink
                                text: model.isSaving ? L10n.string("pco_setup.connecting", L10n.revision)
                                                     : L10n.string("pco_setup.connect_arrow", L10n.revision)
                            }
                        }
                    }
                    background: Rectangle {
                        radius: 12
                        color: Qt.rgba(0, 0.816, 0.518, model.canConnect ? 0.92 : 0.35)
                        border.width: 1
                        border.color: Theme.white(0.2)
                    }
                    onClicked: model.connectPCO()
                }

                AppButton {
                    objectName: "pcoSkipButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    Layout.bottomMargin: 40
                    look: "plain"
                    enabled: !model.isSaving
                    contentItem: AppText { size: 12; color: Theme.grey(0.4); text: L10n.string("common.skip_for_now", L10n.revision) }
                    onClicked: model.skip()
                }
            }
        }
    }
}
