import QtQuick
import QtQuick.Layouts
import Corvalune.Theme

// An alert over the window: a symbol, a title, a message and buttons with roles. `buttons` is a
// list of `{ text, role, action }`: role "default" (the prominent button, pressed by Return; a
// lone button is the default whatever its role),
// "cancel" (pressed by Escape) or "destructive" (red), or "" for a plain one; `action`, when a
// function, runs on press. Pressing any button closes the alert (writing false to its flag) and
// reports `triggered(index)`. With `stacksButtons` the buttons fill the width one under another,
// as in a confirmation dialog.
Sheet {
    id: root

    property string title
    property string message
    /// "informational", "warning" or "critical": the symbol above the title.
    property string alertStyle: "warning"
    property var buttons: [{ text: "OK", role: "default" }]
    property bool stacksButtons: false
    /// Whether the title is shown (confirmation dialogs may hide it).
    property bool titleVisible: true

    /// The button at `index` was pressed.
    signal triggered(int index)
    /// The alert was closed (Escape) without a button, and it has no cancel button.
    signal closedWithoutButton()

    /// Presses the button at `index`, as a click does.
    function press(index: int) {
        const button = root.buttons[index];
        if (button === undefined) {
            return;
        }
        _private.pressed = index;
        root.close();
    }

    width: 300
    fillColor: Theme.grey(0.15)

    // The keys go to the alert, whatever held them before, so Return and Escape answer at once.
    onOpened: root.contentItem.forceActiveFocus()
    onClosed: {
        const index = _private.pressed;
        _private.pressed = -1;
        if (index < 0) {
            // Closed without a button (Escape): the cancel button's press when there is one.
            const cancel = root.buttons.findIndex(button => button.role === "cancel");
            if (cancel < 0) {
                root.closedWithoutButton();
                return;
            }
            _private.run(cancel);
            return;
        }
        _private.run(index);
    }

    QtObject {
        id: _private

        property int pressed: -1
        // The button Return presses: the "default" one, else the only one there is (an alert with
        // a lone OK answers Return too).
        readonly property int defaultIndex: {
            const marked = root.buttons.findIndex(button => button.role === "default");
            return marked >= 0 ? marked : root.buttons.length === 1 ? 0 : -1;
        }

        function run(index: int) {
            const button = root.buttons[index];
            if (typeof button.action === "function") {
                button.action();
            }
            root.triggered(index);
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        // Takes the keys while the alert is up, for Return to press the default button.
        focus: true

        Keys.onReturnPressed: if (_private.defaultIndex >= 0) root.press(_private.defaultIndex)
        Keys.onEnterPressed: if (_private.defaultIndex >= 0) root.press(_private.defaultIndex)

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            name: root.alertStyle === "informational" ? "info.circle.fill"
                : root.alertStyle === "critical" ? "exclamationmark.octagon.fill" : "exclamationmark.triangle.fill"
            size: 36
            color: root.alertStyle === "informational" ? Theme.blue
                 : root.alertStyle === "critical" ? Theme.red : Theme.amber
        }

        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            visible: root.titleVisible && root.title !== ""
            text: root.title
            size: 13
            weight: Theme.bold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 6
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            visible: root.message !== ""
            text: root.message
            size: 11
            color: Theme.grey(0.75)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeight: 1.2
        }

        GridLayout {
            id: buttonGrid

            // What the buttons need side by side, each label whole; longer labels (Spanish ones,
            // often) stack the buttons rather than cut or overrun them.
            readonly property real sideBySideWidth: {
                let total = columnSpacing * Math.max(0, buttonRepeater.count - 1);
                for (let i = 0; i < buttonRepeater.count; ++i) {
                    const button = buttonRepeater.itemAt(i);
                    total += button !== null ? button.implicitWidth : 0;
                }
                return total;
            }

            Layout.fillWidth: true
            Layout.margins: 16
            Layout.topMargin: 18
            columns: root.stacksButtons || root.buttons.length > 2 || sideBySideWidth > width ? 1 : root.buttons.length
            columnSpacing: 8
            rowSpacing: 8

            Repeater {
                id: buttonRepeater

                model: root.buttons

                AppButton {
                    required property var modelData
                    required property int index

                    objectName: "alertButton" + index
                    Layout.fillWidth: true
                    text: modelData.text
                    look: index === _private.defaultIndex ? "borderedProminent" : "bordered"
                    labelColor: modelData.role === "destructive" ? Theme.red
                              : index === _private.defaultIndex ? Theme.ink : Theme.textPrimary
                    onClicked: root.press(index)
                }
            }
        }
    }
}
