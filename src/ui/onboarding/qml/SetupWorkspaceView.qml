import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Onboarding

// The second setup step: Planning Center, the stems library and the Live version at a glance,
// each with its fix, and Continue once Planning Center is connected.
Item {
    id: root

    property QtObject appState: null
    property QtObject stemsPathManager: null
    readonly property SetupWorkspaceViewModel model: model

    readonly property color _amber: Qt.rgba(1, 0.722, 0.192, 1)

    SetupWorkspaceViewModel {
        id: model

        appState: root.appState
        stemsPathManager: root.stemsPathManager
    }

    WindowBackground { anchors.fill: parent }

    component StatusCard: Rectangle {
        id: card

        property string title: ""
        property color accent: Theme.green
        property string status: ""
        property string symbol: ""
        property string line1: ""
        property string line2: ""
        default property alias actions: actionColumn.data

        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight
        radius: 16
        color: Theme.regularMaterial
        border.width: 1
        border.color: Theme.white(0.08)

        ColumnLayout {
            id: cardColumn

            width: parent.width
            spacing: 0

            RowLayout {
                Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.topMargin: 14; Layout.bottomMargin: 10
                spacing: 10
                AppText { size: 10; weight: Theme.semibold; tracking: 0.6; color: Theme.white(0.35); text: card.title.toUpperCase() }
                Item { Layout.fillWidth: true }
                Rectangle { implicitWidth: 7; implicitHeight: 7; radius: 3.5; color: card.accent }
                AppText { objectName: "statusPill"; size: 10; weight: Theme.bold; tracking: 0.5; color: card.accent; text: card.status.toUpperCase() }
            }
            Divider { Layout.fillWidth: true; color: Theme.white(0.1) }
            ColumnLayout {
                Layout.margins: 16
                Layout.topMargin: 14
                Layout.bottomMargin: 14
                spacing: 12

                RowLayout {
                    spacing: 12
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 38; implicitHeight: 38; radius: 10
                        color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.14)
                        Symbol { anchors.centerIn: parent; name: card.symbol; size: 15; color: card.accent }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        AppText { size: 14; weight: Theme.semibold; text: card.line1 }
                        AppText { Layout.fillWidth: true; wrapMode: Text.Wrap; size: 12; color: Theme.white(0.48); text: card.line2 }
                    }
                }
                ColumnLayout {
                    id: actionColumn
                    Layout.fillWidth: true
                    spacing: 10
                }
            }
        }
    }

    ScrollArea {
        id: scroll

        anchors.fill: parent

        Item {
            width: scroll.width
            implicitHeight: column.implicitHeight

            ColumnLayout {
                id: column

                x: Math.max(32, (parent.width - width) / 2)
                width: Math.min(620, parent.width - 64)
                spacing: 0

                RowLayout {
                    Layout.topMargin: 36
                    spacing: 10
                    Rectangle {
                        implicitWidth: 40; implicitHeight: 40; radius: 10
                        color: Qt.rgba(0, 0.816, 0.518, 0.14)
                        Symbol { anchors.centerIn: parent; name: "square.stack.3d.up.fill"; size: 17; color: Theme.green }
                    }
                    AppText { size: 10; weight: Theme.bold; tracking: 0.8; color: Theme.green; text: L10n.string("setup_workspace.badge", L10n.revision) }
                }
                AppText { Layout.topMargin: 10; Layout.fillWidth: true; wrapMode: Text.Wrap; size: 26; weight: Theme.bold; text: L10n.string("setup_workspace.title", L10n.revision) }
                AppText { Layout.topMargin: 10; Layout.fillWidth: true; wrapMode: Text.Wrap; textStyle: "subheadline"; color: Theme.white(0.5); text: L10n.string("setup_workspace.subtitle", L10n.revision) }

                ColumnLayout {
                    Layout.topMargin: 24
                    Layout.fillWidth: true
                    spacing: 16

                    StatusCard {
                        objectName: "pcoCard"
                        title: L10n.string("settings.status.label.planning_center", L10n.revision)
                        accent: model.isPCOConnected ? Theme.green : root._amber
                        status: model.isPCOConnected ? L10n.string("settings.status.connected", L10n.revision)
                                                     : L10n.string("settings.status.needs_setup", L10n.revision)
                        line1: status
                        symbol: "link"
                        line2: model.isPCOConnected ? L10n.string("setup_workspace.pco.ready", L10n.revision)
                                                    : L10n.string("setup_workspace.pco.needed", L10n.revision)

                        AppButton {
                            objectName: "pcoCardButton"
                            look: "plain"
                            contentItem: AppText {
                                size: 12; weight: Theme.semibold; color: Theme.green
                                text: model.isPCOConnected ? L10n.string("setup_workspace.pco.update", L10n.revision)
                                                           : L10n.string("onboarding.ready.connect", L10n.revision)
                            }
                            onClicked: model.isShowingPCOSetupSheet = true
                        }
                    }

                    StatusCard {
                        objectName: "stemsCard"
                        title: L10n.string("settings.stems.library.title", L10n.revision)
                        accent: model.isStemsFolderSet ? Theme.blue : root._amber
                        status: model.isStemsFolderSet ? L10n.string("settings.status.ready", L10n.revision)
                                                       : L10n.string("setup_workspace.status.not_selected", L10n.revision)
                        line1: status
                        symbol: "folder.badge.gearshape"
                        line2: L10n.string("setup_workspace.stems.body", L10n.revision)

                        AppText {
                            objectName: "stemsFolderPath"
                            Layout.fillWidth: true
                            // Between words and after a path's separators, never inside a folder's name.
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            size: 11
                            color: Theme.white(0.45)
                            text: model.isStemsFolderSet ? model.stemsFolderPath : L10n.string("setup_workspace.stems.empty", L10n.revision)
                        }
                        AppButton {
                            objectName: "stemsCardButton"
                            look: "plain"
                            contentItem: AppText {
                                size: 12; weight: Theme.semibold; color: Theme.blue
                                text: model.isStemsFolderSet ? L10n.string("common.change_folder", L10n.revision)
                                                             : L10n.string("common.choose_folder", L10n.revision)
                            }
                            onClicked: model.pickStemsFolder()
                        }
                    }

                    StatusCard {
                        objectName: "liveVersionCard"
                        title: L10n.string("settings.ableton.version.title", L10n.revision)
                        accent: Theme.blue
                        status: model.liveVersionLabel
                        line1: model.liveVersionLabel
                        symbol: "music.note.list"
                        line2: L10n.string("settings.ableton.version.note", L10n.revision)

                        MenuPicker {
                            objectName: "liveVersionPicker"
                            model: ["Live 10", "Live 11", "Live 12"]
                            selectedIndex: root.appState ? ["10", "11", "12"].indexOf(root.appState.abletonVersion) : 2
                            onActivated: (index) => { if (root.appState) root.appState.abletonVersion = ["10", "11", "12"][index]; }
                        }
                    }
                }

                AppText { Layout.topMargin: 22; Layout.fillWidth: true; wrapMode: Text.Wrap; size: 11; color: Theme.white(0.42); text: L10n.string("setup_workspace.footer_note", L10n.revision) }

                AppButton {
                    objectName: "workspaceContinueButton"
                    Layout.topMargin: 14
                    Layout.bottomMargin: 40
                    Layout.fillWidth: true
                    implicitHeight: 48
                    look: "plain"
                    enabled: model.isPCOConnected
                    opacity: 1
                    contentItem: AppText {
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        size: 14
                        weight: Theme.semibold
                        color: model.isPCOConnected ? Theme.ink : Theme.white(0.45)
                        text: model.isPCOConnected ? L10n.string("setup_workspace.continue_services", L10n.revision)
                                                   : L10n.string("setup_workspace.connect_to_continue", L10n.revision)
                    }
                    background: Rectangle {
                        radius: 12
                        color: Qt.rgba(0, 0.816, 0.518, model.isPCOConnected ? 0.92 : 0.35)
                        border.width: 1
                        border.color: Theme.white(0.2)
                    }
                    onClicked: model.continueToModePicker()
                }
            }
        }
    }

    Sheet {
        objectName: "pcoSetupSheet"
        flagTarget: model
        flagName: "isShowingPCOSetupSheet"

        PCOSetupView {
            implicitWidth: Math.min(root.width - 48, 560)
            implicitHeight: Math.min(root.height - 48, 700)
            appState: root.appState
            hasDismissAction: true
            onDismissRequested: model.isShowingPCOSetupSheet = false
        }
    }
}
