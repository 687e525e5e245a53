import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Onboarding

// The account screen's layout over its model (a ConnectViewModel in the app, a stand-in in the
// fixtures that show its states): sign in (e-mail and password, or Google in the browser),
// create an account, ask for a reset e-mail, or choose a new password after a reset link.
Item {
    id: root

    required property QtObject model

    readonly property int _mode: root.model.mode
    // The header, the form and the footer bar share one column of bounded width, centred in a
    // wide window: the form and its button stay together.
    readonly property real _columnWidth: Math.min(root.width, 560)
    readonly property bool _busy: root.model.isAuthenticating

    // Return in any field of a complete form does what the primary button does; in an incomplete
    // one, nothing, as the button is disabled then.
    function _submit() {
        if (!root.model.isPrimaryActionDisabled)
            root.model.performPrimaryAction()
    }

    WindowBackground { anchors.fill: parent }

    // Escape gives the screen back from a Google sign-in left open in the browser.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: root.model.isWaitingForBrowser
        onActivated: root.model.cancelGoogleSignIn()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header bar
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 22 + 18
            color: Theme.ultraThinMaterial

            RowLayout {
                id: header

                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.topMargin: 22
                anchors.bottomMargin: 18
                width: Math.max(0, root._columnWidth - 48)

                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: 6

                    AppText {
                        size: 24
                        weight: Theme.bold
                        text: L10n.string("connect.title", L10n.revision)
                    }
                    AppText {
                        objectName: "connectSubtitle"
                        textStyle: "subheadline"
                        color: Theme.grey(0.45)
                        text: [L10n.string("connect.subtitle.sign_in", L10n.revision),
                               L10n.string("connect.subtitle.create_account", L10n.revision),
                               L10n.string("connect.subtitle.forgot_password", L10n.revision),
                               L10n.string("connect.subtitle.reset_password", L10n.revision)][root._mode]
                    }
                }
                Item { Layout.fillWidth: true }
                Row {
                    objectName: "engineBadge"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 4
                    visible: root.model.engineIsReady
                    spacing: 6

                    Symbol { anchors.verticalCenter: parent.verticalCenter; name: "circle.fill"; size: 6; color: Theme.green }
                    AppText {
                        size: 11
                        weight: Theme.semibold
                        color: Theme.green
                        text: L10n.string("connect.engine_ready", L10n.revision)
                    }
                }
            }
        }

        Divider { Layout.fillWidth: true; color: Theme.grey(0.13) }

        ScrollArea {
            id: scroll

            objectName: "connectScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "connectForm"
                x: Math.max(0, (scroll.width - width) / 2)
                width: Math.min(scroll.width, 560)
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.bottomMargin: 16
                    spacing: 0

                    // Mode tabs
                    Row {
                        Layout.topMargin: 20
                        visible: root._mode <= 1
                        spacing: 8

                        Repeater {
                            model: [{ mode: 0, name: "signInTab" }, { mode: 1, name: "createAccountTab" }]

                            AppButton {
                                required property var modelData
                                readonly property bool current: root._mode === modelData.mode

                                objectName: modelData.name
                                look: "plain"
                                implicitHeight: 34
                                contentItem: AppText {
                                    leftPadding: 16
                                    rightPadding: 16
                                    verticalAlignment: Text.AlignVCenter
                                    size: 12
                                    weight: Theme.semibold
                                    color: parent.current ? Theme.ink : Theme.grey(0.78)
                                    text: parent.modelData.mode === 0 ? L10n.string("connect.mode.sign_in", L10n.revision)
                                                                      : L10n.string("connect.mode.create_account", L10n.revision)
                                }
                                background: Rectangle {
                                    radius: 12
                                    color: parent.current ? Theme.white(0.94) : Theme.white(0.05)
                                    border.width: 1
                                    border.color: parent.current ? Theme.white(0.22) : Theme.white(0.08)
                                }
                                onClicked: root.model.switchMode(modelData.mode)
                            }
                        }
                    }

                    // Google button and the divider row
                    AppButton {
                        objectName: "googleButton"
                        Layout.fillWidth: true
                        Layout.topMargin: root._mode === 2 ? 20 : 18
                        implicitHeight: 54
                        visible: root._mode !== 3
                        enabled: !root._busy
                        look: "plain"
                        contentItem: RowLayout {
                            spacing: 12

                            Item { Layout.preferredWidth: 6 }
                            GoogleMark { Layout.preferredWidth: 18; Layout.preferredHeight: 18 }
                            AppText {
                                size: 13
                                weight: Theme.semibold
                                color: Theme.googleInk
                                text: L10n.string("connect.google.continue", L10n.revision)
                            }
                            Item { Layout.fillWidth: true }
                            AppText { size: 13; weight: Theme.bold; color: Theme.googleInk; text: "→" }
                            Item { Layout.preferredWidth: 6 }
                        }
                        background: Rectangle {
                            radius: 14
                            color: Theme.white(root._busy ? 0.86 : 0.96)
                            border.width: 1
                            border.color: Theme.white(0.22)
                        }
                        onClicked: root.model.signInWithGoogle()
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 18
                        Layout.bottomMargin: 18
                        visible: root._mode !== 3
                        spacing: 12

                        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.white(0.08) }
                        AppText {
                            size: 11
                            weight: Theme.semibold
                            color: Theme.grey(0.35)
                            text: L10n.string("common.or", L10n.revision)
                        }
                        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.white(0.08) }
                    }

                    // Reset card
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 20
                        Layout.bottomMargin: 18
                        visible: root._mode === 3
                        implicitHeight: resetColumn.implicitHeight + 32
                        radius: 12
                        color: Theme.regularMaterial
                        border.width: 1
                        border.color: Theme.white(0.08)

                        Column {
                            id: resetColumn

                            anchors.fill: parent
                            anchors.margins: 16
                            spacing: 8

                            AppText {
                                size: 10
                                weight: Theme.semibold
                                tracking: 0.6
                                color: Theme.grey(0.3)
                                text: L10n.string("connect.reset.title", L10n.revision)
                            }
                            AppText {
                                width: parent.width
                                wrapMode: Text.Wrap
                                size: 14
                                color: Theme.grey(0.78)
                                text: L10n.revision >= 0 ? root.model.resetSubtitle : ""
                            }
                        }
                    }

                    FieldCard {
                        objectName: "fullNameField"
                        onSubmitted: root._submit()
                        visible: root._mode === 1
                        caption: L10n.string("connect.field.full_name", L10n.revision)
                        placeholderText: L10n.string("connect.field.full_name.placeholder", L10n.revision)
                        busy: root._busy
                        text: root.model.fullName
                        onEdited: (text) => root.model.fullName = text
                    }
                    FieldCard {
                        objectName: "emailField"
                        onSubmitted: root._submit()
                        Layout.topMargin: root._mode === 1 ? 16 : 0
                        visible: root._mode !== 3
                        caption: L10n.string("connect.field.email", L10n.revision)
                        placeholderText: L10n.string("connect.field.email.placeholder", L10n.revision)
                        busy: root._busy
                        text: root.model.email
                        onEdited: (text) => root.model.email = text
                    }
                    FieldCard {
                        objectName: "passwordField"
                        onSubmitted: root._submit()
                        Layout.topMargin: 16
                        visible: root._mode !== 2
                        isPassword: true
                        revealed: root.model.isPasswordVisible
                        caption: root._mode === 3 ? L10n.string("connect.field.new_password", L10n.revision)
                                                  : L10n.string("connect.field.password", L10n.revision)
                        placeholderText: root._mode === 3 ? L10n.string("connect.field.new_password.placeholder", L10n.revision)
                                                          : L10n.string("connect.field.password.placeholder", L10n.revision)
                        busy: root._busy
                        text: root.model.password
                        onEdited: (text) => root.model.password = text
                        onRevealToggled: root.model.isPasswordVisible = !root.model.isPasswordVisible
                    }
                    FieldCard {
                        objectName: "confirmPasswordField"
                        onSubmitted: root._submit()
                        Layout.topMargin: 16
                        visible: root._mode === 1 || root._mode === 3
                        isPassword: true
                        revealed: root.model.isConfirmPasswordVisible
                        caption: L10n.string("connect.field.confirm_password", L10n.revision)
                        placeholderText: L10n.string("connect.field.confirm_password.placeholder", L10n.revision)
                        busy: root._busy
                        text: root.model.confirmPassword
                        onEdited: (text) => root.model.confirmPassword = text
                        onRevealToggled: root.model.isConfirmPasswordVisible = !root.model.isConfirmPasswordVisible
                    }

                    // Message area
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        visible: root.model.messageKind !== ""
                        spacing: 8

                        Spinner { visible: root.model.messageKind === "busy"; controlSize: "small"; running: visible }
                        AppText {
                            objectName: "connectMessage"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            textStyle: "footnote"
                            color: root.model.messageKind === "error" ? Theme.errorRed
                                 : root.model.messageKind === "notice" ? Theme.orange : Theme.grey(0.5)
                            text: root.model.messageText
                        }
                        AppButton {
                            objectName: "cancelBrowserSignInButton"
                            visible: root.model.isWaitingForBrowser
                            look: "bordered"
                            controlSize: "small"
                            text: L10n.string("common.cancel", L10n.revision)
                            onClicked: root.model.cancelGoogleSignIn()
                        }
                    }

                    // Links row
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 16

                        AppButton {
                            objectName: "forgotPasswordLink"
                            visible: root._mode === 0
                            look: "plain"
                            contentItem: AppText { size: 12; weight: Theme.semibold; color: Theme.grey(0.65); text: L10n.string("connect.link.forgot_password", L10n.revision) }
                            onClicked: root.model.switchMode(2)
                        }
                        AppButton {
                            objectName: "backToSignInLink"
                            visible: root._mode >= 2
                            look: "plain"
                            contentItem: AppText { size: 12; weight: Theme.semibold; color: Theme.grey(0.65); text: L10n.string("connect.link.back_to_sign_in", L10n.revision) }
                            onClicked: root.model.switchMode(0)
                        }
                        Item { Layout.fillWidth: true }
                        AppButton {
                            objectName: "createAccountLink"
                            visible: root._mode === 0
                            look: "plain"
                            contentItem: AppText { size: 12; weight: Theme.semibold; color: Theme.green; text: L10n.string("connect.link.create_account", L10n.revision) }
                            onClicked: root.model.switchMode(1)
                        }
                        AppButton {
                            objectName: "alreadyHaveAccountLink"
                            visible: root._mode === 1
                            look: "plain"
                            contentItem: AppText { size: 12; weight: Theme.semibold; color: Theme.grey(0.65); text: L10n.string("connect.link.already_have_account", L10n.revision) }
                            onClicked: root.model.switchMode(0)
                        }
                    }
                }
            }
        }
        // Footer bar with the primary button, below the form rather than over it: the form
        // scrolls above it, so no field, message or link ever lies under the bar.
        Rectangle {
            objectName: "connectFooter"
            Layout.fillWidth: true
            Layout.maximumWidth: root._columnWidth - 48
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 12
            Layout.bottomMargin: 28
            implicitHeight: 38 + 28
            radius: 20
            color: Theme.ultraThinMaterial
            border.width: 1
            border.color: Theme.white(0.1)

            AppButton {
                id: primary

                objectName: "primaryButton"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                width: 240
                height: 38
                look: "plain"
                enabled: !root.model.isPrimaryActionDisabled
                contentItem: Item {
                  Row {
                    spacing: 8
                    anchors.centerIn: parent

                    Spinner { visible: root._busy; running: visible; controlSize: "small"; tint: Theme.ink }
                    AppText {
                        objectName: "primaryButtonTitle"
                        size: 13
                        weight: Theme.semibold
                        color: primary.enabled ? Theme.ink : Theme.grey(0.45)
                        text: {
                            // A Google sign-in waits for the user in the browser, not for the form.
                            if (root.model.isWaitingForBrowser)
                                return L10n.string("connect.footer.waiting_for_browser", L10n.revision);
                            const busy = root._busy;
                            switch (root._mode) {
                            case 1: return busy ? L10n.string("connect.footer.creating_account", L10n.revision)
                                                : L10n.string("connect.footer.create_account", L10n.revision);
                            case 2: return busy ? L10n.string("connect.footer.sending_reset", L10n.revision)
                                                : L10n.string("connect.footer.send_reset", L10n.revision);
                            case 3: return busy ? L10n.string("connect.footer.updating_password", L10n.revision)
                                                : L10n.string("connect.footer.update_password", L10n.revision);
                            default: return busy ? L10n.string("connect.footer.signing_in", L10n.revision)
                                                 : L10n.string("connect.footer.sign_in", L10n.revision);
                            }
                        }
                    }
                  }
                }
                background: Rectangle {
                    radius: 12
                    color: primary.enabled ? Qt.rgba(0, 0.816, 0.518, 0.88) : Theme.grey(0.18)
                    border.width: 1
                    border.color: Theme.white(0.2)
                }
                onClicked: root.model.performPrimaryAction()
            }
        }
    }
}
