import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The major version of Ableton Live the projects are made for.
SettingsCard {
    id: root

    /// The card's menu (a SettingsLiveVersionCard).
    required property QtObject liveVersion
    /// The app state whose `abletonVersion` ("10", "11", "12") the menu shows and sets.
    required property QtObject appState

    SettingsSectionHeader {
        text: L10n.string("settings.ableton.section", L10n.revision)
    }

    RowLayout {
        id: row

        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 12

        Symbol {
            name: "music.note.list"
            size: 16
            color: Theme.blue
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            AppText {
                objectName: "liveVersionTitle"
                Layout.fillWidth: true
                text: L10n.string("settings.ableton.version.title", L10n.revision)
                size: 14
                weight: Theme.medium
                wrapMode: Text.WordWrap
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.string("settings.ableton.version.subtitle", L10n.revision)
                size: 11
                color: Theme.grey(0.45)
                wrapMode: Text.WordWrap
            }
        }

        // At most half the row: in a narrow sheet the title keeps room to read ("Versión de Live"
        // went on two lines beside a picker of a fixed width).
        MenuPicker {
            id: picker

            objectName: "liveVersionPicker"
            Layout.preferredWidth: Math.min(280, row.width / 2)
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            textRole: "text"
            valueRole: "value"
            model: root.liveVersion.abletonVersionOptions()
            selectedIndex: {
                const version = root.appState ? root.appState.abletonVersion : "12";
                return root.liveVersion.abletonVersionOptions().findIndex(option => option.value === version);
            }
            onActivated: (index) => {
                if (root.appState)
                    root.appState.abletonVersion = valueAt(index);
            }
        }
    }

    // Under the picker, on the card's whole width, so that it wraps only where the card does.
    AppText {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: -10
        Layout.bottomMargin: 14
        text: L10n.string("settings.ableton.version.note", L10n.revision)
        size: 10
        color: Theme.grey(0.45)
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.WordWrap
    }
}
