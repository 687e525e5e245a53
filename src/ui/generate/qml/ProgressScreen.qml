import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Generate
import Corvalune.MatchReview

// The progress screen: the header, the scrolling cards (outcome, progress, details) and the footer
// over the backdrop, with the open-error alert, the stem-match review and the Planning Center
// set-up sheet.
Item {
    id: root

    required property ProgressView view
    /// The Planning Center set-up screen for the reconnect sheet; the root view gives it. The
    /// sheet's content calls `view.reconnect.isShowingPCOSetupSheet = false` when it is done.
    property Component pcoSetupComponent: null

    implicitWidth: 520
    implicitHeight: 700

    QtObject {
        id: _private

        function tone(name: string): color {
            return name === "red" ? Theme.red : name === "amber" ? Theme.amber : Theme.green;
        }
    }

    // A failure card, as it shows, gives the keys to its way on with their ring (the card's first
    // green button, else the footer's Try Again), so Return takes it with no Tab first: the screen
    // that came before, or the running job's controls, took them away.
    QtObject {
        id: _keys

        readonly property bool isFailure: ["none", "ready", "cancelled"].indexOf(root.view.outcome.resultCard) < 0
        onIsFailureChanged: if (isFailure) Qt.callLater(_keys.takeKeys)
        Component.onCompleted: if (isFailure) Qt.callLater(_keys.takeKeys)

        function mainAction(): Item {
            for (const button of root.view.outcome.cardButtons) {
                if (button.style === "primary")
                    return resultCardContent.buttonFor(button.id);
            }
            return footer.tryAgainButton.visible ? footer.tryAgainButton : null;
        }

        function takeKeys() {
            const window = root.Window.window;
            const action = mainAction();
            if (window === null || action === null || !isFailure)
                return;
            const active = window.activeFocusItem;
            // A dialog or sheet open over the screen, or a control reached already, keeps them.
            if (active !== null && (isInside(active, T.Overlay.overlay) || (active !== root && isInside(active, root))
                    && active.visible && active.enabled))
                return;
            action.forceActiveFocus(Qt.TabFocusReason);
        }

        function isInside(item, ancestor) {
            for (let it = item; it !== null; it = it.parent) {
                if (it === ancestor)
                    return true;
            }
            return false;
        }
    }

    WindowBackground {
        anchors.fill: parent
        firstGlowOpacity: 0.06
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 22 + 18
            color: Theme.ultraThinMaterial

            ProgressHeader {
                id: header

                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 22
                card: root.view.header
                badgeColor: _private.tone(root.view.header.badgeTone)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.grey(0.13)
        }

        ScrollArea {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                width: parent.width
                spacing: 20

                Item { implicitHeight: 0 }

                ProgressCardFrame {
                    objectName: "resultCard"
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    visible: root.view.outcome.resultCard !== "none"

                    contentItem: ProgressResultCard {
                        id: resultCardContent

                        card: root.view.outcome
                        view: root.view
                        badgeColor: _private.tone(root.view.outcome.cardBadgeTone)
                    }
                }

                ProgressCardFrame {
                    objectName: "progressCard"
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24

                    contentItem: ProgressPanel { card: root.view.status }
                }

                ProgressCardFrame {
                    objectName: "detailsCard"
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    visible: root.view.details.hasDetails

                    contentItem: ProgressDetailsPanel { card: root.view.details }
                }

                Item { implicitHeight: 12 }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 28
            color: Theme.ultraThinMaterial

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: Theme.grey(0.13)
            }

            ProgressFooter {
                id: footer

                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                card: root.view.footer
                view: root.view
            }
        }
    }

    // A running job's build time follows the clock until its first update.
    Timer {
        interval: 1000
        repeat: true
        running: root.view.header.isActive
        onTriggered: root.view.outcome.refreshClock()
    }

    AlertDialog {
        objectName: "openErrorAlert"
        flagTarget: root.view.opener
        flagName: "isShowingOpenError"
        title: L10n.string(root.view.opener.openActionErrorTitleKey, L10n.revision)
        message: root.view.opener.openActionError
        alertStyle: "warning"
        // The button that raised it gets the keys back: the one that had them went as the card's
        // buttons were built afresh while the open was worked out.
        onAboutToHide: fallbackFocusItem = resultCardContent.buttonFor(resultCardContent.lastPressedId)
        // Nothing here opens the project: the folder's path to copy and the file managers there are.
        stacksButtons: root.view.opener.carryFolderPath !== ""
        buttons: root.view.opener.openErrorButtons.map(button => ({ text: button.text, role: button.role,
            action: () => root.view.opener.runOpenErrorAction(button.id) }))
    }

    Sheet {
        id: matchReviewSheet

        objectName: "matchReviewSheet"
        flagTarget: root.view.matchReview
        flagName: "isShowingMatchReview"

        Loader {
            active: root.view.matchReview.isShowingMatchReview
            sourceComponent: MatchReviewSheetView {
                width: Math.min(540, root.width - 40)
                height: Math.min(480, root.height - 40)
                review: MatchReviewSheet {
                    proposal: root.view.matchReview.matchReviewProposal
                    onConfirmed: entries => root.view.matchReview.confirmMatchReview(entries)
                    onCancelled: root.view.matchReview.cancelMatchReview()
                }
            }
        }
    }

    Sheet {
        objectName: "pcoSetupSheet"
        flagTarget: root.view.reconnect
        flagName: "isShowingPCOSetupSheet"
        onDismissed: root.view.reconnect.pcoSetupSheetClosed()

        Loader {
            active: root.pcoSetupComponent !== null && root.view.reconnect.isShowingPCOSetupSheet
            sourceComponent: root.pcoSetupComponent
        }
    }
}
