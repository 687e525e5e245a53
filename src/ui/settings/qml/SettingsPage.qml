import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The settings screen's look: the header with the engine badge and the close button, the column
// of cards, the footer links and the bottom bar with sign-out. Everything it shows comes from
// `view` and its cards (`view.engine`, `view.account`, ...); the Live version is read and set on
// `appState`.
Item {
    id: root

    /// The screen's state (a SettingsView).
    required property QtObject view
    /// The app state (its `abletonVersion`).
    required property QtObject appState

    /// How far the card column is scrolled.
    property alias contentY: scroller.contentY

    // The badge's colour eases to its new value when the engine comes up or fails.
    property color badgeColor: SettingsPalette.color(root.view.engine.engineBadgeColor)
    Behavior on badgeColor {
        ColorAnimation { duration: Theme.standardAnimation; easing.type: Easing.OutCubic }
    }

    implicitWidth: 640
    implicitHeight: 700

    WindowBackground {
        anchors.fill: parent
        firstGlowRadius: 240
        secondGlowRadius: 200
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header. The material is drawn over the window colour: the card column never shows
        // through it.
        Rectangle {
            Layout.fillWidth: true
            z: 1
            implicitHeight: headerRow.implicitHeight + 22 + 18
            color: Qt.tint(Theme.windowBase, Theme.ultraThinMaterial)

            RowLayout {
                id: headerRow

                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 22
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 6

                    AppText {
                        objectName: "settingsTitle"
                        Layout.fillWidth: true
                        text: L10n.string("settings.title", L10n.revision)
                        size: 24
                        weight: Theme.bold
                        elide: Text.ElideRight
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: L10n.string("settings.subtitle", L10n.revision)
                        textStyle: "subheadline"
                        color: Theme.grey(0.45)
                        wrapMode: Text.WordWrap
                    }
                }

                Row {
                    objectName: "engineBadge"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 4
                    spacing: 6

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: root.badgeColor

                        // The glow around the dot.
                        Rectangle {
                            anchors.centerIn: parent
                            width: 14
                            height: 14
                            radius: 7
                            z: -1
                            color: Theme.withOpacity(root.badgeColor, 0.3)
                        }
                    }
                    AppText {
                        objectName: "engineBadgeText"
                        text: L10n.string(root.view.engine.engineBadgeText, L10n.revision)
                        size: 11
                        weight: Theme.semibold
                        color: root.badgeColor
                    }
                }

                AppButton {
                    id: closeButton

                    objectName: "closeButton"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    look: "plain"
                    Accessible.name: L10n.string("common.close", L10n.revision)
                    onClicked: root.view.close()

                    contentItem: Rectangle {
                        implicitWidth: 29
                        implicitHeight: 29
                        radius: width / 2
                        color: Theme.white(closeButton.down ? 0.18 : 0.12)

                        Symbol {
                            anchors.centerIn: parent
                            name: "xmark"
                            size: 13
                            color: Theme.grey(0.55)
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            z: 1
            implicitHeight: 1
            color: Theme.grey(0.13)
        }

        ScrollArea {
            id: scroller

            objectName: "settingsScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                width: scroller.width
                height: cards.implicitHeight + 20 + 32

                ColumnLayout {
                    id: cards

                    x: 24
                    y: 20
                    width: parent.width - 48
                    spacing: 20

                    AccountCard { account: root.view.account }
                    LanguageCard { language: root.view.language }
                    PlanningCenterCard { planningCenter: root.view.planningCenter; engine: root.view.engine }
                    StemsCard { stems: root.view.stems }
                    LiveVersionCard { liveVersion: root.view.liveVersion; appState: root.appState }
                    PrivacyCard { privacy: root.view.privacy }
                    EngineStatusCard { engine: root.view.engine; diagnostics: root.view.diagnostics }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        spacing: 16

                        Spacer {}
                        AppButton {
                            objectName: "privacyPolicyLink"
                            look: "plain"
                            text: L10n.string("settings.footer.privacy_policy", L10n.revision)
                            labelColor: Theme.blue
                            font.pixelSize: Theme.footnoteSize
                            onClicked: root.view.openPrivacyPolicy()
                        }
                        AppButton {
                            objectName: "termsOfUseLink"
                            look: "plain"
                            text: L10n.string("settings.footer.terms_of_use", L10n.revision)
                            labelColor: Theme.blue
                            font.pixelSize: Theme.footnoteSize
                            onClicked: root.view.openTermsOfUse()
                        }
                        Spacer {}
                    }
                }
            }
        }

        // Bottom bar.
        Rectangle {
            Layout.fillWidth: true
            z: 1
            implicitHeight: bottomRow.implicitHeight + 24
            color: Qt.tint(Theme.windowBase, Theme.ultraThinMaterial)

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: Theme.grey(0.13)
            }

            RowLayout {
                id: bottomRow

                anchors.fill: parent
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                spacing: 16

                AppButton {
                    objectName: "signOutButton"
                    Layout.leftMargin: 24
                    look: "plain"
                    enabled: root.view.account.isSignedIn
                    // Grey without a user instead of the usual fading.
                    opacity: 1
                    text: L10n.string("settings.account.sign_out", L10n.revision)
                    labelColor: root.view.account.isSignedIn ? Theme.red : Theme.grey(0.2)
                    font.pixelSize: 12
                    font.weight: Theme.medium
                    onClicked: root.view.account.signOut()
                }
                Spacer {}
            }
        }
    }
}
