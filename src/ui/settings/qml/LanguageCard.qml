import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The interface language: takes effect at once, on every screen.
SettingsCard {
    id: root

    /// The screen's state (a SettingsView).
    required property QtObject view

    SettingsSectionHeader {
        text: L10n.string("settings.language.section", L10n.revision)
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 12

        Symbol {
            name: "globe"
            size: 16
            color: Theme.blue
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            AppText {
                Layout.fillWidth: true
                text: L10n.string("settings.language.title", L10n.revision)
                size: 14
                weight: Theme.medium
                wrapMode: Text.WordWrap
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.string("settings.language.subtitle", L10n.revision)
                size: 11
                color: Theme.grey(0.45)
                wrapMode: Text.WordWrap
            }
        }

        Item {
            Layout.preferredWidth: 16
        }

        SegmentedPicker {
            objectName: "languagePicker"
            Layout.minimumWidth: 300
            Accessible.name: L10n.string("settings.language.picker", L10n.revision)
            // The labels are the languages' own names, the same in every language.
            options: [
                { text: "System / Sistema", value: "system" },
                { text: "English", value: "en" },
                { text: "Español", value: "es" }
            ]
            currentValue: root.view.languageSelection
            onActivated: (value) => root.view.languageSelection = value
        }
    }
}
