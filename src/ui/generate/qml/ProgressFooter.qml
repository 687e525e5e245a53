import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Generate

// The bottom row: the one way out that fits the job (cancel while it runs, back and try again
// after it stopped, a new project after it succeeded).
RowLayout {
    id: root

    required property ProgressFooterCard card
    // Where the links' actions go.
    required property ProgressView view
    /// The try-again pill, the way on of a failure card without a button of its own.
    readonly property Item tryAgainButton: pill

    spacing: 16

    component FooterLink: T.Button {
        id: link
        Keys.onReturnPressed: (event) => ButtonKeys.press(link, event)
        Keys.onEnterPressed: (event) => ButtonKeys.press(link, event)

        FocusRing {
            control: link
        }

        property string symbol: ""

        implicitWidth: linkRow.implicitWidth
        implicitHeight: Math.max(28, linkRow.implicitHeight)
        hoverEnabled: true
        opacity: pressed ? 0.6 : 1

        contentItem: Item {}

        Row {
            id: linkRow

            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: link.symbol !== ""
                name: link.symbol !== "" ? link.symbol : "circle"
                size: 11
                color: Theme.grey(0.35)
            }

            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: link.text
                size: 12
                weight: Theme.semibold
                color: Theme.grey(0.35)
            }
        }
    }

    FooterLink {
        objectName: "footerNewProject"
        Layout.leftMargin: 24
        visible: root.card.footerLeft === "newProject"
        symbol: "chevron.left"
        text: L10n.string("progress.action.new_project", L10n.revision).toUpperCase()
        onClicked: root.view.trigger("newProject")
    }

    FooterLink {
        objectName: "footerBack"
        Layout.leftMargin: 24
        visible: root.card.footerLeft === "back"
        symbol: "chevron.left"
        text: L10n.string("common.back.uppercase", L10n.revision)
        onClicked: root.view.trigger("back")
    }

    Item { Layout.fillWidth: true }

    FooterLink {
        objectName: "footerCancel"
        Layout.rightMargin: 24
        visible: root.card.footerRight === "cancel"
        text: L10n.string("common.cancel", L10n.revision).toUpperCase()
        onClicked: root.view.trigger("cancel")
    }

    // The try-again pill.
    T.Button {
        id: pill
        Keys.onReturnPressed: (event) => ButtonKeys.press(pill, event)
        Keys.onEnterPressed: (event) => ButtonKeys.press(pill, event)

        FocusRing {
            control: pill
        }

        objectName: "footerTryAgain"
        Layout.rightMargin: 24
        visible: root.card.footerRight === "tryAgain"
        implicitWidth: pillRow.implicitWidth + 44
        implicitHeight: 40
        opacity: pressed ? 0.85 : 1
        onClicked: root.view.trigger("tryAgain")

        background: Item {
            SoftShadow {
                anchors.fill: parent
                radius: 12
                color: Theme.withOpacity(Theme.green, 0.45)
                blur: 16
                offsetY: 6
            }

            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Theme.withOpacity(Theme.green, 0.92)
            }

            GradientBorder {
                anchors.fill: parent
                radius: 12
                topColor: Theme.white(0.28)
                bottomColor: Theme.white(0.04)
            }
        }

        contentItem: Item {
            Row {
                id: pillRow

                anchors.centerIn: parent
                spacing: 8

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.clockwise"
                    size: 12
                    color: Theme.ink
                }

                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.string("progress.action.try_again_arrow", L10n.revision)
                    size: 13
                    weight: Theme.semibold
                    color: Theme.ink
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 10
                }
            }
        }
    }
}
