import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The header row of a question card: the number, two lines, and whether it is answered.
RowLayout {
    id: root

    property string number: ""
    property string title: ""
    /// The second line's label part (dim) and value part; both empty hide the line.
    property string secondLabel: ""
    property string secondValue: ""
    property color secondValueColor: CTQuestionsPalette.keyBlue
    property bool answered: false

    spacing: 0

    AppText {
        Layout.preferredWidth: 26
        Layout.alignment: Qt.AlignTop
        text: root.number
        monospaced: true
        weight: Theme.bold
        color: Theme.grey(0.35)
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        AppText {
            Layout.fillWidth: true
            text: root.title
            weight: Theme.semibold
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            visible: root.secondLabel !== "" || root.secondValue !== ""
            textFormat: Text.StyledText
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.calloutSize
            // The parts come from the engine: escaped before they are styled.
            text: "<font color=\"" + CTQuestionsPalette.dim + "\">" + root.escaped(root.secondLabel)
                + "</font><font color=\"" + root.secondValueColor + "\">" + root.escaped(root.secondValue) + "</font>"
        }
    }
    Item { Layout.preferredWidth: 8 }
    Symbol {
        objectName: "doneIcon"
        Layout.alignment: Qt.AlignTop
        name: root.answered ? "checkmark.circle.fill" : "exclamationmark.circle"
        size: 16
        color: root.answered ? CTQuestionsPalette.stemGreen : CTQuestionsPalette.amber
    }

    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
    }
}
