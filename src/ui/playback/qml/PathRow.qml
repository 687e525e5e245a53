import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A folder or file row: label, the chosen item's name (or a placeholder sentence, drawn dimmer;
// on two lines where one is too narrow) and a button that opens the chooser.
Row {
    id: root

    /// The row's label.
    property string label
    /// The folder's or file's name, or a placeholder starting with "No " (in English and Spanish).
    property string text
    /// The button's title.
    property string buttonTitle

    /// The button was pressed.
    signal chosen()

    spacing: 12

    Text {
        width: 130
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        color: Theme.grey(0.62)
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    Text {
        width: Math.max(0, root.width - 130 - button.width - 2 * root.spacing)
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        // A name a little wider than a narrow window's column goes on to a second line whole.
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        color: root.text.startsWith("No ") ? Theme.grey(0.42) : "white"
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }

    AppButton {
        id: button

        anchors.verticalCenter: parent.verticalCenter
        look: "bordered"
        text: root.buttonTitle
        onClicked: root.chosen()
    }
}
