import QtQuick
import Corvalune.Theme
import Corvalune.Common

// One generated project: its name (with a warning when its files are gone), when it was made and
// how many songs it holds, and the actions to show it, open it and remove it.
Rectangle {
    id: root

    required property string projectName
    required property string subtitle
    required property bool isMissing

    signal openFileManagerRequested()
    signal openAbletonRequested()
    signal deleteRequested()

    /// Whether one of the row's actions holds the keys, and whether it shows its ring.
    readonly property bool actionHasKeys: showButton.activeFocus || openButton.activeFocus || removeButton.activeFocus
    readonly property bool actionShowsRing: showButton.visualFocus || openButton.visualFocus || removeButton.visualFocus

    /// Gives Remove the keys, with its ring when `withRing`.
    function focusRemove(withRing: bool) {
        removeButton.forceActiveFocus(withRing ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }

    // Where the actions would leave the name less room than a few words need (the narrowest
    // window, longer Spanish labels), they go on a line of their own below it, so the name breaks
    // between words rather than inside them.
    readonly property bool stacksActions: width - 2 * padding - actions.width - 12 < 220
    readonly property real padding: 12

    implicitHeight: 2 * padding + (stacksActions ? texts.height + 8 + actions.height : Math.max(texts.height, actions.height))
    radius: Theme.radiusS
    color: Theme.grey(0.1)

    // The name wrapped rather than cut (two builds of a plan differ only at the end of the name,
    // " 2"), the warning mark after it, and the date, time and song count below. Placed by hand,
    // not by layouts: a layout keeps a wrapped text's height from before its width was settled,
    // and the date then ran over a name of three lines.
    Column {
        id: texts

        x: root.padding
        y: root.stacksActions ? root.padding : (root.height - height) / 2
        width: root.width - 2 * root.padding - (root.stacksActions ? 0 : actions.width + 12)
        spacing: 3

        Item {
            width: parent.width
            height: name.height

            AppText {
                id: name

                objectName: "history.name"
                width: Math.min(implicitWidth, parent.width - (mark.visible ? mark.width + 6 : 0))
                text: root.projectName
                size: 13
                weight: Theme.semibold
                wrapMode: Text.Wrap
            }

            Symbol {
                id: mark

                objectName: "history.missingMark"
                x: name.width + 6
                y: (Math.min(name.height, name.font.pixelSize * 1.4) - height) / 2
                visible: root.isMissing
                name: "exclamationmark.triangle.fill"
                size: 10
                color: Theme.orange
            }
        }

        AppText {
            objectName: "history.subtitle"
            width: parent.width
            text: root.subtitle
            size: 11
            color: Theme.grey(0.6)
            wrapMode: Text.Wrap
        }
    }

    Row {
        id: actions

        x: root.stacksActions ? root.padding : root.width - root.padding - width
        y: root.stacksActions ? texts.y + texts.height + 8 : (root.height - height) / 2
        spacing: 12

        AppButton {
            id: showButton

            objectName: "history.showInFiles"
            look: "plain"
            font.pixelSize: 12
            text: L10n.string("progress.action.open_finder", L10n.revision)
            enabled: !root.isMissing
            onClicked: root.openFileManagerRequested()
        }

        AppButton {
            id: openButton

            objectName: "history.open"
            look: "plain"
            font.pixelSize: 12
            text: L10n.string("progress.action.open_ableton", L10n.revision)
            enabled: !root.isMissing
            onClicked: root.openAbletonRequested()
        }

        AppButton {
            id: removeButton

            objectName: "history.remove"
            look: "plain"
            font.pixelSize: 12
            labelColor: Theme.red
            text: L10n.string("common.remove", L10n.revision)
            onClicked: root.deleteRequested()
        }
    }
}
