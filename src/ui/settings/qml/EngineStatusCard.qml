import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The engine's state, the Planning Center connection and the app version; the notice when
// something needs attention; restart and the diagnostics panel.
SettingsCard {
    id: root

    /// The card's state (a SettingsEngineCard).
    required property QtObject engine
    /// The diagnostics panel's state (a SettingsDiagnosticsPanel), opened from this card.
    required property QtObject diagnostics

    // Eases to its new value, as the header's badge does.
    property color badgeColor: SettingsPalette.color(root.engine.engineBadgeColor)
    Behavior on badgeColor {
        ColorAnimation { duration: Theme.standardAnimation; easing.type: Easing.OutCubic }
    }

    SettingsSectionHeader {
        text: L10n.string("settings.status.section", L10n.revision)
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 12

        Rectangle {
            implicitWidth: 34
            implicitHeight: 34
            radius: 17
            color: Theme.withOpacity(root.badgeColor, 0.15)

            Symbol {
                anchors.centerIn: parent
                name: "bolt.fill"
                size: 15
                color: root.badgeColor
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            AppText {
                Layout.fillWidth: true
                text: L10n.string("settings.status.title", L10n.revision)
                size: 14
                weight: Theme.medium
            }
            AppText {
                objectName: "engineStatusLine"
                Layout.fillWidth: true
                text: L10n.string(root.engine.engineStatusText, L10n.revision)
                size: 13
                color: Theme.grey(0.6)
                wrapMode: Text.WordWrap
            }
            RowLayout {
                spacing: 6

                Rectangle {
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: root.badgeColor

                    // The glow around the dot.
                    Rectangle {
                        anchors.centerIn: parent
                        width: 12
                        height: 12
                        radius: 6
                        z: -1
                        color: Theme.withOpacity(root.badgeColor, 0.3)
                    }
                }
                AppText {
                    text: L10n.string(root.engine.engineBadgeText, L10n.revision)
                    size: 10
                    weight: Theme.bold
                    tracking: 0.6
                    color: root.badgeColor
                }
            }
        }
    }

    // The notice opens and closes smoothly; while it closes it keeps showing its last message.
    Rectangle {
        id: attention

        objectName: "attentionNotice"
        readonly property bool shown: root.engine.attentionMessage !== ""
        property string shownMessage: ""
        property real reveal: shown ? 1 : 0
        Behavior on reveal {
            NumberAnimation { duration: Theme.standardAnimation; easing.type: Easing.OutCubic }
        }

        Layout.fillWidth: true
        Layout.preferredHeight: (attentionRow.implicitHeight + 20) * reveal
        visible: reveal > 0
        opacity: reveal
        clip: true
        color: Theme.withOpacity(Theme.amber, 0.08)

        Binding on shownMessage {
            when: attention.shown
            value: root.engine.attentionMessage
            restoreMode: Binding.RestoreNone
        }

        RowLayout {
            id: attentionRow

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 10
            spacing: 10

            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 1
                name: "exclamationmark.triangle.fill"
                size: 12
                color: Theme.amber
            }
            AppText {
                objectName: "attentionMessage"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                text: attention.shownMessage === "" ? "" : L10n.string(attention.shownMessage, L10n.revision)
                size: 11
                color: Theme.grey(0.75)
                wrapMode: Text.WordWrap
            }
        }
    }

    Divider {
        Layout.fillWidth: true
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 0

        Repeater {
            model: 3

            ColumnLayout {
                id: statusRow

                required property int index

                Layout.fillWidth: true
                spacing: 0

                Divider {
                    Layout.fillWidth: true
                    visible: statusRow.index > 0
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    spacing: 12

                    AppText {
                        text: statusRow.index === 0 ? L10n.string("settings.status.label.status", L10n.revision)
                            : statusRow.index === 1 ? L10n.string("settings.status.label.planning_center", L10n.revision)
                            : L10n.string("settings.status.label.version", L10n.revision)
                        size: 12
                        weight: Theme.medium
                        color: Theme.grey(0.5)
                    }
                    Spacer {}
                    AppText {
                        objectName: ["statusValue", "planningCenterValue", "versionValue"][statusRow.index]
                        text: statusRow.index === 0 ? L10n.string(root.engine.healthText, L10n.revision)
                            : statusRow.index === 1 ? L10n.string(root.engine.pcoStatusText, L10n.revision)
                            : root.diagnostics.appVersion
                        size: 13
                        weight: Theme.semibold
                        color: statusRow.index === 0 ? root.badgeColor
                             : statusRow.index === 1 ? SettingsPalette.color(root.engine.pcoStatusColor)
                             : Theme.textPrimary
                    }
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
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 10

        AppButton {
            id: restartButton

            objectName: "restartButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            look: "plain"
            enabled: !root.engine.isRestartDisabled
            // A running restart shows itself through the spinner, not by fading.
            opacity: root.engine.isRestartFaded ? 0.4 : 1
            onClicked: root.engine.restartEngine()

            contentItem: Item {
                implicitWidth: restartLabel.implicitWidth + 28
                implicitHeight: restartLabel.implicitHeight + 20

                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: Theme.withOpacity(Theme.green, restartButton.down ? 0.22 : 0.15)
                    border.width: 1
                    border.color: Theme.withOpacity(Theme.green, 0.4)
                }

                Row {
                    id: restartLabel

                    anchors.centerIn: parent
                    spacing: 6

                    Spinner {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.engine.isRestartingEngine
                        controlSize: "small"
                        scale: 0.75
                        tint: Theme.green
                    }
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !root.engine.isRestartingEngine
                        name: "arrow.clockwise"
                        size: 11
                        color: Theme.green
                    }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.string("settings.status.restart", L10n.revision)
                        size: 12
                        weight: Theme.semibold
                        color: Theme.green
                    }
                }
            }
        }

        AppButton {
            id: diagnosticsButton

            objectName: "diagnosticsButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            look: "plain"
            onClicked: root.diagnostics.toggleDiagnostics()

            contentItem: Item {
                implicitWidth: diagnosticsLabel.implicitWidth + 28
                implicitHeight: diagnosticsLabel.implicitHeight + 20

                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: Theme.white(diagnosticsButton.down ? 0.09 : 0.05)
                    border.width: 1
                    border.color: Theme.white(0.08)
                }

                Row {
                    id: diagnosticsLabel

                    anchors.centerIn: parent
                    spacing: 6

                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.diagnostics.isShowingDiagnostics ? "eye.slash" : "waveform.path.ecg"
                        size: 11
                        color: Theme.grey(0.78)
                    }
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.diagnostics.isShowingDiagnostics ? L10n.string("settings.diagnostics.hide", L10n.revision)
                                                              : L10n.string("settings.diagnostics.view", L10n.revision)
                        size: 12
                        weight: Theme.semibold
                        color: Theme.grey(0.78)
                    }
                }
            }
        }
    }

    Divider {
        Layout.fillWidth: true
        visible: root.diagnostics.isShowingDiagnostics
    }

    DiagnosticsPanel {
        Layout.fillWidth: true
        Layout.bottomMargin: 12
        visible: root.diagnostics.isShowingDiagnostics
        diagnostics: root.diagnostics
        engine: root.engine
    }
}
