import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The bar along the bottom of the screen: Back (and Clear for a hand-entered set) on the leading
// side, the wide primary button on the trailing side. It decides nothing: the screen gives the
// primary button's symbol, title and enabled state.
Rectangle {
    id: root

    required property bool isManualMode
    required property bool isSubmittingGeneration
    required property string primaryButtonIcon
    required property string primaryButtonLabel
    required property bool isPrimaryActionDisabled
    /// No output folder is set; only its changes are animated.
    property bool needsFolderSelection: false

    /// The wide primary button: the screen's main action.
    readonly property Item mainAction: primaryButton

    signal back()
    signal clearManual()
    signal primary()

    implicitHeight: bar.implicitHeight + 28
    color: Theme.ultraThinMaterial

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.grey(0.13)
    }

    RowLayout {
        id: bar

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        Row {
            Layout.leftMargin: 24
            spacing: 14
            opacity: root.isSubmittingGeneration ? 0.45 : 1

            Behavior on opacity {
                NumberAnimation { duration: 160 }
            }

            AppButton {
                objectName: "footer.back"
                anchors.verticalCenter: parent.verticalCenter
                look: "plain"
                enabled: !root.isSubmittingGeneration
                opacity: 1
                onClicked: root.back()

                contentItem: Row {
                    spacing: 5

                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.left"
                        size: 11
                        color: Theme.grey(0.35)
                    }

                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.isManualMode ? L10n.string("generate.footer.build", L10n.revision)
                                                : L10n.string("common.back.uppercase", L10n.revision)
                        size: 12
                        weight: Theme.semibold
                        color: Theme.grey(0.35)
                    }
                }
            }

            AppButton {
                objectName: "footer.clear"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.isManualMode
                look: "plain"
                enabled: !root.isSubmittingGeneration
                opacity: 1
                onClicked: root.clearManual()

                contentItem: AppText {
                    text: L10n.string("common.clear", L10n.revision).toUpperCase()
                    size: 12
                    weight: Theme.semibold
                    color: Theme.grey(0.35)
                }
            }
        }

        Spacer {}

        AppButton {
            id: primaryButton

            objectName: "footer.primary"
            Layout.rightMargin: 24
            // Up to 300 points, as much of them as the bar leaves.
            Layout.fillWidth: true
            Layout.preferredWidth: 300
            Layout.maximumWidth: 300
            implicitHeight: 40
            look: "plain"
            enabled: !root.isPrimaryActionDisabled
            opacity: enabled ? 1 : 0.6
            onClicked: root.primary()

            Behavior on opacity {
                NumberAnimation { duration: Theme.standardAnimation; easing.type: Easing.OutCubic }
            }

            background: Item {
                SoftShadow {
                    anchors.fill: parent
                    radius: 12
                    color: Theme.withOpacity(Theme.green, root.isSubmittingGeneration ? 0.25 : 0.5)
                    blur: root.isSubmittingGeneration ? 10 : 20
                    offsetY: root.isSubmittingGeneration ? 3 : 8
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: Theme.ultraThinMaterial
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: Theme.withOpacity(Theme.green, root.isSubmittingGeneration ? 0.6 : 0.92)

                    Behavior on color {
                        ColorAnimation { duration: Theme.standardAnimation }
                    }
                }

                GradientBorder {
                    anchors.fill: parent
                    radius: 12
                    topColor: Theme.white(0.28)
                    bottomColor: Theme.white(0.04)
                }
            }

            contentItem: Item {
                implicitHeight: 40

                Row {
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 16)
                    spacing: 10

                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16

                        Spinner {
                            objectName: "footer.spinner"
                            anchors.centerIn: parent
                            controlSize: "small"
                            tint: Theme.ink
                            visible: root.isSubmittingGeneration
                            running: visible
                        }

                        Symbol {
                            objectName: "footer.symbol"
                            anchors.centerIn: parent
                            visible: !root.isSubmittingGeneration
                            name: root.primaryButtonIcon !== "" ? root.primaryButtonIcon : "waveform"
                            size: 13
                            color: Theme.ink
                        }
                    }

                    // A title longer than the button goes on a second line at its own size rather
                    // than shrinking out of reading.
                    AppText {
                        objectName: "footer.primaryLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.parent.width - 16 - 26)
                        text: root.primaryButtonLabel
                        size: 13
                        weight: Theme.semibold
                        color: Theme.ink
                        lineHeight: 0.95
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
