import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common

// A menu-style picker: a bordered button showing the current choice with a chevron, opening a
// menu of the options with a check mark at the current one. Options are a model as for ComboBox;
// the owner binds `selectedIndex` to its value and hears the user's picks through
// `activated(index)`:
//     selectedIndex: options.findIndex(option => option.value === controller.mode)
//     onActivated: (index) => controller.mode = options[index].value
// The picker always shows `selectedIndex`: a pick shows once the owner's value follows it, and a
// new model (its texts in another language, a refreshed list) keeps the owner's choice.
//
// Keys: Space, Down and Up open the menu (closed, the arrows do not change the choice unseen); in
// it the arrows move, Return, Enter or Space choose and Escape closes. Return and Enter on the
// closed picker go on to the sheet's default button.
T.ComboBox {
    id: root

    /// The index of the option in effect (-1: none), from the owner's value.
    required property int selectedIndex

    // The combo box moves its own index on a pick, and back to the first option whenever its model
    // is replaced; either leaves a plain binding on it stale. Both put the owner's index back.
    currentIndex: root.selectedIndex
    onModelChanged: root.currentIndex = Qt.binding(() => root.selectedIndex)
    onActivated: root.currentIndex = Qt.binding(() => root.selectedIndex)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    leftPadding: 10
    rightPadding: 10 + (indicator ? indicator.width + spacing : 0)
    spacing: 6
    opacity: enabled ? 1 : 0.4
    hoverEnabled: true
    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize

    // The open menu's keys are the combo box's own.
    Keys.onPressed: (event) => {
        if (root.popup.visible)
            return;
        switch (event.key) {
        case Qt.Key_Down:
        case Qt.Key_Up:
            event.accepted = true;
            if (!event.isAutoRepeat)
                root.popup.open();
            break;
        case Qt.Key_Return:
        case Qt.Key_Enter:
            // Taken, or the combo box would swallow it.
            event.accepted = true;
            KeyRelay.passToAncestors(root, event.key, event.modifiers, event.text);
            break;
        }
    }

    delegate: T.ItemDelegate {
        id: option

        required property var model
        required property var modelData
        required property int index

        width: ListView.view.width
        implicitHeight: 24
        leftPadding: 26
        rightPadding: 12
        hoverEnabled: true
        highlighted: root.highlightedIndex === index
        text: root.textRole === "" ? modelData
            : Array.isArray(root.model) ? modelData[root.textRole] : model[root.textRole]

        contentItem: Text {
            text: option.text
            textFormat: Text.PlainText
            font: root.font
            color: option.highlighted ? Theme.ink : Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        background: Rectangle {
            radius: Theme.radiusXS - 2
            color: option.highlighted ? Theme.green : "transparent"

            Symbol {
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: root.currentIndex === option.index
                name: "checkmark"
                size: 10
                color: option.highlighted ? Theme.ink : Theme.textPrimary
            }
        }
    }

    indicator: Symbol {
        x: root.width - width - 8
        y: (root.height - height) / 2
        name: "chevron.down"
        size: 12
        color: Theme.grey(0.7)
    }

    contentItem: Text {
        objectName: "menuPicker.text"
        text: root.displayText
        textFormat: Text.PlainText
        font: root.font
        color: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 26
        radius: Theme.radiusXS
        color: Theme.white(root.down ? 0.18 : root.hovered ? 0.13 : 0.09)
        border.width: 1
        border.color: Theme.white(0.14)
    }

    FocusRing {
        control: root
        controlRadius: Theme.radiusXS
    }

    FontMetrics {
        id: optionMetrics

        font: root.font
    }

    popup: T.Popup {
        // As wide as its longest option needs (check mark column, label, end padding), never
        // narrower than the picker.
        readonly property real widestOption: {
            let widest = 0;
            for (let i = 0; i < root.count; ++i)
                widest = Math.max(widest, optionMetrics.advanceWidth(root.textAt(i)));
            return Math.ceil(widest) + 26 + 12 + leftPadding + rightPadding;
        }

        y: root.height + 2
        width: Math.max(root.width, 160, widestOption)
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: 4

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: root.delegateModel
            currentIndex: root.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
        }

        background: Rectangle {
            radius: Theme.radiusS
            color: Theme.grey(0.16)
            border.width: 1
            border.color: Theme.white(0.12)
        }
    }
}
