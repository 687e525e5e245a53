import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The chrome of every settings card: the raised card look around a column without spacing. The
// card's items go straight into it.
Card {
    id: root

    default property alias content: column.data

    Layout.fillWidth: true

    ColumnLayout {
        id: column

        width: root.availableWidth
        spacing: 0
    }
}
