import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// A titled group: a caption above a faint rounded box holding the content.
T.GroupBox {
    id: root

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitLabelWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    padding: Theme.spacingM
    topPadding: padding + (implicitLabelWidth > 0 ? implicitLabelHeight + 6 : 0)
    topInset: implicitLabelWidth > 0 ? implicitLabelHeight + 6 : 0

    label: CaptionLabel {
        x: root.leftPadding - Theme.spacingXS
        width: root.availableWidth
        text: root.title.toUpperCase()
        elide: Text.ElideRight
    }

    background: Rectangle {
        y: root.topInset
        width: parent.width
        height: parent.height - root.topInset
        radius: Theme.radiusS
        color: Theme.white(0.04)
        border.width: 1
        border.color: Theme.white(0.1)
    }
}
