import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A labelled value tile: the label, the value on one line and an optional detail line cut in the
// middle.
Rectangle {
    id: root

    property string label
    property string value
    property string detail
    property int detailLines: 1

    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: Theme.black(0.16)
    border.width: 1
    border.color: Theme.white(0.07)

    Column {
        id: column
        x: 10
        y: 10
        width: root.width - 20
        spacing: 4

        CaptionText {
            width: parent.width
            text: root.label
            wrapMode: Text.Wrap
        }

        AppText {
            width: parent.width
            text: root.value
            size: 11
            weight: Font.DemiBold
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        AppText {
            width: parent.width
            visible: root.detail !== ""
            text: root.detail
            size: 10
            weight: Font.Medium
            color: Theme.grey(0.48)
            maximumLineCount: root.detailLines
            // Qt cuts only a single line in the middle; longer details wrap and are cut at the end.
            wrapMode: root.detailLines > 1 ? Text.Wrap : Text.NoWrap
            elide: root.detailLines > 1 ? Text.ElideRight : Text.ElideMiddle
        }
    }
}
