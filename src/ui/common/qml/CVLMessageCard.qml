import QtQuick
import QtQuick.Layouts
import Corvalune.Theme

// The one card in which the app shows a message: a hold or question from a template, a
// confirmation, an error, information or a success. It draws what it is given and keeps no state;
// pressing an action's button runs the action's `handler` (when a function) once and reports
// `actionTriggered(action)`. Optional texts are absent when empty. A C++ screen can fill it from
// a `CVLMessageCard` value (`toQmlProperties()`, and `trigger(id)` for the handlers).
Item {
    id: root

    /// "hold", "question", "confirmation", "error", "info" or "success".
    property string style: "info"
    property string title
    /// Text under the heading.
    property string message
    /// Green chip with a check mark in the status row.
    property string reassurance
    /// Coloured dot and upper-case label in the status row.
    property string statusLabel
    // (A var, not list<string>: state changes of a string list crash Qt 6.4.)
    property var bullets: []
    /// Upper-case caption above the bullets.
    property string bulletsTitle
    /// Small note under the bullets.
    property string overflowNote
    /// `[{ id, title, role, handler }]`, role "primary", "secondary", "destructive" or "cancel".
    property var actions: []
    /// Symbol name used instead of the style's.
    property string iconOverride

    // What the card draws, derived from the values above.
    readonly property color accentColor: _private.entry.accent
    readonly property string symbolName: iconOverride !== "" ? iconOverride : _private.entry.symbol
    readonly property bool showsStatusRow: statusLabel !== "" || reassurance !== ""
    readonly property bool showsMessage: message !== ""
    readonly property bool showsBullets: bullets.length > 0
    readonly property bool showsActions: actions.length > 0
    /// Fill of a primary action: blue on an info card, green on every other.
    readonly property color primaryActionColor: style === "info" ? Theme.infoBlue : Theme.green

    /// The action `action` was pressed (after its handler ran).
    signal actionTriggered(var action)

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 32

    QtObject {
        id: _private

        readonly property var styles: ({
            "hold": { symbol: "hand.raised.fill", accent: Theme.amber },
            "question": { symbol: "questionmark.circle.fill", accent: Theme.green },
            "confirmation": { symbol: "exclamationmark.triangle.fill", accent: Theme.amber },
            "error": { symbol: "xmark.octagon.fill", accent: Theme.red },
            "info": { symbol: "info.circle.fill", accent: Theme.infoBlue },
            "success": { symbol: "checkmark.circle.fill", accent: Theme.green }
        })
        readonly property var entry: {
            const entry = styles[root.style];
            if (entry === undefined) {
                console.warn("Unknown message card style:", root.style);
                return styles["info"];
            }
            return entry;
        }

        function labelColor(role: string): color {
            switch (role) {
            case "primary":
                return Theme.ink;
            case "destructive":
                return Theme.red;
            case "cancel":
                return Theme.grey(0.55);
            default:
                return "white";
            }
        }

        function press(action: var) {
            if (typeof action.handler === "function") {
                action.handler();
            }
            root.actionTriggered(action);
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusS
        color: Theme.grey(0.1)
        border.width: 1
        border.color: Theme.grey(0.18)
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        // Status row.
        RowLayout {
            objectName: "statusRow"
            visible: root.showsStatusRow
            spacing: 8

            Badge {
                visible: root.statusLabel !== ""
                text: root.statusLabel
                color: root.accentColor
                dotSize: 7
                glowOpacity: 0.6
                fontSize: 11
                fontWeight: Theme.semibold
                tracking: 0.4
                spacing: 8
            }

            Chip {
                visible: root.reassurance !== ""
                text: root.reassurance
                symbol: "checkmark.circle.fill"
                tint: Theme.green
                fillOpacity: 0.12
                fontSize: 11
                fontWeight: Theme.medium
                radius: Theme.radiusS
            }
        }

        // Header.
        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            spacing: 13

            Rectangle {
                objectName: "iconTile"
                Layout.alignment: Qt.AlignTop
                implicitWidth: 38
                implicitHeight: 38
                radius: Theme.radiusS
                color: Theme.withOpacity(root.accentColor, 0.14)

                Symbol {
                    anchors.centerIn: parent
                    name: root.symbolName
                    size: 19
                    color: root.accentColor
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 7

                AppText {
                    Layout.fillWidth: true
                    text: root.title
                    size: 14
                    weight: Theme.semibold
                    color: "white"
                    wrapMode: Text.Wrap
                }

                AppText {
                    objectName: "message"
                    Layout.fillWidth: true
                    visible: root.showsMessage
                    text: root.message
                    size: 12
                    color: Theme.grey(0.55)
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: Math.ceil(font.pixelSize * 1.2) + 2
                }
            }
        }

        // Bullets.
        Rectangle {
            objectName: "bullets"
            Layout.fillWidth: true
            visible: root.showsBullets
            implicitHeight: bulletColumn.implicitHeight + 22
            radius: Theme.radiusS
            color: Theme.grey(0.05)
            border.width: 1
            border.color: Theme.grey(0.12)

            ColumnLayout {
                id: bulletColumn

                anchors.fill: parent
                anchors.leftMargin: 13
                anchors.rightMargin: 13
                anchors.topMargin: 11
                anchors.bottomMargin: 11
                spacing: 7

                AppText {
                    visible: root.bulletsTitle !== ""
                    text: root.bulletsTitle.toUpperCase()
                    size: 10
                    weight: Theme.medium
                    tracking: 0.4
                    color: Theme.grey(0.4)
                }

                Repeater {
                    model: root.bullets

                    RowLayout {
                        required property string modelData

                        Layout.fillWidth: true
                        spacing: 9

                        AppText {
                            Layout.alignment: Qt.AlignTop
                            text: "\u2022"
                            size: 12
                            color: Theme.grey(0.4)
                        }

                        AppText {
                            Layout.fillWidth: true
                            text: modelData
                            size: 12
                            color: Theme.grey(0.55)
                            wrapMode: Text.Wrap
                        }
                    }
                }

                AppText {
                    Layout.fillWidth: true
                    visible: root.overflowNote !== ""
                    text: root.overflowNote
                    size: 11
                    color: Theme.grey(0.4)
                    wrapMode: Text.Wrap
                }
            }
        }

        // Actions.
        RowLayout {
            objectName: "actions"
            visible: root.showsActions
            spacing: 8

            Repeater {
                model: root.actions

                AppButton {
                    id: actionButton

                    required property var modelData
                    required property int index
                    readonly property string role: modelData.role ?? "secondary"

                    objectName: "action" + index
                    look: "plain"
                    text: modelData.title
                    onClicked: _private.press(modelData)

                    contentItem: AppText {
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 7
                        bottomPadding: 7
                        text: actionButton.text
                        size: 12
                        weight: Theme.semibold
                        color: _private.labelColor(actionButton.role)
                        opacity: actionButton.down ? 0.7 : 1
                    }

                    background: Rectangle {
                        objectName: "actionBackground"
                        radius: Theme.radiusS
                        color: actionButton.role === "primary" ? root.primaryActionColor
                             : actionButton.role === "cancel" ? "transparent" : Theme.white(0.06)
                        border.width: actionButton.role === "secondary" || actionButton.role === "destructive" ? 1 : 0
                        border.color: Theme.white(0.15)
                        visible: true
                    }
                }
            }
        }
    }
}
