import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The stems library, the song-audio search location and the additional libraries; also the way
// back to the welcome pages and the setup wizard.
SettingsCard {
    id: root

    /// The card's state (a SettingsStemsCard).
    required property QtObject stems

    SettingsSectionHeader {
        text: L10n.string(root.stems.stemsSectionTitle, L10n.revision)
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Symbol {
                name: "folder.badge.gearshape"
                size: 16
                color: SettingsPalette.color(root.stems.stemsStatusColor)
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                AppText {
                    Layout.fillWidth: true
                    text: L10n.string("settings.stems.library.title", L10n.revision)
                    size: 14
                    weight: Theme.medium
                }
                AppText {
                    objectName: "stemsStatus"
                    Layout.fillWidth: true
                    text: L10n.string(root.stems.stemsStatusText, L10n.revision)
                    size: 11
                    color: SettingsPalette.color(root.stems.stemsStatusColor)
                }
                AppText {
                    objectName: "stemsFolder"
                    Layout.fillWidth: true
                    text: root.stems.hasStemsFolder ? root.stems.stemsFolderPath
                                                   : L10n.string("settings.stems.library.empty", L10n.revision)
                    size: 11
                    color: Theme.grey(0.45)
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: 12

            AppButton {
                objectName: "stemsFolderButton"
                look: "borderedProminent"
                text: root.stems.hasStemsFolder ? L10n.string("common.change_folder", L10n.revision)
                                               : L10n.string("common.choose_folder", L10n.revision)
                onClicked: root.stems.chooseStemsFolder()
            }
            AppButton {
                objectName: "stemsClearButton"
                visible: root.stems.hasStemsFolder
                text: L10n.string("common.clear", L10n.revision)
                onClicked: root.stems.clearStemsFolder()
            }
            AppButton {
                objectName: "gettingStartedButton"
                text: L10n.string("settings.stems.getting_started", L10n.revision)
                onClicked: root.stems.showGettingStarted()
            }
            Column {
                spacing: 4

                AppButton {
                    objectName: "setupWizardButton"
                    text: L10n.string("settings.stems.run_setup_wizard", L10n.revision)
                    onClicked: root.stems.runSetupWizard()
                }
                AppText {
                    text: L10n.string("settings.stems.setup_wizard.note", L10n.revision)
                    size: 10
                    color: Theme.grey(0.45)
                }
            }
        }

        Divider {
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Symbol {
                name: "externaldrive.badge.checkmark"
                size: 16
                color: SettingsPalette.color(root.stems.searchAccessStatusColor)
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                AppText {
                    Layout.fillWidth: true
                    text: L10n.string("settings.stems.search_access.title", L10n.revision)
                    size: 14
                    weight: Theme.medium
                }
                AppText {
                    objectName: "searchAccessStatus"
                    Layout.fillWidth: true
                    text: L10n.string(root.stems.searchAccessStatusText, L10n.revision)
                    size: 11
                    color: SettingsPalette.color(root.stems.searchAccessStatusColor)
                }
                AppText {
                    Layout.fillWidth: true
                    text: L10n.string("settings.stems.search_access.message", L10n.revision)
                    size: 11
                    color: Theme.grey(0.45)
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: 12

            AppButton {
                objectName: "searchAccessButton"
                text: root.stems.hasStoredSearchAccess ? L10n.string("settings.stems.search_access.change", L10n.revision)
                                                    : L10n.string("settings.stems.search_access.choose", L10n.revision)
                onClicked: root.stems.chooseSearchAccess()
            }
            AppButton {
                objectName: "searchAccessClearButton"
                visible: root.stems.hasStoredSearchAccess
                text: L10n.string("common.clear", L10n.revision)
                onClicked: root.stems.clearSearchAccess()
            }
        }
    }

    Divider {
        Layout.fillWidth: true
        visible: root.stems.additionalLibraryCount > 0
    }

    ColumnLayout {
        objectName: "additionalLibraries"
        Layout.fillWidth: true
        Layout.bottomMargin: 10
        visible: root.stems.additionalLibraryCount > 0
        spacing: 8

        AppText {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            text: L10n.string("settings.stems.additional_libraries", L10n.revision)
            size: 11
            weight: Theme.medium
            color: Theme.grey(0.45)
        }

        Repeater {
            model: root.stems.additionalLibraries

            RowLayout {
                id: library

                required property string key
                required property string displayName
                required property string resolvedPath
                required property bool hasResolvedPath

                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 10

                Item {
                    implicitWidth: 20
                    implicitHeight: 13

                    Symbol {
                        anchors.centerIn: parent
                        name: "folder.badge.plus"
                        size: 13
                        color: Theme.blue
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    AppText {
                        Layout.fillWidth: true
                        text: library.displayName
                        size: 13
                        weight: Theme.medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    AppText {
                        Layout.fillWidth: true
                        visible: library.hasResolvedPath
                        text: library.resolvedPath
                        size: 10
                        color: Theme.grey(0.4)
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                }

                AppButton {
                    controlSize: "small"
                    text: L10n.string("common.remove", L10n.revision)
                    onClicked: root.stems.removeAdditionalLibrary(library.key)
                }
            }
        }
    }

    Divider {
        Layout.fillWidth: true
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 12

        AppButton {
            objectName: "addLibraryButton"
            text: L10n.string("settings.stems.add_library", L10n.revision)
            onClicked: root.stems.addAdditionalLibrary()
        }
        Spacer {}
    }
}
