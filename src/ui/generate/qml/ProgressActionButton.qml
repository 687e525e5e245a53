import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common

// A button of the progress cards: a 38-point rounded label (symbol or spinner, then the title) in
// one of three looks: "primary" (green), "secondary" or "subtle".
T.Button {
    id: root
    Keys.onReturnPressed: (event) => ButtonKeys.press(root, event)
    Keys.onEnterPressed: (event) => ButtonKeys.press(root, event)

    FocusRing {
        control: root
    }

    /// "primary", "secondary" or "subtle".
    property string buttonStyle: "primary"
    property string symbol: ""
    /// Shows a spinner in place of the symbol.
    property bool loading: false

    implicitWidth: row.implicitWidth + 32
    implicitHeight: 38
    hoverEnabled: true
    opacity: enabled ? (pressed ? 0.8 : 1) : 0.45

    QtObject {
        id: _private

        readonly property bool primary: root.buttonStyle === "primary"
        readonly property bool subtle: root.buttonStyle === "subtle"
        readonly property color fill: primary ? Theme.withOpacity(Theme.green, 0.92)
                                              : Theme.white(subtle ? 0.03 : 0.06)
        readonly property color label: primary ? Theme.ink : Theme.white(subtle ? 0.82 : 1)
        readonly property color border: Theme.white(primary ? 0.18 : subtle ? 0.06 : 0.10)
    }

    background: Rectangle {
        radius: 11
        color: _private.fill
        border.width: 1
        border.color: _private.border
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row

            anchors.centerIn: parent
            spacing: 8

            Item {
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter

                Symbol {
                    anchors.centerIn: parent
                    visible: !root.loading && root.symbol !== ""
                    name: root.symbol !== "" ? root.symbol : "circle"
                    size: 12
                    color: _private.label
                }

                Spinner {
                    anchors.centerIn: parent
                    visible: root.loading
                    running: root.loading
                    controlSize: "small"
                    scale: 0.72
                    tint: _private.label
                }
            }

            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                size: 12
                weight: Theme.semibold
                color: _private.label
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
                elide: Text.ElideRight
            }
        }
    }
}
