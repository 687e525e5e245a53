import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Corvalune.Theme

// A pull-down menu: a button that opens a list of entries below it, an entry that is in effect
// marked with a check mark. Entries are `[{ text, value, checked, section }]`, where `section`,
// when given, is a caption drawn above its entry; `chosen(value)` reports a pick.
//
// Keys: with the button focused, Space, Return, Enter, Down and Up open the menu, which then holds
// the keyboard: Up, Down, Home and End move the highlight, Return, Enter and Space choose the
// highlighted entry, Escape closes without a choice. Either way the focus comes back to the button.
AppButton {
    id: root

    /// The entries, in order.
    property var items: []
    /// Whether the menu is showing.
    readonly property bool menuOpen: menu.visible
    /// The entry the keys would choose (-1: none).
    readonly property int highlightedIndex: _private.highlighted

    /// The user chose the entry with `value`.
    signal chosen(var value)

    /// Opens the menu with its checked entry (else the first) highlighted.
    function openMenu() {
        if (menu.visible || root.items.length === 0)
            return;
        const checked = root.items.findIndex(item => item.checked === true);
        _private.highlighted = checked >= 0 ? checked : 0;
        _private.hadFocus = root.activeFocus;
        menu.open();
    }

    controlSize: "small"
    onClicked: menu.visible ? menu.close() : root.openMenu()
    Keys.onDownPressed: (event) => _private.openByKey(event)
    Keys.onUpPressed: (event) => _private.openByKey(event)

    QtObject {
        id: _private

        property int highlighted: -1
        // Whether the button held the focus as the menu opened (it gets it back on close).
        property bool hadFocus: false

        function openByKey(event) {
            event.accepted = true;
            if (!event.isAutoRepeat)
                root.openMenu();
        }

        function move(step: int) {
            const count = root.items.length;
            if (count > 0)
                highlighted = Math.max(0, Math.min(count - 1, highlighted + step));
        }

        function choose(index: int) {
            const item = root.items[index];
            if (item === undefined)
                return;
            // Closed first, so the focus is back on the button before the choice opens anything.
            menu.close();
            root.chosen(item.value);
        }
    }

    FontMetrics {
        id: entryMetrics

        font.family: Theme.fontFamily
        font.pixelSize: root.font.pixelSize
    }

    T.Popup {
        id: menu

        objectName: "menuButtonPopup"
        // As wide as the longest entry needs (check mark column, label, end padding), never
        // narrower than the button.
        readonly property real widestEntry: {
            let widest = 0;
            for (let i = 0; i < root.items.length; ++i)
                widest = Math.max(widest, entryMetrics.advanceWidth(root.items[i].text ?? ""));
            return Math.ceil(widest) + 26 + 12 + leftPadding + rightPadding;
        }

        y: root.height + 4
        width: Math.max(root.width, 140, widestEntry)
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        padding: 4
        // The keys go to the open menu, not to what lies below it.
        focus: true
        // A press on the button itself closes the menu through the button.
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent

        onOpened: entries.forceActiveFocus(Qt.PopupFocusReason)
        onClosed: {
            // Unless the user moved on to another control meanwhile, the focus goes back where
            // it came from rather than to the window.
            const focused = root.Window.activeFocusItem;
            if (_private.hadFocus && (focused === null || !focused.activeFocusOnTab))
                root.forceActiveFocus(Qt.PopupFocusReason);
            _private.hadFocus = false;
        }

        background: Rectangle {
            radius: Theme.radiusS
            color: Theme.elevatedSurface
            border.width: 1
            border.color: Theme.white(0.12)
        }

        contentItem: Column {
            id: entries

            focus: true
            spacing: 0

            Keys.onUpPressed: _private.move(-1)
            Keys.onDownPressed: _private.move(1)
            Keys.onPressed: (event) => {
                switch (event.key) {
                case Qt.Key_Home:
                    _private.highlighted = 0;
                    break;
                case Qt.Key_End:
                    _private.highlighted = root.items.length - 1;
                    break;
                case Qt.Key_Return:
                case Qt.Key_Enter:
                case Qt.Key_Space:
                    if (!event.isAutoRepeat)
                        _private.choose(_private.highlighted);
                    break;
                case Qt.Key_Tab:
                case Qt.Key_Backtab:
                    // A menu has no focus chain of its own; the keys stay in it.
                    break;
                default:
                    return;
                }
                event.accepted = true;
            }

            Repeater {
                model: root.items

                Column {
                    id: slot

                    required property var modelData
                    required property int index

                    width: entries.width

                    T.Label {
                        visible: (slot.modelData.section ?? "") !== ""
                        topPadding: 6
                        bottomPadding: 2
                        leftPadding: 8
                        text: slot.modelData.section ?? ""
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Theme.semibold
                        color: Theme.grey(0.5)
                    }

                    T.ItemDelegate {
                        id: entry

                        objectName: "menuEntry_" + slot.modelData.value
                        width: slot.width
                        implicitHeight: 24
                        leftPadding: 26
                        rightPadding: 12
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        highlighted: _private.highlighted === slot.index
                        text: slot.modelData.text
                        font: entryMetrics.font
                        onHoveredChanged: if (hovered) _private.highlighted = slot.index
                        onClicked: _private.choose(slot.index)

                        contentItem: Text {
                            text: entry.text
                            textFormat: Text.PlainText
                            font: entry.font
                            color: entry.highlighted ? Theme.ink : Theme.textPrimary
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }

                        background: Rectangle {
                            radius: Theme.radiusXS - 2
                            color: entry.highlighted ? Theme.green : "transparent"

                            Symbol {
                                x: 8
                                anchors.verticalCenter: parent.verticalCenter
                                visible: slot.modelData.checked === true
                                name: "checkmark"
                                size: 10
                                color: entry.highlighted ? Theme.ink : Theme.textPrimary
                            }
                        }
                    }
                }
            }
        }
    }
}
