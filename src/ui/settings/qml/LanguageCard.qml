import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The interface language: takes effect at once, on every screen.
SettingsCard {
    id: root

    /// The card's state (a SettingsLanguageCard).
    required property QtObject language

    SettingsSectionHeader {
        text: L10n.string("settings.language.section", L10n.revision)
    }

    // The picker beside the title while both fit; below it, at full width, in a narrow sheet (so
    // it never covers the title or runs past the card).
    GridLayout {
        id: row

        readonly property bool stacked: root.availableWidth - 32 < 300 + 12 + 16 + 12 + 16 + 180

        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        columns: row.stacked ? 2 : 4
        columnSpacing: 12
        rowSpacing: 12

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
            visible: !row.stacked
            Layout.preferredWidth: 16
        }

        SegmentedPicker {
            objectName: "languagePicker"
            Layout.columnSpan: row.stacked ? 2 : 1
            Layout.fillWidth: row.stacked
            Layout.minimumWidth: row.stacked ? 0 : 300
            Accessible.name: L10n.string("settings.language.picker", L10n.revision)
            // The labels are the languages' own names, the same in every language.
            options: [
                { text: "System / Sistema", value: "system" },
                { text: "English", value: "en" },
                { text: "Español", value: "es" }
            ]
            currentValue: root.language.languageSelection
            onActivated: (value) => root.language.languageSelection = value
        }
    }
}
