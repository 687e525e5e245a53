import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common

// A vertical scroll area that takes the space it is given and scrolls one content item, which
// should bind its width to the area (`width: parent.width`). Scroll indicators are hidden unless
// `showsIndicators` is set, as the designs mostly ask. A control inside that takes the keyboard
// focus is scrolled into view (FocusScroller).
Flickable {
    id: root

    /// Show a thin scroll bar while the content overflows.
    property bool showsIndicators: false

    contentWidth: width
    contentHeight: contentItem.childrenRect.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick

    FocusScroller {
        area: root
    }

    T.ScrollBar.vertical: T.ScrollBar {
        id: bar

        policy: root.showsIndicators ? T.ScrollBar.AsNeeded : T.ScrollBar.AlwaysOff
        padding: 2
        minimumSize: 0.1

        contentItem: Rectangle {
            implicitWidth: 6
            radius: width / 2
            color: Theme.white(bar.pressed ? 0.4 : 0.25)
            opacity: bar.policy === T.ScrollBar.AlwaysOn || (bar.active && bar.size < 1) ? 1 : 0

            Behavior on opacity {
                NumberAnimation { duration: Theme.shortAnimation }
            }
        }
    }
}
