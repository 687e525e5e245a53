import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The panel laid over the whole screen while Planning Center (for a plan) or the stems folder is
// missing: what is missing, the one action that fixes it, and the way back.
Rectangle {
    id: root

    required property string message
    required property string buttonSymbol
    required property string buttonText
    required property string backText

    /// What takes the keys when the block goes while its button holds them (what the button's
    /// chooser or sheet set up was the last thing missing): its first control in Tab order.
    property Item keysAfter: null

    signal primary()
    signal back()

    // The button that opened the chooser goes with the block, so the keys cannot go back to it;
    // left there, no control has them and Tab starts over at the top of the window.
    // Shown, the block's one action has the keys at once: Return takes it without a Tab first.
    onVisibleChanged: {
        if (!visible && primaryButton.focus) {
            _keys.pending = true;
            Qt.callLater(_keys.handOn);
        } else if (visible) {
            Qt.callLater(_keys.takeKeys);
        }
    }
    Component.onCompleted: {
        if (visible)
            Qt.callLater(_keys.takeKeys);
    }

    QtObject {
        id: _keys

        property bool pending: false
        // Whether the button showed its ring when pressed: the keys go on with one.
        property bool withRing: false

        function handOn() {
            const window = root.Window.window;
            if (!pending || root.visible || window === null) {
                pending = false;
                return;
            }
            // The app's window gets the keys back only once the chooser's own window has gone.
            if (!window.active)
                return;
            pending = false;
            const active = window.activeFocusItem;
            // Something the chooser's outcome opened (a sheet, a field) keeps them.
            if (active !== null && active !== window.contentItem && active.visible && !isInside(root, active)
                    && !isInside(active, root))
                return;
            const next = root.keysAfter !== null ? root.keysAfter.nextItemInFocusChain(true) : null;
            if (next !== null && isInside(next, root.keysAfter))
                next.forceActiveFocus(withRing ? Qt.TabFocusReason : Qt.OtherFocusReason);
        }

        // Nothing below the block can be reached while it is up, so nothing there keeps the keys.
        function takeKeys() {
            if (root.visible)
                primaryButton.forceActiveFocus(Qt.OtherFocusReason);
        }

        function isInside(item, ancestor) {
            for (let it = item; it !== null; it = it.parent) {
                if (it === ancestor)
                    return true;
            }
            return false;
        }
    }

    Connections {
        target: _keys.pending ? root.Window.window : null

        function onActiveChanged() {
            _keys.handOn();
        }
    }

    // Opaque: the screen below is not to be read or reached until the setup is done.
    color: Qt.rgba(0.055, 0.055, 0.063, 1)

    // The panel takes every click: nothing below it can be used.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        spacing: 20

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 72
            implicitHeight: 72
            radius: 20
            color: Theme.withOpacity(Theme.amber, 0.12)

            Symbol {
                anchors.centerIn: parent
                name: "exclamationmark.triangle.fill"
                size: 34
                color: Theme.amber
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            AppText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.string("generate.setup_block.title", L10n.revision)
                size: 20
                weight: Theme.bold
                wrapMode: Text.Wrap
            }

            AppText {
                objectName: "setupBlock.message"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                horizontalAlignment: Text.AlignHCenter
                text: root.message
                textStyle: "subheadline"
                color: Theme.grey(0.45)
                wrapMode: Text.Wrap
            }
        }

        AppButton {
            id: primaryButton

            objectName: "setupBlock.primary"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 220
            implicitHeight: 44
            look: "plain"
            onClicked: {
                _keys.withRing = primaryButton.visualFocus;
                root.primary();
            }

            background: Item {
                SoftShadow {
                    anchors.fill: parent
                    radius: 12
                    color: Theme.withOpacity(Theme.green, 0.45)
                    blur: 18
                    offsetY: 8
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
                    anchors.centerIn: parent
                    spacing: 8

                    Symbol {
                        objectName: "setupBlock.symbol"
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.buttonSymbol !== "" ? root.buttonSymbol : "folder.badge.plus"
                        size: 13
                        color: Theme.ink
                    }

                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.buttonText
                        size: 14
                        weight: Theme.semibold
                        color: Theme.ink
                    }
                }
            }
        }

        AppButton {
            objectName: "setupBlock.back"
            Layout.alignment: Qt.AlignHCenter
            look: "plain"
            labelColor: Theme.grey(0.4)
            font.pixelSize: 12
            font.weight: Theme.medium
            text: root.backText
            onClicked: root.back()
        }
    }
}
