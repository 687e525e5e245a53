import QtQuick
import QtQuick.Layouts

// Flexible space in a row or column layout: takes what the other items leave.
Item {
    /// Space it keeps even when there is none to spare.
    property real minLength: 0

    implicitWidth: minLength
    implicitHeight: minLength
    Layout.fillWidth: true
    Layout.fillHeight: true
}
