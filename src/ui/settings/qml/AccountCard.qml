import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// Who is signed in to Corvalune. Signing out is in the bottom bar.
SettingsCard {
    id: root

    /// The card's state (a SettingsAccountCard).
    required property QtObject account

    SettingsSectionHeader {
        text: L10n.string("settings.account.section", L10n.revision)
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 12

        Symbol {
            objectName: "accountSymbol"
            name: "person.circle.fill"
            size: 20
            color: root.account.isSignedIn ? Theme.green : Theme.grey(0.25)

            Behavior on color {
                ColorAnimation { duration: Theme.standardAnimation; easing.type: Easing.OutCubic }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            AppText {
                objectName: "accountName"
                Layout.fillWidth: true
                visible: root.account.isSignedIn && root.account.accountName !== ""
                text: root.account.accountName
                size: 14
                weight: Theme.medium
                elide: Text.ElideRight
            }
            TextEdit {
                objectName: "accountEmail"
                Layout.fillWidth: true
                visible: root.account.isSignedIn
                text: root.account.accountEmail
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                color: Theme.grey(0.72)
                selectionColor: Theme.withOpacity(Theme.green, 0.45)
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Theme.medium
                wrapMode: TextEdit.Wrap
            }
            AppText {
                Layout.fillWidth: true
                visible: root.account.isSignedIn
                text: L10n.string("settings.account.signed_in", L10n.revision)
                size: 11
                color: Theme.grey(0.4)
            }
            AppText {
                Layout.fillWidth: true
                visible: !root.account.isSignedIn
                text: L10n.string("settings.account.not_signed_in", L10n.revision)
                size: 14
                weight: Theme.medium
                color: Theme.grey(0.45)
            }
        }
    }
}
