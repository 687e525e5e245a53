import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The two privacy switches; each change is stored at once.
SettingsCard {
    id: root

    /// The card's state (a SettingsPrivacyCard).
    required property QtObject privacy

    SettingsSectionHeader {
        text: L10n.string("settings.privacy.section", L10n.revision)
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 14

        AppText {
            Layout.fillWidth: true
            text: L10n.string("settings.privacy.body", L10n.revision)
            size: 11
            color: Theme.grey(0.55)
            wrapMode: Text.WordWrap
        }

        Repeater {
            model: ["analytics", "crash"]

            RowLayout {
                id: row

                required property string modelData

                Layout.fillWidth: true
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3

                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData === "analytics"
                              ? L10n.string("settings.privacy.analytics.title", L10n.revision)
                              : L10n.string("settings.privacy.crash.title", L10n.revision)
                        size: 13
                        weight: Theme.medium
                        wrapMode: Text.WordWrap
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData === "analytics"
                              ? L10n.string("settings.privacy.analytics.subtitle", L10n.revision)
                              : L10n.string("settings.privacy.crash.subtitle", L10n.revision)
                        size: 11
                        color: Theme.grey(0.45)
                        wrapMode: Text.WordWrap
                    }
                }

                AppToggle {
                    objectName: row.modelData + "Switch"
                    tint: Theme.green
                    checked: row.modelData === "analytics" ? root.privacy.analyticsEnabled
                                                                : root.privacy.crashDiagnosticsEnabled
                    onToggled: {
                        if (row.modelData === "analytics")
                            root.privacy.setAnalyticsEnabled(checked);
                        else
                            root.privacy.setCrashDiagnosticsEnabled(checked);
                    }
                }
            }
        }
    }
}
