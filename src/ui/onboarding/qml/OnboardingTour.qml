import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Onboarding

// The guided tour over the whole window: everything dimmed but a rounded hole around the element
// the current step is about, a ring around the hole, and the step's card beside it (the model
// says where: never over the target, nor over the screen's fixed bars while the target's own area
// has room). The card is opaque and holds all of the tour's controls: the close button, the
// progress dots, Skip and Next/Done, so nothing of the tour covers a control of the screen
// outside it. Clicks outside the card reach the screen beneath. The keyboard stays with the tour
// while it is shown: Next/Done has the focus (Return advances), Tab moves between the tour's own
// buttons and Escape skips, as the close button does.
Item {
    id: root

    property QtObject appState: null
    /// Step id (as text) -> frame in this item's coordinates, from the root view.
    property var spotlightFrames: ({})
    /// Step id (as text) -> the area its target is seen in, from the root view.
    property var spotlightStages: ({})
    readonly property OnboardingTourModel model: tour
    /// A layer of its own over the screen: what it covers is dimmed, not meant to be read beside it.
    readonly property bool isOverlayLayer: true

    Accessible.role: Accessible.Grouping
    Accessible.name: tour.accessibilityLabel

    Keys.onEscapePressed: tour.skip()
    Component.onCompleted: {
        root._returnFocusTo = root.Window.activeFocusItem;
        nextButton.forceActiveFocus(Qt.PopupFocusReason);
    }

    // The control that had the keys when the tour came gets them back as it goes (it fades out
    // first), so a keyboard user goes on from where they were.
    property Item _returnFocusTo: null
    Connections {
        target: root.appState !== null ? root.appState.navigation : null
        ignoreUnknownSignals: true

        function onIsShowingTourChanged() {
            if (root.appState.navigation.isShowingTour)
                return;
            const item = root._returnFocusTo;
            root._returnFocusTo = null;
            if (item !== null && item.visible && item.enabled)
                item.forceActiveFocus(Qt.PopupFocusReason);
            else if (nextButton.activeFocus || root.activeFocus)
                root.focus = false;
        }
    }

    OnboardingTourModel {
        id: tour

        appState: root.appState
        spotlightFrames: root.spotlightFrames
        spotlightStages: root.spotlightStages
        width: root.width
        height: root.height
        cardBodyHeight: cardBody.implicitHeight + 40
    }

    // The hole and ring glide to a new target.
    readonly property rect _target: tour.targetFrame
    property real _holeX: _target.x
    property real _holeY: _target.y
    property real _holeWidth: _target.width
    property real _holeHeight: _target.height
    Behavior on _holeX { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
    Behavior on _holeY { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
    Behavior on _holeWidth { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
    Behavior on _holeHeight { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

    function roundedRect(x: real, y: real, w: real, h: real, r: real): string {
        r = Math.max(0, Math.min(r, w / 2, h / 2));
        return "M" + (x + r) + " " + y + "H" + (x + w - r)
             + "A" + r + " " + r + " 0 0 1 " + (x + w) + " " + (y + r) + "V" + (y + h - r)
             + "A" + r + " " + r + " 0 0 1 " + (x + w - r) + " " + (y + h) + "H" + (x + r)
             + "A" + r + " " + r + " 0 0 1 " + x + " " + (y + h - r) + "V" + (y + r)
             + "A" + r + " " + r + " 0 0 1 " + (x + r) + " " + y + "Z";
    }

    // ---- Dimming with the spotlight hole ----
    Shape {
        objectName: "tourDimming"
        anchors.fill: parent

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: -1
            fillColor: Theme.black(0.62)
            fillRule: ShapePath.OddEvenFill

            PathSvg {
                path: {
                    let outline = "M0 0H" + root.width + "V" + root.height + "H0Z";
                    if (tour.hasTarget)
                        outline += root.roundedRect(root._holeX, root._holeY, root._holeWidth, root._holeHeight, 13);
                    return outline;
                }
            }
        }
    }

    // ---- Ring around the hole, with a faint glow ----
    Repeater {
        model: tour.hasTarget ? 3 : 0

        Rectangle {
            required property int index
            readonly property real grow: 2 + index * 3

            objectName: index === 0 ? "tourRing" : ""
            x: root._holeX - grow
            y: root._holeY - grow
            width: root._holeWidth + 2 * grow
            height: root._holeHeight + 2 * grow
            radius: 13 + grow
            color: "transparent"
            border.width: index === 0 ? 1.5 : 2
            border.color: Theme.withOpacity(Theme.green, index === 0 ? 0.55 : 0.25 / (index * 2))
        }
    }

    // ---- Card ----
    ColumnLayout {
        id: card

        objectName: "tourCard"
        width: tour.cardFrame.width
        x: tour.cardFrame.x
        y: tour.cardFrame.y
        spacing: 0

        Behavior on x { NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }
        Behavior on y { NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }

        Item {
            Layout.fillWidth: true
            Layout.bottomMargin: -1
            visible: tour.arrow === 0
            implicitHeight: 28
            Symbol { objectName: "tourArrowUp"; anchors.centerIn: parent; name: "chevron.compact.up"; size: 20; color: Theme.white(0.18) }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: cardBody.implicitHeight + 40

            SoftShadow {
                anchors.fill: parent
                radius: 14
                color: Theme.black(0.4)
                blur: 22
                offsetY: 10
            }
            // The material has no blur here: over the undimmed hole it would let the target's text
            // show through the card's own, so it lies on an opaque base.
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: Theme.windowBase
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: Theme.regularMaterial
                border.width: 1
                border.color: Theme.white(0.08)
            }
            // Clicks on the card stay on it.
            MouseArea { anchors.fill: parent }

            ColumnLayout {
                id: cardBody

                anchors.fill: parent
                anchors.margins: 20
                spacing: 14

                // Placed by plain geometry: a wrapping title in a row layout kept the height of
                // the layout's first, narrow pass and sat below its icon.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: Math.max(iconDisc.height, title.implicitHeight)

                    Rectangle {
                        id: iconDisc

                        objectName: "tourIcon"
                        width: 38
                        height: 38
                        radius: 19
                        color: Theme.withOpacity(Theme.green, 0.14)
                        Symbol { anchors.centerIn: parent; name: tour.icon; size: 16; color: Theme.green }
                    }
                    AppText {
                        id: title

                        objectName: "tourTitle"
                        x: iconDisc.width + 12
                        y: (parent.height - height) / 2
                        width: closeButton.x - 12 - x
                        wrapMode: Text.WordWrap
                        size: 15
                        weight: Theme.bold
                        text: L10n.string(tour.titleKey, L10n.revision)
                    }
                    AppButton {
                        id: closeButton

                        objectName: "tourCloseButton"
                        x: parent.width - width
                        KeyNavigation.tab: skipButton
                        width: 26
                        height: 26
                        look: "plain"
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.string("onboarding.tour.skip", L10n.revision)
                        Accessible.name: L10n.string("onboarding.tour.skip", L10n.revision)
                        contentItem: Item {
                            Symbol { anchors.centerIn: parent; name: "xmark"; size: 11; color: Theme.grey(0.55) }
                        }
                        background: Rectangle {
                            radius: 13
                            color: Theme.white(closeButton.hovered ? 0.1 : 0.05)
                            border.width: 1
                            border.color: Theme.white(0.1)
                        }
                        onClicked: tour.skip()
                    }
                }

                AppText {
                    objectName: "tourBody"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    size: 13
                    color: Theme.grey(0.52)
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 13 * 1.3 + 2
                    text: L10n.string(tour.bodyKey, L10n.revision)
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0

                    AppButton {
                        id: skipButton

                        objectName: "tourSkipButton"
                        KeyNavigation.tab: nextButton
                        look: "plain"
                        contentItem: AppText { size: 12; color: Theme.grey(0.32); text: L10n.string("onboarding.tour.skip", L10n.revision) }
                        onClicked: tour.skip()
                    }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: dots.implicitHeight

                        PageDots {
                            id: dots

                            objectName: "tourDots"
                            anchors.centerIn: parent
                            spacing: 6
                            count: tour.visibleStepCount
                            current: tour.stepIndex
                            dotHeight: 6
                            currentWidth: 18
                            otherColor: Theme.grey(0.22)
                        }
                    }
                    AppButton {
                        id: nextButton

                        objectName: "tourNextButton"
                        KeyNavigation.tab: closeButton
                        look: "plain"
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 8
                        bottomPadding: 8
                        contentItem: AppText {
                            size: 13
                            weight: Theme.semibold
                            color: Theme.ink
                            text: L10n.string(tour.nextTitleKey, L10n.revision)
                        }
                        background: Item {
                            SoftShadow { anchors.fill: parent; radius: 8; color: Theme.withOpacity(Theme.green, 0.4); blur: 8; offsetY: 3 }
                            Rectangle { anchors.fill: parent; radius: 8; color: Theme.green }
                        }
                        onClicked: tour.advance()
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.topMargin: -1
            visible: tour.arrow === 1
            implicitHeight: 28
            Symbol { objectName: "tourArrowDown"; anchors.centerIn: parent; name: "chevron.compact.down"; size: 20; color: Theme.white(0.18) }
        }
    }
}
